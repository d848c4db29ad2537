// The MT8852 result items' extended part: the per-stage row tables and key
// formats, the stages each item reads, the XRESULT reading and the stage
// lists of the extended log.

#include "benchrun/items/rf/mt8852_ext_results.h"

#include <iterator>
#include <map>

#include "benchrun/core/script_base.h"
#include "benchrun/core/tester.h"
#include "benchrun/instruments/can885x/can885x.h"
#include "benchrun/base/conversions.h"
#include "benchrun/instruments/can885x/script_params.h"
#include "benchrun/items/rf/mt8852_results.h"
#include "benchrun/items/rf/rf_groups.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

// One column of a stage: kind goes into the column list as it is, and name fills the %s of the
// item's key format.
struct ext_row {
    int kind;
    const char* name;
};

// The row tables, one row a stage value in reply order.
constexpr ext_row rows_op[] = {
    {kind_text, "Stage"},
    {kind_boolean, "ResultsValid"},
    {kind_real, "MaxPower"},
    {kind_real, "MinPower"},
    {kind_real, "PeakPower"},
    {kind_real, "AveragePower"},
    {kind_integer, "TotalPacketsFailed"},
    {kind_integer, "TotalPacketsTested"},
    {kind_boolean, "PassFailResult"},
};
// Values are matched to rows by position alone, so a row's place matters as much as its name.
// These nine rows take the ten reply fields of item 8100 less the first.
constexpr ext_row rows_pc[] = {
    {kind_text, "Stage"},
    {kind_boolean, "ResultsValid"},
    {kind_real, "MaxPower"},
    {kind_real, "MinPower"},
    {kind_real, "MaxStep"},
    {kind_real, "MinStep"},
    {kind_integer, "TotalPacketsFailed"},
    {kind_integer, "TotalPacketsTested"},
    {kind_boolean, "PassFailResult"},
};
// Eight rows for the nine fields of item 8150.
constexpr ext_row rows_ic[] = {
    {kind_text, "Stage"},
    {kind_boolean, "ResultsValid"},
    {kind_real, "AverageOffset"},
    {kind_real, "MaxPosiOffset"},
    {kind_real, "MaxNegaOffset"},
    {kind_integer, "TotalPacketsFailed"},
    {kind_integer, "TotalPacketsTested"},
    {kind_boolean, "PassFailResult"},
};
// The stage name and then three blocks of seven rows, DH1, DH3 and DH5: 22 rows for 23 reply
// fields.
constexpr ext_row rows_cd[] = {
    {kind_text, "Stage"},
    {kind_boolean, "DH1ResultsValid"},
    {kind_real, "DH1MaxRate"},
    {kind_real, "DH1MaxDrift"},
    {kind_real, "DH1AverageDrift"},
    {kind_integer, "DH1PacketsFailed"},
    {kind_integer, "DH1TotalPacketsTested"},
    {kind_boolean, "DH1PassFailResult"},
    {kind_boolean, "DH3ResultsValid"},
    {kind_real, "DH3MaxRate"},
    {kind_real, "DH3MaxDrift"},
    {kind_real, "DH3AverageDrift"},
    {kind_integer, "DH3PacketsFailed"},
    {kind_integer, "DH3TotalPacketsTested"},
    {kind_boolean, "DH3PassFailResult"},
    {kind_boolean, "DH5ResultsValid"},
    {kind_real, "DH5MaxRate"},
    {kind_real, "DH5MaxDrift"},
    {kind_real, "DH5AverageDrift"},
    {kind_integer, "DH5PacketsFailed"},
    {kind_integer, "DH5TotalPacketsTested"},
    {kind_boolean, "DH5PassFailResult"},
};
// Shared by items 8250, 8300 and 8400, so a change here alters the columns of all three.
constexpr ext_row rows_ss_ms_mp[] = {
    {kind_text, "Stage"},
    {kind_boolean, "ResultsValid"},
    {kind_real, "OverallBER"},
    {kind_real, "OverallFER"},
    {kind_integer, "FERCRC"},
    {kind_integer, "FERLength"},
    {kind_integer, "FERLost"},
    {kind_integer, "BitErrors"},
    {kind_integer, "FrameErrors"},
    {kind_integer, "PatketsSent"},
    {kind_integer, "PatketsReceived"},
    {kind_boolean, "PassFailResult"},
};
// F2MaxPassRate is not in the reply: rewrite_mi_stage computes it and puts it in place of two
// counts. That is why 13 reply fields end up in 11 rows.
constexpr ext_row rows_mi[] = {
    {kind_text, "Stage"},
    {kind_boolean, "ResultsValid"},
    {kind_real, "F1Max"},
    {kind_real, "F1Average"},
    {kind_real, "F2Max"},
    {kind_real, "F2Average"},
    {kind_real, "F1F2Ratio"},
    {kind_real, "F2MaxPassRate"},
    {kind_integer, "TotalPacketsFailed"},
    {kind_integer, "TotalPacketsTested"},
    {kind_boolean, "PassFailResult"},
};
// From here to rows_emp a stage holds a 2M block followed by a 3M block with the same rows.
constexpr ext_row rows_erp[] = {
    {kind_text, "Stage"},
    {kind_boolean, "2MValid"},
    {kind_real, "2MMaxPwrDiff"},
    {kind_real, "2MMinPwrDiff"},
    {kind_real, "2MAvgPwrDiff"},
    {kind_boolean, "2MPassFail"},
    {kind_boolean, "3MValid"},
    {kind_real, "3MMaxPwrDiff"},
    {kind_real, "3MMinPwrDiff"},
    {kind_real, "3MAvgPwrDiff"},
    {kind_boolean, "3MPassFail"},
};
// With 19 rows this is the longest table using 20-number blocks, so one more row still fits before
// the next stage's numbers begin.
constexpr ext_row rows_ecm[] = {
    {kind_text, "Stage"},
    {kind_boolean, "2MValid"},
    {kind_real, "2MRMSEVM"},
    {kind_real, "2MPeakDEVM"},
    {kind_real, "2M99%%DEVM"},
    {kind_real, "2MAvgRMSDEVM"},
    {kind_real, "2MInitFreqErr"},
    {kind_real, "2MFreqErr"},
    {kind_real, "2MBlockFreqErr"},
    {kind_boolean, "2MPassFail"},
    {kind_boolean, "3MValid"},
    {kind_real, "3MRMSEVM"},
    {kind_real, "3MPeakDEVM"},
    {kind_real, "3M99%%DEVM"},
    {kind_real, "3MAvgRMSDEVM"},
    {kind_real, "3MInitFreqErr"},
    {kind_real, "3MFreqErr"},
    {kind_real, "3MBlockFreqErr"},
    {kind_boolean, "3MPassFail"},
};
// Eleven rows, five for each rate after the stage name.
constexpr ext_row rows_edp[] = {
    {kind_text, "Stage"},
    {kind_boolean, "2MValid"},
    {kind_integer, "2MPktReceived"},
    {kind_integer, "2MPktErr"},
    {kind_real, "2MGoodPkt%%"},
    {kind_boolean, "2MPassFail"},
    {kind_boolean, "3MValid"},
    {kind_integer, "3MPktReceived"},
    {kind_integer, "3MPktErr"},
    {kind_real, "3MGoodPkt%%"},
    {kind_boolean, "3MPassFail"},
};
// Shared by items 8620 and 8625: seven rows for each rate.
constexpr ext_row rows_ebs_efs[] = {
    {kind_text, "Stage"},
    {kind_boolean, "2MValid"},
    {kind_real, "2MOverallBER"},
    {kind_integer, "2MBitsErr"},
    {kind_integer, "2MPktSent"},
    {kind_integer, "2MPktsErr"},
    {kind_boolean, "2MEarExitVal"},
    {kind_boolean, "2MPassFail"},
    {kind_boolean, "3MValid"},
    {kind_real, "3MOverallBER"},
    {kind_integer, "3MBitsErr"},
    {kind_integer, "3MPktSent"},
    {kind_integer, "3MPktsErr"},
    {kind_boolean, "3MEarExitVal"},
    {kind_boolean, "3MPassFail"},
};
// Like rows_ebs_efs but without the EarExitVal rows, so item 8630 expects 14 fields instead of 16.
constexpr ext_row rows_emp[] = {
    {kind_text, "Stage"},
    {kind_boolean, "2MValid"},
    {kind_real, "2MOverallBER"},
    {kind_integer, "2MBitsErr"},
    {kind_integer, "2MPktSent"},
    {kind_integer, "2MPktsErr"},
    {kind_boolean, "2MPassFail"},
    {kind_boolean, "3MValid"},
    {kind_real, "3MOverallBER"},
    {kind_integer, "3MBitsErr"},
    {kind_integer, "3MPktSent"},
    {kind_integer, "3MPktsErr"},
    {kind_boolean, "3MPassFail"},
};
// The average comes before the maximum and minimum here, unlike in rows_op; the two tables are not
// interchangeable although both have nine rows.
constexpr ext_row rows_leop[] = {
    {kind_text, "Stage"},
    {kind_boolean, "ResultsValid"},
    {kind_real, "AveragePower"},
    {kind_real, "MaxPower"},
    {kind_real, "MinPower"},
    {kind_real, "PeakPower"},
    {kind_integer, "TotalPacketsFailed"},
    {kind_integer, "TotalPacketsTested"},
    {kind_boolean, "PassFailResult"},
};
// Eleven rows for the twelve fields of item 8810.
constexpr ext_row rows_leicd[] = {
    {kind_text, "Stage"},
    {kind_boolean, "ResultsValid"},
    {kind_real, "AverageFn"},
    {kind_real, "MaximumPositiveFn"},
    {kind_real, "MaximumNegativeFn"},
    {kind_real, "MaxDriftRate"},
    {kind_real, "AverageDrift"},
    {kind_real, "MaxDrift"},
    {kind_integer, "Failed"},
    {kind_integer, "Tested"},
    {kind_boolean, "PassFailResult"},
};
// Here the pass rate is a reply field of its own, the last one, and both F2 counts are kept, so
// item 8815 needs no rewriting.
constexpr ext_row rows_lemi[] = {
    {kind_text, "Stage"},
    {kind_boolean, "ResultsValid"},
    {kind_real, "F1Max"},
    {kind_real, "F1Average"},
    {kind_real, "F2Max"},
    {kind_real, "F2Average"},
    {kind_real, "F2AvgF1Avg"},
    {kind_integer, "F2MaxFailed"},
    {kind_integer, "F2MaxCountTotal"},
    {kind_integer, "Failed"},
    {kind_integer, "Tested"},
    {kind_boolean, "State"},
    {kind_real, "F2MaxPassRate"},
};
// Shared by items 8820 and 8830. The two frame totals are declared as reals, not integers.
constexpr ext_row rows_less_lemp[] = {
    {kind_text, "Stage"},
    {kind_boolean, "ResultsValid"},
    {kind_real, "OverallFER"},
    {kind_real, "TotalFramesCountedByDUT"},
    {kind_real, "TotalFramesSentByTester"},
    {kind_boolean, "State"},
};

