// The MT8852 result items (8050 to 8830): the kinds, their title tables,
// the reading of an ORESULT reply into the result record and the verdict
// entry. The extended part of each item is in mt8852_ext_results.cpp.

#include "benchrun/items/rf/mt8852_results.h"

#include <iterator>
#include <vector>

#include "benchrun/core/tester.h"
#include "benchrun/instruments/can885x/can885x.h"
#include "benchrun/base/conversions.h"
#include "benchrun/items/rf/mt8852_ext_results.h"
#include "benchrun/items/rf/rf_groups.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/util/zvparser.h"

namespace zvbttool::benchrun {

namespace {

using pf = mt8852_pass_field;

// kind, item, test, test bit, ORESULT fields, pass field, trace name, failure text
constexpr mt8852_result_kind result_kinds[] = {
    {0, 8050, "OP", 0x1, 7, pf::last, "OP", "get BDR op result"},
    {1, 8100, "PC", 0x2, 8, pf::last, "PC", "get BDR pc result"},
    {2, 8150, "IC", 0x4, 7, pf::last, "IC", "get BDR ic result"},
    {3, 8200, "CD", 0x8, 10, pf::last, "CD", "get BDR cd result"},
    {4, 8250, "SS", 0x10, 7, pf::last, "SS", "get BDR ss result"},
    {5, 8300, "MS", 0x20, 7, pf::last, "MS", "get BDR ms result"},
    {6, 8350, "MI", 0x40, 8, pf::last, "MI", "get BDR mi result"},
    {7, 8400, "MP", 0x80, 7, pf::last, "MP", "get BDR mp result"},
    {8, 8605, "ERP", 0x200, 11, pf::edr, "ERP", nullptr},
    {9, 8610, "ECM", 0x400, 19, pf::edr, "ECM", nullptr},
    {10, 8615, "EDP", 0x800, 11, pf::edr, "EDP", nullptr},
    {11, 8620, "EBS", 0x1000, 13, pf::edr, "EBS", nullptr},
    {12, 8625, "EFS", 0x2000, 13, pf::edr, "EFS", nullptr},
    {13, 8630, "EMP", 0x4000, 13, pf::edr, "EMP", nullptr},
    {14, 8805, "LE OP", 0x8000, 9, pf::last, "BLE_OP", "get BLE op result"},
    {15, 8810, "LE ICD", 0x10000, 11, pf::last, "BLE_ICD", "get BLE icd result"},
    {16, 8815, "LE MI", 0x20000, 13, pf::second_to_last, "BLE_MI", "get BLE mi result"},
    {17, 8820, "LE SS", 0x40000, 6, pf::last, "BLE_SS", "get BLE ss result"},
    {18, 8825, "LE PRI", 0x80000, 17, pf::last_received, "BLE_PRI", "get BLE pri result"},
    {19, 8830, "LE MP", 0x100000, 6, pf::last, "BLE_MP", "get BLE mp result"},
};
// find_mt8852_result_kind indexes this table by kind, so each row's position must equal its first
// value: kind 16 must be the seventeenth row, item 8815. The assertion checks the count, not the
// order.
static_assert(std::size(result_kinds) == mt8852_kind_count, "twenty result kinds");

// The title tables, one per kind, in column order.
constexpr column_row titles_8050[] = {
    {kind_integer, "805000:ITEM NO"},
    {kind_boolean, "805001:OP0ResultsValid"},
    {kind_real, "805002:OP0PacketAveragePower"},
    {kind_real, "805003:OP0TestAvgMax"},
    {kind_real, "805004:OP0TestAvgMin"},
    {kind_real, "805005:OP0TestPeakPower"},
    {kind_boolean, "805009:OP0PassFailResult"},
    {kind_end, ""},
};
// Reply fields are matched to titles by position, not by the number in the key. Columns 07 and 08
// do not exist, so field 7, the last of eight, goes to 810009. The keys rise down the table, so
// insertion order and key order are the same.
constexpr column_row titles_8100[] = {
    {kind_integer, "810000:ITEM NO"},
    {kind_boolean, "810001:PC0ResultsValid"},
    {kind_real, "810002:PC0AveragePowerLastPacket"},
    {kind_real, "810003:PC0MaxPower"},
    {kind_real, "810004:PC0MinPower"},
    {kind_real, "810005:PC0MaxStep"},
    {kind_real, "810006:PC0MinStep"},
    {kind_boolean, "810009:PC0PassFailResult"},
    {kind_end, ""},
};
constexpr column_row titles_8150[] = {
    {kind_integer, "815000:ITEM NO"},
    {kind_boolean, "815001:IC0ResultsValid"},
    {kind_real, "815002:IC0FreqOffset"},
    {kind_real, "815003:IC0TestAvgFreqOffset"},
    {kind_real, "815004:IC0MaxPosiOffset"},
    {kind_real, "815005:IC0MaxNegaOffset"},
    {kind_boolean, "815009:IC0PassFailResult"},
    {kind_end, ""},
};
// Fields 3, 5 and 7 are flags for the drift that follows each of them. They are only stored; the
// valid flag handed back by the parser is field 1.
constexpr column_row titles_8200[] = {
    {kind_integer, "820000:ITEM NO"},
    {kind_boolean, "820001:CD0ResultsValid"},
    {kind_integer, "820002:CD0DriftRate"},
    {kind_boolean, "820003:CD0_1DriftValid"},
    {kind_real, "820004:CD0_1Drift"},
    {kind_boolean, "820005:CD0_3DriftValid"},
    {kind_real, "820006:CD0_3Drift"},
    {kind_boolean, "820007:CD0_5DriftValid"},
    {kind_real, "820008:CD0_5Drift"},
    {kind_boolean, "820009:CD0PassFailResult"},
    {kind_end, ""},
};
constexpr column_row titles_8250[] = {
    {kind_integer, "825000:ITEM NO"},
    {kind_boolean, "825001:SS0ResultsValid"},
    {kind_real, "825002:SS0CurrentBER"},
    {kind_real, "825003:SS0OverallBER"},
    {kind_real, "825004:SS0CurrentFER"},
    {kind_real, "825005:SS0OverallFER"},
    {kind_boolean, "825009:SS0PassFailResult"},
    {kind_end, ""},
};
// Laid out like 8250 and 8400. The separate tables give each item its own keys, so the same kind
// of reply lands in different columns of the record.
constexpr column_row titles_8300[] = {
    {kind_integer, "830000:ITEM NO"},
    {kind_boolean, "830001:MS0ResultsValid"},
    {kind_real, "830002:MS0CurrentBER"},
    {kind_real, "830003:MS0OverallBER"},
    {kind_real, "830004:MS0CurrentFER"},
    {kind_real, "830005:MS0OverallFER"},
    {kind_boolean, "830009:MS0PassFailResult"},
    {kind_end, ""},
};
// Column 06 takes the ratio as the instrument reports it in field 6; nothing is calculated from
// the columns before it.
constexpr column_row titles_8350[] = {
    {kind_integer, "835000:ITEM NO"},
    {kind_boolean, "835001:MI0ResultsValid"},
    {kind_real, "835002:MI0DeltaF1Max"},
    {kind_real, "835003:MI0DeltaF1Avg"},
    {kind_real, "835004:MI0DeltaF2Max"},
    {kind_real, "835005:MI0DeltaF2Avg"},
    {kind_real, "835006:MI0DeltaF2_F1"},
    {kind_boolean, "835009:MI0PassFailResult"},
    {kind_end, ""},
};
constexpr column_row titles_8400[] = {
    {kind_integer, "840000:ITEM NO"},
    {kind_boolean, "840001:MP0ResultsValid"},
    {kind_real, "840002:MP0CurrentBER"},
    {kind_real, "840003:MP0OverallBER"},
    {kind_real, "840004:MP0CurrentFER"},
    {kind_real, "840005:MP0OverallFER"},
    {kind_boolean, "840009:MP0PassFailResult"},
    {kind_end, ""},
};
// An EDR table has two halves, numbered from 01 for 2 Mb/s and from 31 for 3 Mb/s.
// mt8852_result_titles splits them at column 30, so a new column must be numbered on its own
// half's side. Here the 3 Mb/s half starts at field 6, which is the first entry of edr_3m_start.
constexpr column_row titles_8605[] = {
    {kind_integer, "860500:ITEM NO"},
    {kind_boolean, "860501:ERP02MValid"},
    {kind_real, "860502:ERP02MMaxPwrDiff"},
    {kind_real, "860503:ERP02MMinPwrDiff"},
    {kind_real, "860504:ERP02MAvgPwrDiff"},
    {kind_boolean, "860505:ERP02MPassFail"},
    {kind_boolean, "860531:ERP03MValid"},
    {kind_real, "860532:ERP03MMaxPwrDiff"},
    {kind_real, "860533:ERP03MMinPwrDiff"},
    {kind_real, "860534:ERP03MAvgPwrDiff"},
    {kind_boolean, "860535:ERP03MPassFail"},
    {kind_end, ""},
};
// Each half has nine columns, which puts the 3 Mb/s valid flag at field 10. A plain string literal
// does not fold a doubled percent sign, so the key text contains both characters.
constexpr column_row titles_8610[] = {
    {kind_integer, "861000:ITEM NO"},
    {kind_boolean, "861001:ECM02MValid"},
    {kind_real, "861002:ECM02MRMSEVM"},
    {kind_real, "861003:ECM02MPeakDEVM"},
    {kind_real, "861004:ECM02M99%%DEVM"},
    {kind_real, "861005:ECM02MAvgRMSDEVM"},
    {kind_real, "861006:ECM02MInitFreqErr"},
    {kind_real, "861007:ECM02MFreqErr"},
    {kind_real, "861008:ECM02MBlockFreqErr"},
    {kind_boolean, "861009:ECM02MPassFail"},
    {kind_boolean, "861031:ECM03MValid"},
    {kind_real, "861032:ECM03MRMSEVM"},
    {kind_real, "861033:ECM03MPeakDEVM"},
    {kind_real, "861034:ECM03M99%%DEVM"},
    {kind_real, "861035:ECM03MAvgRMSDEVM"},
    {kind_real, "861036:ECM03MInitFreqErr"},
    {kind_real, "861037:ECM03MFreqErr"},
    {kind_real, "861038:ECM03MBlockFreqErr"},
    {kind_boolean, "861039:ECM03MPassFail"},
    {kind_end, ""},
};
// Halves of five columns as in 8605, with packet counts in place of two of the power values. The
// verdicts are fields 5 and 10.
constexpr column_row titles_8615[] = {
    {kind_integer, "861500:ITEM NO"},
    {kind_boolean, "861501:EDP02MValid"},
    {kind_integer, "861502:EDP02MPktReceived"},
    {kind_integer, "861503:EDP02MPktErr"},
    {kind_real, "861504:EDP02MGoodPkt%%"},
    {kind_boolean, "861505:EDP02MPassFail"},
    {kind_boolean, "861531:EDP03MValid"},
    {kind_integer, "861532:EDP03MPktReceived"},
    {kind_integer, "861533:EDP03MPktErr"},
    {kind_real, "861534:EDP03MGoodPkt%%"},
    {kind_boolean, "861535:EDP03MPassFail"},
    {kind_end, ""},
};
// Six columns to a half: the 2 Mb/s verdict is field 6 and the 3 Mb/s valid flag field 7. Adding a
// column to the first half means raising this kind's entry in edr_3m_start and its field count
// too.
constexpr column_row titles_8620[] = {
    {kind_integer, "862000:ITEM NO"},
    {kind_boolean, "862001:EBS02MValid"},
    {kind_real, "862002:EBS02MOverallBER"},
    {kind_integer, "862003:EBS02MBitsErr"},
    {kind_integer, "862004:EBS02MPktSent"},
    {kind_integer, "862005:EBS02MPktsErr"},
    {kind_boolean, "862006:EBS02MPassFail"},
    {kind_boolean, "862031:EBS03MValid"},
    {kind_real, "862032:EBS03MOverallBER"},
    {kind_integer, "862033:EBS03MBitsErr"},
    {kind_integer, "862034:EBS03MPktSent"},
    {kind_integer, "862035:EBS03MPktsErr"},
    {kind_boolean, "862036:EBS03MPassFail"},
    {kind_end, ""},
};
constexpr column_row titles_8625[] = {
    {kind_integer, "862500:ITEM NO"},
    {kind_boolean, "862501:EFS02MValid"},
    {kind_real, "862502:EFS02MOverallBER"},
    {kind_integer, "862503:EFS02MBitsErr"},
    {kind_integer, "862504:EFS02MPackSent"},
    {kind_integer, "862505:EFS02MPackErr"},
    {kind_boolean, "862506:EFS02MPassFail"},
    {kind_boolean, "862531:EFS03MValid"},
    {kind_real, "862532:EFS03MOverallBER"},
    {kind_integer, "862533:EFS03MBitsErr"},
    {kind_integer, "862534:EFS03MPackSent"},
    {kind_integer, "862535:EFS03MPackErr"},
    {kind_boolean, "862536:EFS03MPassFail"},
    {kind_end, ""},
};
// Same shape as 8620 and 8625, hence the same start of 7 for its second half.
constexpr column_row titles_8630[] = {
    {kind_integer, "863000:ITEM NO"},
    {kind_boolean, "863001:EMP02MValid"},
    {kind_real, "863002:EMP02MOverallBER"},
    {kind_integer, "863003:EMP02MBitsErr"},
    {kind_integer, "863004:EMP02MPackSent"},
    {kind_integer, "863005:EMP02MPackErr"},
    {kind_boolean, "863006:EMP02MPassFail"},
    {kind_boolean, "863031:EMP03MValid"},
    {kind_real, "863032:EMP03MOverallBER"},
    {kind_integer, "863033:EMP03MBitsErr"},
    {kind_integer, "863034:EMP03MPackSent"},
    {kind_integer, "863035:EMP03MPackErr"},
    {kind_boolean, "863036:EMP03MPassFail"},
    {kind_end, ""},
};
// The packet counts stand before the verdict, which therefore remains the last field, as pf::last
// requires. Column 08 is skipped, so field 8 goes to 880509.
constexpr column_row titles_8805[] = {
    {kind_integer, "880500:ITEM NO"},
    {kind_boolean, "880501:LEOP0ResultsValid"},
    {kind_real, "880502:LEOP0PacketAveragePower"},
    {kind_real, "880503:LEOP0TestAvgMax"},
    {kind_real, "880504:LEOP0TestAvgMin"},
    {kind_real, "880505:LEOP0TestPeakPower"},
    {kind_integer, "880506:LEOP0NumberFailedPackets"},
    {kind_integer, "880507:LEOP0NumberTestedPackets"},
    {kind_boolean, "880509:LEOP0PassFailResult"},
    {kind_end, ""},
};
// Field 1 is what the parser returns as the valid flag, although this table names it after the
// drift rate.
constexpr column_row titles_8810[] = {
    {kind_integer, "881000:ITEM NO"},
    {kind_boolean, "881001:LEICD0DriftRateValid"},
    {kind_real, "881002:LEICD0AverageFn"},
    {kind_real, "881003:LEICD0MaximumPositiveFn"},
    {kind_real, "881004:LEICD0MinimumNegativeFn"},
    {kind_real, "881005:LEICD0DriftRate"},
    {kind_real, "881006:LEICD0AverageDrift"},
    {kind_real, "881007:LEICD0MaximumDrift"},
    {kind_integer, "881008:LEICD0NumberFailedPackets"},
    {kind_integer, "881009:LEICD0NumberTestedPackets"},
    {kind_boolean, "881010:LEICD0PassFailResult"},
    {kind_end, ""},
};
// The verdict is field 11 and a pass rate follows it as field 12. That is why this kind uses
// pf::second_to_last: the last field would be a rate read as a boolean.
constexpr column_row titles_8815[] = {
    {kind_integer, "881500:ITEM NO"},
    {kind_boolean, "881501:LEMI0ResultsValid"},
    {kind_real, "881502:LEMI0DeltaF1MaxHz"},
    {kind_real, "881503:LEMI0DeltaF1AverageHz"},
    {kind_real, "881504:LEMI0DeltaF2MaxHz"},
    {kind_real, "881505:LEMI0DeltaF2AverageHz"},
    {kind_real, "881506:LEMI0DeltaF2AvgDeltaF1Avg"},
    {kind_integer, "881507:LEMI0F2MaxFailedLimit"},
    {kind_integer, "881508:LEMI0F2MaxCount"},
    {kind_integer, "881509:LEMI0PacketsFailed"},
    {kind_integer, "881510:LEMI0PacketsTested"},
    {kind_boolean, "881511:LEMI0PassFailResult"},
    {kind_real, "881512:LEMI0F2MaxPassRate"},
    {kind_end, ""},
};
constexpr column_row titles_8820[] = {
    {kind_integer, "882000:ITEM NO"},
    {kind_boolean, "882001:LESS0ResultsValid"},
    {kind_real, "882002:LESS0OverallFER"},
    {kind_integer, "882003:LESS0TotalFramesCountedByDUT"},
    {kind_integer, "882004:LESS0TotalFramesSentByTester"},
    {kind_boolean, "882005:LESS0PassFailResult"},
    {kind_end, ""},
};
// Each run takes four columns, starting at 04, 08 and 12. A reply may stop early; the columns it
// does not reach are filled with "0".
constexpr column_row titles_8825[] = {
    {kind_integer, "882500:ITEM NO"},
    {kind_boolean, "882501:LEPRI0ResultsValid"},
    {kind_text, "882502:LEPRI0Mode"},
    {kind_integer, "882503:LEPRI0Cycles"},
    {kind_real, "882504:LEPRI0Run1PERResults"},
    {kind_integer, "882505:LEPRI0Run1PktsReceived"},
    {kind_integer, "882506:LEPRI0Run1PktsTransmitted"},
    {kind_boolean, "882507:LEPRI0Run1State"},
    {kind_real, "882508:LEPRI0Run2PERResults"},
    {kind_integer, "882509:LEPRI0Run2PktsReceived"},
    {kind_integer, "882510:LEPRI0Run2PktsTransmitted"},
    {kind_boolean, "882511:LEPRI0Run2State"},
    {kind_real, "882512:LEPRI0Run3PERResults"},
    {kind_integer, "882513:LEPRI0Run3PktsReceived"},
    {kind_integer, "882514:LEPRI0Run3PktsTransmitted"},
    {kind_boolean, "882515:LEPRI0Run3State"},
    {kind_boolean, "882516:LEPRI0State"},
    {kind_end, ""},
};
// Laid out like 8820: six fields with the verdict last.
constexpr column_row titles_8830[] = {
    {kind_integer, "883000:ITEM NO"},
    {kind_boolean, "883001:LEMP0ResultsValid"},
    {kind_real, "883002:LEMP0OverallFER"},
    {kind_integer, "883003:LEMP0TotalFramesCountedByDUT"},
    {kind_integer, "883004:LEMP0TotalFramesSentByTester"},
    {kind_boolean, "883005:LEMP0State"},
    {kind_end, ""},
};

// By kind.
constexpr const column_row* result_titles[] = {
    titles_8050, titles_8100, titles_8150, titles_8200, titles_8250, titles_8300, titles_8350,
    titles_8400, titles_8605, titles_8610, titles_8615, titles_8620, titles_8625, titles_8630,
    titles_8805, titles_8810, titles_8815, titles_8820, titles_8825, titles_8830,
};
// Indexed by kind just like result_kinds, so the two must be kept in the same order. Two tables
// swapped here would pass this check and store replies under the wrong item's keys.
static_assert(std::size(result_titles) == mt8852_kind_count, "a title table per kind");

// The position of the 3 Mb/s valid flag in an EDR reply, by kind 8 to 13.
constexpr std::size_t edr_3m_start[] = {6, 10, 6, 7, 7, 7};

// The column number of a key ("860531:..." gives 31).
int column_number(const char* key) { return (key[4] - '0') * 10 + (key[5] - '0'); }

// Decides which parser accepts a row, as each of the two refuses the other's kinds. The EDR rows
// carry no failure text because parse_mt8852_dhxpkt_result builds its message from the row's name.
bool is_edr(const mt8852_result_kind& row) { return row.pass == pf::edr; }

// Fields 1.. under the titles from column 01 on (field 0, the test's echo, is not stored).
void store_fields(mt8852_type& group, const column_registry& titles, const std::vector<std::string>& fields)
{
    // Starts at column 00, the item number, and steps on before each store, so field 1 meets the
    // second title. For item 8050, fields 1 to 6 go to columns 01, 02, 03, 04, 05 and 09. The
    // shorter of the two lists ends the loop.
    auto title = titles.begin();
    for (std::size_t i = 1; i < fields.size() && title != titles.end(); ++i) {
        ++title;
        // The loop condition tested the title before the step, so the new position needs its own
        // test before it is read.
        if (title == titles.end())
            break;
        group.set_result_value(title->first, fields[i]);
    }
}

// The reply of the kind split at commas; empty without an instrument.
std::vector<std::string> read_reply(mt8852_type& group, const mt8852_result_kind& row, std::string& reply)
{
    // Without an instrument the reply is left as the caller set it, which is why both parsers
    // clear it first.
    zvbtdev::Can885x* can = group.instrument();
    if (can == nullptr)
        return {};
    // The raw text goes back to the caller beside the split fields: it is needed for the trace on
    // a format error and for the view on success.
    reply = can->get_result(row.test_bit);
    return split_tokens(",", reply);
}

}  // namespace

// Null for a number outside the table. Otherwise the pointer leads into a constant table, so it
// stays valid and nobody has to free it.
const mt8852_result_kind* find_mt8852_result_kind(int kind)
{
    if (kind < 0 || kind >= mt8852_kind_count)
        return nullptr;
    return &result_kinds[kind];
}

// Searches by item code; a code without a result kind, such as the script test's 8000, gives null.
const mt8852_result_kind* find_mt8852_item_kind(std::uint32_t item)
{
    for (const mt8852_result_kind& row : result_kinds)
        if (row.item == item)
            return &row;
    return nullptr;
}

// The selection only matters for EDR kinds. Column 00 belongs to neither half and is kept in each
// case: item 8605 yields columns 00 and 01 to 05 for edr_2m_only, 00 and 31 to 35 for edr_3m_only,
// and all eleven for edr_both.
column_registry mt8852_result_titles(int kind, int selection)
{
    const mt8852_result_kind* row = find_mt8852_result_kind(kind);
    if (row == nullptr)
        return {};
    column_registry titles;
    for (const column_row* c = result_titles[kind]; c->kind != kind_end; ++c) {
        const int column = column_number(c->key);
        const bool half_3m = column >= 30;
        if (is_edr(*row) && column != 0 && ((half_3m && selection == edr_2m_only) ||
                                            (!half_3m && selection == edr_3m_only)))
            continue;
        titles.emplace(c->key, c->kind);
    }
    return titles;
}

// Does nothing without an owner or for an unknown kind, so the callers need not test for either
// before the call.
void declare_mt8852_result_columns(int selection, int kind, mt8852_type& group, std::uint32_t item)
{
    if (group.owner == nullptr || find_mt8852_result_kind(kind) == nullptr)
        return;
    const column_registry titles = mt8852_result_titles(kind, selection);
    group.owner->merge_result_columns(titles);
    // The first title is the item number column in every selection, so begin() can be used without
    // a test for an empty registry.
    group.set_result_value(titles.begin()->first, format_string("%d", static_cast<int>(item)));
}

// On false the two flags are left untouched. The reply still holds the received text if the
// instrument was asked, but no column has been written.
bool parse_mt8852_oresult(mt8852_type& group, int kind, bool& valid, bool& pass, std::string& reply)
{
    const mt8852_result_kind* row = find_mt8852_result_kind(kind);
    if (row == nullptr || is_edr(*row))
        return false;
    reply.clear();
    std::vector<std::string> fields = read_reply(group, *row, reply);
    const std::size_t wanted = static_cast<std::size_t>(row->field_count);
    // LE PRI reports 1 to 17 fields; with none or more there is no verdict to take.
    const bool fits = row->pass == pf::last_received ? !fields.empty() && fields.size() <= wanted
                                                      : fields.size() == wanted;
    // A missing instrument ends here too: it yields no fields, and no kind accepts an empty list.
    if (!fits) {
        get_trace_printer()("get mt[%s] result format error %s", row->name, reply.c_str());
        return false;
    }
    // Has to be taken before the list is padded. An LE PRI reply of five fields has its verdict in
    // field 4; after the resize to 17 the last field would be a filler "0". It is a copy, because
    // the resize may move the strings.
    const std::string verdict = row->pass == pf::second_to_last ? fields[fields.size() - 2] : fields.back();
    // Changes nothing for kinds with an exact count. For a short LE PRI reply it gives every
    // column a value and makes sure that field 1 exists when it is read below.
    fields.resize(wanted, "0");
    store_fields(group, mt8852_result_titles(kind), fields);
    valid = to_bool(fields[1]);
    pass = to_bool(verdict);
    return true;
}

// Works on the whole reply whichever half was selected, since the instrument sends both. The
// caller decides which of the four flags count.
bool parse_mt8852_edr_oresult(mt8852_type& group, int kind, edr_flags& flags, std::string& reply)
{
    const mt8852_result_kind* row = find_mt8852_result_kind(kind);
    if (row == nullptr || !is_edr(*row))
        return false;
    reply.clear();
    const column_registry titles = mt8852_result_titles(kind, edr_both);
    const std::vector<std::string> fields = read_reply(group, *row, reply);
    // The title count serves as the expected length; for these kinds it equals the row's field
    // count, for example 19 for ECM.
    if (fields.size() != titles.size()) {
        get_trace_printer()("get mt[%s] result format error %s", row->name, reply.c_str());
        return false;
    }
    store_fields(group, titles, fields);
    // Only kinds 8 to 13 get past the EDR test above, so the index stays within the six entries.
    // For kind 10 the start is 6: field 5 is the 2 Mb/s verdict, field 6 the 3 Mb/s valid flag and
    // field 10 the last verdict.
    const std::size_t d = edr_3m_start[kind - 8];
    flags.valid_2m = to_bool(fields[1]);
    flags.pass_2m = to_bool(fields[d - 1]);
    flags.valid_3m = to_bool(fields[d]);
    flags.pass_3m = to_bool(fields.back());
    return true;
}

// Parameters are checked before the incoming result here, unlike in the script test. A bad text
// therefore gives bad_input even after an earlier failure, and no columns are declared, because
// the selection depends on it.
errline_type parse_mt8852_dhxpkt_result(const errline_type& incoming, mt8852_type& group, std::uint32_t item,
                                        const std::string& params, int kind)
{
    const mt8852_result_kind* row = find_mt8852_result_kind(kind);
    std::string packet_2m;
    std::string packet_3m;
    zvparser parser(params);
    // The null test comes first because the row is used without one further down. Both packet keys
    // must be present, even for a half that is switched off.
    if (row == nullptr || params.empty() || !parser.parse() || !parser.get_string("DHXPKT2M", packet_2m) ||
        !parser.get_string("DHXPKT3M", packet_3m))
        return errline_type(item, step_code::bad_input, std::string());
    // Any text other than OFF switches the half on, an empty one included; letter case does not
    // matter.
    const bool on_2m = !iequals(packet_2m, "OFF");
    const bool on_3m = !iequals(packet_3m, "OFF");
    // 2 Mb/s off selects the 3 Mb/s half whatever DHXPKT3M says.
    const int selection = on_2m ? (on_3m ? edr_both : edr_2m_only) : edr_3m_only;
    // Declared before the incoming failure is returned, so a skipped test still has its columns
    // and its item number in the record.
    declare_mt8852_result_columns(selection, kind, group, item);
    if (incoming.failed)
        return incoming;

    edr_flags flags;
    std::string reply;
    if (!parse_mt8852_edr_oresult(group, kind, flags, reply))
        return errline_type(item, 1, format_string("Get %s result error", row->name));
    get_trace_printer()("[site%d][INFO] %s valid 2M:%d 3M:%d", group.site, row->name, flags.valid_2m ? 1 : 0,
                        flags.valid_3m ? 1 : 0);
    // Only the verdicts of halves that are on count; the valid flags are just traced. With both
    // packets OFF the 3 Mb/s columns are declared, yet neither test can mark the item failed.
    if (on_2m && !flags.pass_2m)
        mark_item_failed(group, item);
    if (on_3m && !flags.pass_3m)
        mark_item_failed(group, item);
    group.output_msg(reply);
    // A missed limit is not an error: it is noted in the record by mark_item_failed while the step
    // itself succeeds. That lets the extended part be read for an item that did not pass.
    return errline_type();
}

// The key is the bare item number, such as "8605", not one of the titled columns. Only failures
// are written, so a second call for the same item changes nothing, and no call here sets the entry
// to true.
void mark_item_failed(element_type& group, std::uint32_t item)
{
    group.set_result_value(format_string("%d", static_cast<int>(item)), "false");
}

// ---------------------------------------------------------------- the items

namespace {

// The body of the BDR and LE items: columns, the incoming result, the
// reply, the verdict, the view, then the extended results when asked.
errline_type bdr_le_item(mt8852_type& group, int kind, std::uint32_t item, const std::string& params,
                         const errline_type& incoming)
{
    // Used without a null test, which holds as long as the kind is one of the constants passed by
    // the macros below.
    const mt8852_result_kind& row = *find_mt8852_result_kind(kind);
    // The selection has no effect on these kinds; edr_both merely fills the argument.
    declare_mt8852_result_columns(edr_both, kind, group, item);
    if (incoming.failed)
        return incoming;
    bool valid = false;
    bool pass = false;
    std::string reply;
    // Covers both a missing instrument and a reply with the wrong number of fields; the row's text
    // is the same for the two.
    if (!parse_mt8852_oresult(group, kind, valid, pass, reply))
        return errline_type(item, 1, row.failure);
    get_trace_printer()("[site%d][INFO] %s valid:%d", group.site, row.name, valid ? 1 : 0);
    if (!pass)
        mark_item_failed(group, item);
    group.output_msg(reply);
    // The flag comes from the script test's ENEXT parameter, so that test has to run earlier for
    // its setting to count here.
    if (!group.extended_results)
        return errline_type();
    // From here on the item's result is that of the extended part: an error there fails the item
    // although its main reply was read and stored.
    return read_mt8852_extended(group, item, params);
}

// The EDR items: the common body, then the extended results when asked.
errline_type edr_item(mt8852_type& group, int kind, std::uint32_t item, const std::string& params,
                      const errline_type& incoming)
{
    // Bad parameters, an incoming failure or an unusable reply skip the extended part. A verdict
    // below the limit does not, as it leaves this result without an error.
    const errline_type result = parse_mt8852_dhxpkt_result(incoming, group, item, params, kind);
    if (result.failed || !group.extended_results)
        return result;
    return read_mt8852_extended(group, item, params);
}

}  // namespace

// The item code arrives from the caller while the kind is fixed here, so the number must fit the
// method's row in the binding table: item_mt8852_bdr_cd is bound to 8200 and needs kind 3. Another
// number would ask for a different test and store it under that test's columns.
#define MT8852_BDR_LE_ITEM(function, kind)                                                                      \
    errline_type mt8852_type::function(std::uint32_t item, const std::string& params, const errline_type& incoming) \
    {                                                                                                          \
        return bdr_le_item(*this, kind, item, params, incoming);                                               \
    }
// For kinds 8 to 13 only. A BDR or LE kind passed here would be refused by the EDR parser and end
// as a result error, and the other macro fails an EDR kind in the same way.
#define MT8852_EDR_ITEM(function, kind)                                                                         \
    errline_type mt8852_type::function(std::uint32_t item, const std::string& params, const errline_type& incoming) \
    {                                                                                                          \
        return edr_item(*this, kind, item, params, incoming);                                                  \
    }

// The expansions cover kinds 0 to 19 once each. Together with the script test they define the 21
// methods named in the group's binding table, so a new item needs a row there, a kind, a title
// table and a line here.
MT8852_BDR_LE_ITEM(item_mt8852_bdr_op, 0)
MT8852_BDR_LE_ITEM(item_mt8852_bdr_pc, 1)
MT8852_BDR_LE_ITEM(item_mt8852_bdr_ic, 2)
MT8852_BDR_LE_ITEM(item_mt8852_bdr_cd, 3)
MT8852_BDR_LE_ITEM(item_mt8852_bdr_ss, 4)
MT8852_BDR_LE_ITEM(item_mt8852_bdr_ms, 5)
MT8852_BDR_LE_ITEM(item_mt8852_bdr_mi, 6)
MT8852_BDR_LE_ITEM(item_mt8852_bdr_mp, 7)
MT8852_EDR_ITEM(item_mt8852_edr_erp, 8)
MT8852_EDR_ITEM(item_mt8852_edr_ecm, 9)
MT8852_EDR_ITEM(item_mt8852_edr_edp, 10)
MT8852_EDR_ITEM(item_mt8852_edr_ebs, 11)
MT8852_EDR_ITEM(item_mt8852_edr_efs, 12)
MT8852_EDR_ITEM(item_mt8852_edr_emp, 13)
MT8852_BDR_LE_ITEM(item_mt8852_ble_op, 14)
MT8852_BDR_LE_ITEM(item_mt8852_ble_icd, 15)
MT8852_BDR_LE_ITEM(item_mt8852_ble_mi, 16)
MT8852_BDR_LE_ITEM(item_mt8852_ble_ss, 17)
MT8852_BDR_LE_ITEM(item_mt8852_ble_pri, 18)
MT8852_BDR_LE_ITEM(item_mt8852_ble_mp, 19)

#undef MT8852_BDR_LE_ITEM
#undef MT8852_EDR_ITEM

}  // namespace zvbttool::benchrun
