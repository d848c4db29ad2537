#pragma once
// The MT8852 result items' extended part: the per-stage XRESULT replies of
// a test stored under "X" column keys, and what the save step's extended log
// needs of each item (its column-key formatter and its stage list).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <boost/function.hpp>

#include "benchrun/core/result_columns.h"
#include "benchrun/core/step_result.h"

namespace zvbttool::benchrun {

class mt8852_type;

// An item's formatter: stage code -> its column keys in the row table's order.
using mt8852_ext_formatter = boost::function<column_list(int stage)>;

// (XRESULT stage number, stage code).
using stage_pair = std::pair<int, int>;

// The extended column keys of the item's stage code in row order (row 0,
// "Stage", first, whatever the keys' texts sort to); empty for an item
// without an extended part (8825 and any other).
column_list mt8852_ext_column_keys(std::uint32_t item, int stage);
// The item's formatter (mt8852_ext_column_keys bound to the item).
mt8852_ext_formatter mt8852_ext_formatter_of(std::uint32_t item);
// The stages the item reads, in order; empty for an item without an extended part.
std::vector<stage_pair> mt8852_stage_pairs(std::uint32_t item);
// The item's stage group (0 to 3); -1 for an item without an extended part.
int mt8852_stage_group(std::uint32_t item);

// The stage list of the extended log: stage group, HOPMODE (0 DEFINED,
// 1 ALL, 2 ANY, 3 other), HOPPING (0 HOPON, 1 HOPOFF, 2 HOPBOTH, 3 other)
// and the low, middle and high channel switches.
std::vector<int> build_mt8852_ext_log_stages(int group, int hop_mode, int hopping, bool low, bool mid, bool high);

// Stores the item's stage list in the owner tester when the text parses as
// the item's test parameters; nothing otherwise.
void configure_mt8852_ext_log(std::uint32_t item, const std::string& params, mt8852_type& group);

// The XRESULT reply of the stage from the group's instrument; empty without one.
std::string read_mt8852_xresult(int stage, unsigned test_bit, mt8852_type& group);

// Reads the stages into the result record, value i under the formatter's
// key i: a reply of another field count skips its stage (traced); a
// formatter whose keys do not match the values fails with 97 "the mt 8852
// result not match".
errline_type parse_mt8852_ext_result(const std::vector<stage_pair>& pairs, mt8852_type& group, std::uint32_t item,
                                     unsigned test_bit, std::size_t field_count, const mt8852_ext_formatter& formatter);

// The extended part of a result item: its stage list, its formatter handed
// to the tester, then its stages read (item 8350 with its pass-rate rewrite).
errline_type read_mt8852_extended(mt8852_type& group, std::uint32_t item, const std::string& params);

}  // namespace zvbttool::benchrun