// Where a stage's block of keys starts: 21 + 10 b, 21 + 20 b or 17 + 32 b.
enum class block { ten, twenty, thirty_two };

// Each pair holds the stage number asked of the instrument and the code used for column keys and
// log stages, which is one less.
constexpr stage_pair stages_8[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}, {8, 7}};
constexpr stage_pair stages_3[] = {{1, 0}, {2, 1}, {3, 2}};
// Leaves out stages 4 to 7: the fourth entry is stage 8 with code 7, the code that
// build_mt8852_ext_log_stages uses for hopping in group 1.
constexpr stage_pair stages_4[] = {{1, 0}, {2, 1}, {3, 2}, {8, 7}};
// Codes 8 to 23, the same ones that group 3 of build_mt8852_ext_log_stages hands out.
constexpr stage_pair stages_erp[] = {{9, 8},   {10, 9},  {11, 10}, {12, 11}, {13, 12}, {14, 13},
                                     {15, 14}, {16, 15}, {17, 16}, {18, 17}, {19, 18}, {20, 19},
                                     {21, 20}, {22, 21}, {23, 22}, {24, 23}};

// For a stage to be stored, field_count must be row_count plus one, as the reply's first field is
// dropped; item 8350 needs plus two because two of its counts become one rate. The pointers refer
// to the constant tables above.
struct ext_spec {
    std::uint32_t item;
    const char* key_format;   // number, row name
    block start;
    const ext_row* rows;
    std::size_t row_count;
    const stage_pair* pairs;
    std::size_t pair_count;
    std::size_t field_count;   // fields of one XRESULT reply
    int stage_group;
    const char* trace;         // the wrong-count trace of the BDR and LE items; nullptr: EDR
};

