#pragma once
// The N4010A result items (7705 to 7740 basic rate, 7805 to 7835 EDR): what
// each reads of one sequence of the link test, the columns its results go
// to, and the verdict entry a failed limit check leaves for the unlock step
// (mark_item_failed, mt8852_results.h).

#include <cstdint>
#include <map>
#include <string>

#include "benchrun/core/result_columns.h"
#include "benchrun/core/step_result.h"
#include "benchrun/instruments/agi_4010/agi_4010.h"

namespace zvbttool::benchrun {

class n4010_type;

// Result id -> column key: which results an instance stores, and where.
using log_title_map = std::map<int, std::string>;
// Sequence instance (1, 2) -> its title map.
using packet_title_maps = std::map<int, log_title_map>;

// The item's column keys with their kinds: "ITEM NO" integer, a name ending
// in "Result" boolean, any other real. An EDR item takes the halves of its
// switches; a basic-rate item ignores them. Empty for another item.
column_registry n4010_result_columns(std::uint32_t item, bool on_2m = true, bool on_3m = true);
// The item's title maps by instance: basic rate instance 1; EDR both on
// 1 = 2M and 2 = 3M, one on 1 = that one. Empty for another item or none on.
packet_title_maps n4010_packet_title_maps(std::uint32_t item, bool on_2m, bool on_3m);

// The instance's results from the group's meter; empty (traced) without one
// or when the driver cannot read them.
zvbtdev::n4010_result_map n4010_get_result(int sequence, n4010_type& group, int instance);

// Stores the results of the title map in ascending result id and builds the
// summary ("name value " per result); an id-0 text that is not a true word
// writes the verdict entry. False, the summary untouched, at the first id
// the results lack (the lower ids stay stored).
bool n4010_save_log(std::string& summary, const log_title_map& titles, n4010_type& group, std::uint32_t item,
                    const zvbtdev::n4010_result_map& results);

// The EDR switches PARAM_PACK_TYPE_2M and PARAM_PACK_TYPE_3M (on unless
// "OFF", any case); 98 with an empty text when the text is empty, either is
// missing or both are off.
errline_type n4010_edr_pack_types(std::uint32_t item, const std::string& params, bool& on_2m, bool& on_3m);

}  // namespace zvbttool::benchrun
