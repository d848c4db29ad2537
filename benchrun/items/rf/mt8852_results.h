#pragma once
// The MT8852 result items: what each of the twenty reads of the
// instrument's overall result (ORESULT), the title columns its fields go to,
// and the verdict entry that an instrument FAIL leaves for the unlock step.
//
// A result item fails only when its reply cannot be read or does not fit; a
// FAIL verdict writes "false" under the item number (mark_item_failed), which
// tester::check_item_state reads and the unlock step turns into the run's
// failure as item 8000.

#include <cstdint>
#include <string>

#include "benchrun/core/result_columns.h"
#include "benchrun/core/step_result.h"

namespace zvbttool::benchrun {

class element_type;
class mt8852_type;

// Where a reply holds the instrument's pass verdict.
enum class mt8852_pass_field {
    last,             // the last field
    second_to_last,   // LE MI: its last field is the F2 max pass rate
    last_received,    // LE PRI: the last of 1 to 17 fields, padded with "0"
    edr,              // both halves' pass flags (parse_mt8852_edr_oresult)
};

// One result kind: the item reading it, the instrument's test bit, the
// number of ORESULT fields and the verdict field; the name the traces give
// and the item's failure text (EDR: the short name in "Get %s result error").
struct mt8852_result_kind {
    int kind;
    std::uint32_t item;
    const char* test;
    unsigned test_bit;
    int field_count;
    mt8852_pass_field pass;
    const char* name;
    const char* failure;
};

inline constexpr int mt8852_kind_count = 20;

// The kind's row; nullptr for a kind outside 0 to 19.
const mt8852_result_kind* find_mt8852_result_kind(int kind);
// The row of the kind an item reads; nullptr for another item.
const mt8852_result_kind* find_mt8852_item_kind(std::uint32_t item);

// EDR packet selection: the 2 Mb/s half only, the 3 Mb/s half only, both.
enum mt8852_packet_selection : int { edr_2m_only = 0, edr_3m_only = 1, edr_both = 2 };

// The kind's title map (column key -> value kind); for the EDR kinds (8 to
// 13) column 00 and the halves of the selection (2 Mb/s columns 01-09,
// 3 Mb/s 31-39); empty for a kind outside 0 to 19.
column_registry mt8852_result_titles(int kind, int selection = edr_both);

// Merges the kind's titles into the owner tester's columns and writes the
// item number to column 00; nothing without an owner or for an unknown kind.
void declare_mt8852_result_columns(int selection, int kind, mt8852_type& group, std::uint32_t item);

// Reads one BDR or LE result (kinds 0 to 7, 14 to 19) and stores its fields
// 1.. under the titles from column 01 on; false, nothing stored, when the
// group has no instrument or the reply is empty or of another field count.
bool parse_mt8852_oresult(mt8852_type& group, int kind, bool& valid, bool& pass, std::string& reply);

// Reads one EDR result (kinds 8 to 13), both halves stored whatever the
// selection; the valid and pass flags of each half.
struct edr_flags {
    bool valid_2m = false;
    bool pass_2m = false;
    bool valid_3m = false;
    bool pass_3m = false;
};
bool parse_mt8852_edr_oresult(mt8852_type& group, int kind, edr_flags& flags, std::string& reply);

// The common body of the six EDR items: DHXPKT2M and DHXPKT3M (98 when
// missing, before the incoming result is looked at), the columns of the
// selection, the reply and the verdicts of the enabled halves.
errline_type parse_mt8852_dhxpkt_result(const errline_type& incoming, mt8852_type& group, std::uint32_t item,
                                        const std::string& params, int kind);

// The verdict entry: "false" under the item number in the owner tester's
// result record; nothing without an owner.
void mark_item_failed(element_type& group, std::uint32_t item);

}  // namespace zvbttool::benchrun