// Gives pointer and count from the same array, so the two cannot disagree. It serves the row
// tables and the stage pairs alike.
#define ZV_ROWS(table) table, std::size(table)

// item, key format, block, row table, stage pairs, field count, stage group, trace
constexpr ext_spec ext_specs[] = {
    {8050, "8050%02d:XOP_%s", block::ten, ZV_ROWS(rows_op), ZV_ROWS(stages_8), 10, 0, "[ERR]MT OP XRES :%s"},
    {8100, "8100%02d:XPC_%s", block::ten, ZV_ROWS(rows_pc), ZV_ROWS(stages_3), 10, 2, "[ERR]MT PC XRES :%s"},
    {8150, "8150%02d:XIC_%s", block::ten, ZV_ROWS(rows_ic), ZV_ROWS(stages_8), 9, 0, "[ERR]MT IC XRES :%s"},
    {8200, "8200%02X:XCD_%s", block::thirty_two, ZV_ROWS(rows_cd), ZV_ROWS(stages_8), 23, 0, "[ERR]MT CD XRES :%s"},
    {8250, "8250%02d:XSS_%s", block::twenty, ZV_ROWS(rows_ss_ms_mp), ZV_ROWS(stages_4), 13, 1, "[ERR]MT SS XRES :%s"},
    {8300, "8300%02d:XMS_%s", block::twenty, ZV_ROWS(rows_ss_ms_mp), ZV_ROWS(stages_4), 13, 1, "[ERR]MT MS XRES :%s"},
    {8350, "8350%02d:XMI_%s", block::twenty, ZV_ROWS(rows_mi), ZV_ROWS(stages_3), 13, 2, "[ERR]MT MI XRES :%s"},
    {8400, "8400%02d:XMP_%s", block::twenty, ZV_ROWS(rows_ss_ms_mp), ZV_ROWS(stages_3), 13, 2, "[ERR]MT MP XRES :%s"},
    {8605, "8605%02d:XERP0_%s", block::twenty, ZV_ROWS(rows_erp), ZV_ROWS(stages_erp), 12, 3, nullptr},
    {8610, "8610%02d:XECM0_%s", block::twenty, ZV_ROWS(rows_ecm), ZV_ROWS(stages_8), 20, 0, nullptr},
    {8615, "8615%02d:XEDP0_%s", block::twenty, ZV_ROWS(rows_edp), ZV_ROWS(stages_4), 12, 1, nullptr},
    {8620, "8620%02d:XEBS0_%s", block::twenty, ZV_ROWS(rows_ebs_efs), ZV_ROWS(stages_4), 16, 1, nullptr},
    {8625, "8625%02d:XEFS0_%s", block::twenty, ZV_ROWS(rows_ebs_efs), ZV_ROWS(stages_4), 16, 1, nullptr},
    {8630, "8630%02d:XEMP0_%s", block::twenty, ZV_ROWS(rows_emp), ZV_ROWS(stages_4), 14, 1, nullptr},
    {8805, "8805%02d:XLEOP_%s", block::ten, ZV_ROWS(rows_leop), ZV_ROWS(stages_3), 10, 2, "[ERR]MT LE OP XRES :%s"},
    {8810, "8810%02d:XLEICD_%s", block::ten, ZV_ROWS(rows_leicd), ZV_ROWS(stages_3), 12, 2, "[ERR]MT LE ICD XRES :%s"},
    {8815, "8815%02d:XLEICD_%s", block::ten, ZV_ROWS(rows_lemi), ZV_ROWS(stages_3), 14, 2, "[ERR]MT LE MI XRES :%s"},
    {8820, "8820%02d:XLESS_%s", block::ten, ZV_ROWS(rows_less_lemp), ZV_ROWS(stages_3), 7, 2, "[ERR]MT LE SS XRES :%s"},
    {8830, "8830%02d:XLEMP_%s", block::ten, ZV_ROWS(rows_less_lemp), ZV_ROWS(stages_3), 7, 2, "[ERR]MT LE MP XRES :%s"},
};

#undef ZV_ROWS

// The result points into the constant table and stays valid; an item without an entry gives
// nullptr, which the callers test.
const ext_spec* find_spec(std::uint32_t item)
{
    for (const ext_spec& spec : ext_specs)
        if (spec.item == item)
            return &spec;
    return nullptr;
}

// Takes the zero-based stage code, not the instrument's stage number. Code 2 gives 41, 61 or 81
// for the three block sizes.
int block_start(block b, int stage)
{
    switch (b) {
    case block::ten:
        return 21 + 10 * stage;
    case block::twenty:
        return 21 + 20 * stage;
    case block::thirty_two:
        return 17 + 32 * stage;
    }
    return 0;
}

// Item 8350's stage: the F2 max pass rate from the F2 total (field 9) and
// fail count (field 8) in place of both; false when the counts give none.
bool rewrite_mi_stage(std::vector<std::string>& fields, const std::string& reply)
{
    // The caller has checked for 13 fields, so indexes 8 and 9 exist. The default of -99.0 marks a
    // count that could not be read as a number.
    const double total = to_double_or(-99.0, fields[9]);
    const double fail = to_double_or(-99.0, fields[8]);
    // A total of 0 has no rate: skipped like a total below the fail count.
    if (total == -99.0 || fail == -99.0 || total < fail || total == 0.0) {
        // The caller skips this stage, so its columns are not written, and goes on with the next
        // one.
        get_trace_printer()("[ERR]MT MI XRES :%s", reply.c_str());
        get_trace_printer()("[ERR]MI f2 total:%s, f2 fail:%s", fields[9].c_str(), fields[8].c_str());
        return false;
    }
    // A total of 200 with 5 failures gives (200 - 5) / 200 * 100, written as "97.500000".
    const std::string rate = format_string("%f", (total - fail) / total * 100.0);
    // Two fields go and one comes in at the same index, leaving 12. Dropping the first field in
    // read_stages then gives the 11 that rows_mi has.
    fields.erase(fields.begin() + 8, fields.begin() + 10);
    fields.insert(fields.begin() + 8, rate);
    return true;
}

// The stage loop of every item; mi rewrites item 8350's stages.
errline_type read_stages(const std::vector<stage_pair>& pairs, mt8852_type& group, std::uint32_t item,
                         unsigned test_bit, std::size_t field_count, const mt8852_ext_formatter& formatter,
                         const char* trace, bool mi)
{
    // The stages are independent: one with an unusable reply is traced and skipped, and does not
    // fail the item.
    for (const auto& [stage, code] : pairs) {
        const std::string reply = read_mt8852_xresult(stage, test_bit, group);
        std::vector<std::string> fields = split_tokens(",", reply);
        // Checked before any indexing. It also catches the empty reply given when there is no
        // instrument, as the table's items expect at least 7 fields.
        if (fields.size() != field_count) {
            // trace is used as the format string, so it must not be null and must take exactly one
            // string.
            get_trace_printer()(trace, reply.c_str());
            continue;
        }
        // Has to run while the reply's first field is still there, because its indexes 8 and 9
        // count from that field.
        if (mi && !rewrite_mi_stage(fields, reply))
            continue;
        // The reply's first field has no column; the row tables begin with the one after it,
        // Stage.
        fields.erase(fields.begin());
        const column_list keys = formatter(code);
        // Unlike a bad reply, this means that the formatter and the field count disagree, so the
        // item fails at once. An item unknown to the formatter gets here too, with no keys.
        // Columns of earlier stages stay set.
        if (keys.size() != fields.size())
            return errline_type(item, step_code::not_available, "the mt 8852 result not match");
        for (std::size_t i = 0; i < keys.size(); ++i)
            group.set_result_value(keys[i].first, fields[i]);
    }
    return errline_type();
}

}  // namespace

// The stage is the zero-based code. An unknown item gives an empty list.
column_list mt8852_ext_column_keys(std::uint32_t item, int stage)
{
    const ext_spec* spec = find_spec(item);
    if (spec == nullptr)
        return {};
    // Row order, not key order: item 8200's stage code 7 runs from 0xF1 to
    // 0x106, and "8200100:..." would sort before "8200F1:XCD_Stage".
    const int start = block_start(spec->start, stage);
    column_list keys;
    keys.reserve(spec->row_count);
    // Numbers run on from the block's start: item 8050 with code 1 starts at 31 and gives
    // "805031:XOP_Stage", then "805032:XOP_ResultsValid". The width of two in the format is a
    // minimum, so item 8605 with code 8 gives "8605181:XERP0_Stage".
    for (std::size_t r = 0; r < spec->row_count; ++r)
        keys.emplace_back(format_string(spec->key_format, start + static_cast<int>(r), spec->rows[r].name),
                          spec->rows[r].kind);
    return keys;
}

mt8852_ext_formatter mt8852_ext_formatter_of(std::uint32_t item)
{
    // Captures the item by value, so the formatter can be kept and called after this function has
    // returned.
    return [item](int stage) { return mt8852_ext_column_keys(item, stage); };
}

// Returns a copy, empty for an unknown item, so a caller's changes do not reach the table.
std::vector<stage_pair> mt8852_stage_pairs(std::uint32_t item)
{
    const ext_spec* spec = find_spec(item);
    if (spec == nullptr)
        return {};
    return std::vector<stage_pair>(spec->pairs, spec->pairs + spec->pair_count);
}

// Group 0 to 3 selects the branch in build_mt8852_ext_log_stages; -1 makes
// configure_mt8852_ext_log leave the log stages alone.
int mt8852_stage_group(std::uint32_t item)
{
    const ext_spec* spec = find_spec(item);
    return spec == nullptr ? -1 : spec->stage_group;
}

// Returns zero-based stage codes in the order they are added, which is not always ascending: group
// 1 with both hopping settings and all channels gives 7, 0, 1, 2.
std::vector<int> build_mt8852_ext_log_stages(int group, int hop_mode, int hopping, bool low, bool mid, bool high)
{
    // Values of hop_mode, and below of hopping. The caller's starting value of 3 matches none of
    // them.
    enum { defined = 0, all = 1, any = 2 };
    enum { hop_on = 0, hop_off = 1, hop_both = 2 };
    std::vector<int> stages;
    // Adds the codes of the selected channels, low before mid before high; with no channel
    // selected it adds nothing.
    const auto channels = [&](std::initializer_list<int> l, std::initializer_list<int> m, std::initializer_list<int> h) {
        if (low)
            stages.insert(stages.end(), l);
        if (mid)
            stages.insert(stages.end(), m);
        if (high)
            stages.insert(stages.end(), h);
    };
    // These items have only the three channel stages, so both hopping arguments are ignored.
    if (group == 2) {
        channels({0}, {1}, {2});
        return stages;
    }
    // Hopping on gives stage 7 alone, whatever the channels. Any value other than on or both, the
    // unset 3 included, gives just the channel stages.
    if (group == 1) {
        if (hopping == hop_on)
            return {7};
        if (hopping == hop_both)
            stages.push_back(7);
        channels({0}, {1}, {2});
        return stages;
    }
    if (group != 0 && group != 3) {
        get_trace_printer()("[ERROR] Un-defined 8852 ext-log stages");
        return stages;
    }
    // Groups 0 and 3 follow the same rules with different codes; group 3 has two codes, the odd
    // one first, where group 0 has one.
    const bool edr = group == 3;
    // The stages without hopping come first. Group 0 with both settings, defined mode and the low
    // and high channels gives 0, 2 and then 3, 5.
    if (hopping == hop_off || hopping == hop_both) {
        if (edr)
            channels({9, 8}, {11, 10}, {13, 12});
        else
            channels({0}, {1}, {2});
    }
    // An unset hopping value ends here with an empty list, since the block above did not apply
    // either.
    if (hopping != hop_on && hopping != hop_both)
        return stages;
    // The all and any modes have stages of their own and ignore the channel flags; only the
    // defined mode depends on them. An unset mode adds nothing.
    if (hop_mode == all)
        stages.insert(stages.end(), edr ? std::initializer_list<int>{21, 20} : std::initializer_list<int>{6});
    else if (hop_mode == any)
        stages.insert(stages.end(), edr ? std::initializer_list<int>{23, 22} : std::initializer_list<int>{7});
    else if (hop_mode == defined && edr)
        channels({15, 14}, {17, 16}, {19, 18});
    else if (hop_mode == defined)
        channels({3}, {4}, {5});
    return stages;
}

void configure_mt8852_ext_log(std::uint32_t item, const std::string& params, mt8852_type& group)
{
    // When any check below fails, the owner's earlier stage list for this item stays as it was.
    const int stage_group = mt8852_stage_group(item);
    zvbtdev::cfg_param_map parsed;
    if (stage_group < 0 || params.empty() || group.owner == nullptr || !parse_param_text(params, parsed))
        return;
    const std::map<std::uint32_t, std::string> by_id(parsed.begin(), parsed.end());
    // Starts outside the known values 0 to 2, so an option that is not given cannot be taken for
    // "defined" or "hopping on".
    int hop_mode = 3;
    int hopping = 3;
    bool low = false;
    bool mid = false;
    bool high = false;
    read_8852_extlog_options(by_id, hop_mode, hopping, low, mid, high);
    // Replaces the item's previous list, possibly with an empty one.
    group.owner->ext_log_stages[item] = build_mt8852_ext_log_stages(stage_group, hop_mode, hopping, low, mid, high);
}

std::string read_mt8852_xresult(int stage, unsigned test_bit, mt8852_type& group)
{
    // Without an instrument the reply is empty, which read_stages treats like any reply with a
    // wrong field count.
    zvbtdev::Can885x* can = group.instrument();
    if (can == nullptr)
        return {};
    // Mind the order: get_xresult takes the test bit first and the stage second, the reverse of
    // this function.
    return can->get_xresult(test_bit, stage);
}

errline_type parse_mt8852_ext_result(const std::vector<stage_pair>& pairs, mt8852_type& group, std::uint32_t item,
                                     unsigned test_bit, std::size_t field_count, const mt8852_ext_formatter& formatter)
{
    // The entry for callers with their own stage pairs and formatter. It uses a general trace and
    // never rewrites, so item 8350 must not be read through it.
    return read_stages(pairs, group, item, test_bit, field_count, formatter, "[ERROR] Ext-result : %s", false);
}

errline_type read_mt8852_extended(mt8852_type& group, std::uint32_t item, const std::string& params)
{
    // Both tables must know the item: this one gives rows and stages, the other the test bit. If
    // either lacks it, nothing is read and the result is a success.
    const ext_spec* spec = find_spec(item);
    const mt8852_result_kind* kind = find_mt8852_item_kind(item);
    if (spec == nullptr || kind == nullptr)
        return errline_type();
    // The log's stage list and writer are set up before the first stage is read, so they are in
    // place even if reading then fails.
    configure_mt8852_ext_log(item, params, group);
    const mt8852_ext_formatter formatter = mt8852_ext_formatter_of(item);
    group.set_ext_log_writer(item, formatter);
    const std::vector<stage_pair> pairs = mt8852_stage_pairs(item);
    // The EDR items carry no trace of their own, and a null one must not reach read_stages, so
    // they go through the entry with the general trace.
    if (spec->trace == nullptr)
        return parse_mt8852_ext_result(pairs, group, item, kind->test_bit, spec->field_count, formatter);
    // Item 8350 alone has its stages rewritten; its row table fits only the rewritten form.
    return read_stages(pairs, group, item, kind->test_bit, spec->field_count, formatter, spec->trace, item == 8350);
}

}  // namespace zvbttool::benchrun
