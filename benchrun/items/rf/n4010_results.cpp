// The N4010A result items: one constant table per item (its start title,
// sequence type and rows of column key and result id; the EDR rows with the
// 3M key beside the 2M one), the reading of a sequence instance into the
// result record, its summary and its verdict.

#include "benchrun/items/rf/n4010_results.h"

#include <iterator>
#include <vector>

#include "benchrun/core/tester.h"
#include "benchrun/base/conversions.h"
#include "benchrun/instruments/agi_4010/instrument_text.h"
#include "benchrun/items/rf/mt8852_results.h"
#include "benchrun/items/rf/rf_groups.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/util/zvparser.h"

namespace zvbttool::benchrun {

namespace {

// A key is the item number, two column digits and, after the colon, the title; id is where the
// value sits in the instrument's result map. {"770504:OPOWMaxAvgPwr", 2} puts result 2 of item
// 7705 into column 04. Id 0 is the verdict in each table, and n4010_save_log depends on that.
struct basic_row {
    const char* key;
    int id;
};
// Both halves use the same result id and differ only by the instance they are read from, so id 36
// goes to 780503 for the 2M half and to 780543 for the 3M half.
struct edr_row {
    const char* key_2m;
    const char* key_3m;
    int id;
};
// The title goes only to the start trace, while sequence is the number handed to GetResult. The
// rows are not copied: the pointer refers to one of the constant arrays below.
struct basic_table {
    std::uint32_t item;
    const char* title;
    int sequence;
    const basic_row* rows;
    std::size_t count;
};
// Kept apart from basic_table because its rows carry two keys. An item belongs in one of the two
// table lists only, since the lookups try the basic list first and would never reach an EDR row of
// the same number.
struct edr_table {
    std::uint32_t item;
    const char* title;
    int sequence;
    const edr_row* rows;
    std::size_t count;
};

// Expands to two initializers, the row pointer and its count. The argument must be a real array,
// because std::size does not accept a pointer.
#define ZV_ROWS(table) table, std::size(table)

// Ids must be distinct within a table. n4010_packet_title_maps assigns by id, so of two rows with
// the same id only the later would receive a value, while both columns would be declared.
constexpr basic_row rows_7705[] = {
    {"770502:OPOWResult", 0},
    {"770504:OPOWMaxAvgPwr", 2},
    {"770506:OPOWMinAvgPwr", 1},
    {"770508:OPOWMaxPeakPwr", 3},
};
constexpr basic_row rows_7710[] = {
    {"771002:PCONResult", 0},
    {"771008:PCONMinPwr", 15},
    {"771004:PCONMaxStep", 14},
    {"771005:PCONMinStep", 13},
};
constexpr basic_row rows_7715[] = {
    {"771502:ICFTResult", 0},
    {"771504:ICFTMinFOff", 21},
    {"771506:ICFTMaxFOff", 22},
};
constexpr basic_row rows_7720[] = {
    {"772002:CFDRResult", 0},
    {"772003:CFDRMaxRate", 29},
    {"772004:CFDRS1MinDri", 23},
    {"772006:CFDRS1MaxDri", 24},
    {"772014:CFDRS3MinDri", 25},
    {"772016:CFDRS3MaxDri", 26},
    {"772024:CFDRS5MinDri", 27},
    {"772026:CFDRS5MaxDri", 28},
};
constexpr basic_row rows_7725[] = {
    {"772502:SSENResult", 0},
    {"772504:SSENBitBer", 30},
    {"772506:SSENBitErr", 31},
    {"772514:SSENPktPer", 32},
    {"772516:SSENPktErr", 33},
    {"772518:SSENPktMiss", 34},
};
// Ids 30 to 34 are the same as for 7725 and return in other tables. They are told apart by the
// sequence number in the item's table entry, not by the id.
constexpr basic_row rows_7730[] = {
    {"773002:MSENResult", 0},
    {"773004:MSENBitBer", 30},
    {"773006:MSENBitErr", 31},
    {"773014:MSENPktPer", 32},
    {"773016:MSENPktErr", 33},
    {"773018:MSENPktMiss", 34},
};
constexpr basic_row rows_7735[] = {
    {"773502:MCHAResult", 0},
    {"773504:MCHAMaxDf1Avg", 17},
    {"773505:MCHAMinDf1Avg", 16},
    {"773508:MCHAMinDf2Max", 18},
    {"773512:MCHADf2Df1Avg", 20},
    {"773514:MCHADf2MaxPass", 19},
};
constexpr basic_row rows_7740[] = {
    {"774002:MILEResult", 0},
    {"774004:MILEBitBer", 30},
    {"774006:MILEBitErr", 31},
    {"774014:MILEPktPer", 32},
    {"774016:MILEPktErr", 33},
    {"774018:MILEPktMiss", 34},
};
// item, start title, sequence type, rows
constexpr basic_table basic_tables[] = {
    {7705, "OPOWer", 0, ZV_ROWS(rows_7705)},
    {7710, "PCONtrol", 1, ZV_ROWS(rows_7710)},
    {7715, "ICFT", 3, ZV_ROWS(rows_7715)},
    {7720, "CFDRift", 4, ZV_ROWS(rows_7720)},
    {7725, "SSENsitivity", 5, ZV_ROWS(rows_7725)},
    {7730, "MSENsitivity", 6, ZV_ROWS(rows_7730)},
    {7735, "MCHar", 2, ZV_ROWS(rows_7735)},
    {7740, "MILevel", 7, ZV_ROWS(rows_7740)},
};
// The distance between the 2M and 3M columns is a matter of each table: 40 here (03 and 43), 50
// for 7810 (04 and 54), 30 for 7815 (04 and 34). That is why both keys are written out instead of
// being computed.
constexpr edr_row rows_7805[] = {
    {"780502:RPOW2MResult", "780542:RPOW3MResult", 0},
    {"780503:2MHighDpskMax", "780543:3MHighDpskMax", 36},
    {"780504:2MHighDpskMin", "780544:3MHighDpskMin", 35},
    {"780505:2MHighGfskMax", "780545:3MHighGfskMax", 39},
    {"780506:2MHighGfskMin", "780546:3MHighGfskMin", 38},
    {"780507:2MHighRelaMax", "780547:3MHighRelaMax", 42},
    {"780508:2MHighRelaMin", "780548:3MHighRelaMin", 41},
    {"780513:2MLowDpskMax", "780553:3MLowDpskMax", 45},
    {"780514:2MLowDpskMin", "780554:3MLowDpskMin", 44},
    {"780515:2MLowGfskMax", "780555:3MLowGfskMax", 48},
    {"780516:2MLowGfskMin", "780556:3MLowGfskMin", 47},
    {"780517:2MLowRelaMax", "780557:3MLowRelaMax", 51},
    {"780518:2MLowRelaMin", "780558:3MLowRelaMin", 50},
};
constexpr edr_row rows_7810[] = {
    {"781002:FSMA2MResult", "781052:FSMA3MResult", 0},
    {"781004:2MDevmRms", "781054:3MDevmRms", 55},
    {"781006:2MDevmPeak", "781056:3MDevmPeak", 54},
    {"781008:2MDevmNnpercent", "781058:3MDevmNnpercent", 53},
    {"781014:2MFerrInit", "781064:3MFerrInit", 56},
    {"781016:2MFerrTotal", "781066:3MFerrTotal", 58},
    {"781018:2MFerrBlock", "781068:3MFerrBlock", 57},
};
constexpr edr_row rows_7815[] = {
    {"781502:DPEN2MResult", "781532:DPEN3MResult", 0},
    {"781504:2MMpacket", "781534:3MMpacket", 60},
    {"781506:2MEPacker", "781536:3MEPacker", 59},
    {"781508:2MPer", "781538:3MPer", 61},
};
constexpr edr_row rows_7820[] = {
    {"782002:ESEN2MResult", "782052:ESEN3MResult", 0},
    {"782004:2MBitBer", "782054:3MBitBer", 30},
    {"782006:2MBitErr", "782056:3MBitErr", 31},
    {"782014:2MPktPer", "782064:3MPktPer", 32},
    {"782016:2MPktErr", "782066:3MPktErr", 33},
    {"782018:2MPktMiss", "782078:3MPktMiss", 34},
};
constexpr edr_row rows_7825[] = {
    {"782502:BFPE2MResult", "782532:BFPE3MResult", 0},
    {"782504:2MBitBer", "782534:3MBitBer", 30},
    {"782506:2MBitErr", "782536:3MBitErr", 31},
    {"782514:2MPktPer", "782544:3MPktPer", 32},
    {"782516:2MPktErr", "782546:3MPktErr", 33},
    {"782518:2MPktMiss", "782548:3MPktMiss", 34},
};
constexpr edr_row rows_7830[] = {
    {"783002:EMIL2MResult", "783042:EMIL3MResult", 0},
    {"783004:2MBitBer", "783044:3MBitBer", 30},
    {"783006:2MBitErr", "783046:3MBitErr", 31},
    {"783014:2MPktPer", "783054:3MPktPer", 32},
    {"783016:2MPktErr", "783056:3MPktErr", 33},
    {"783018:2MPktMiss", "783058:3MPktMiss", 34},
};
constexpr edr_row rows_7835[] = {
    {"783502:GTIM2MResult", "783532:GTIM3MResult", 0},
    {"783504:2MGTime", "783534:3MGTime", 62},
};
// The titles end in a blank because start_trace puts the item number in brackets right after them,
// giving "EDR Guard Time (7835)".
constexpr edr_table edr_tables[] = {
    {7805, "EDR Relative Transmit Power ", 8, ZV_ROWS(rows_7805)},
    {7810, "EDR Frequency Stability and Modulation Accuracy ", 9, ZV_ROWS(rows_7810)},
    {7815, "EDR Differential Phase Encoding ", 10, ZV_ROWS(rows_7815)},
    {7820, "EDR Sensitivity ", 11, ZV_ROWS(rows_7820)},
    {7825, "EDR BER Floor Performance ", 12, ZV_ROWS(rows_7825)},
    {7830, "EDR Maximum Input Level ", 13, ZV_ROWS(rows_7830)},
    {7835, "EDR Guard Time ", 14, ZV_ROWS(rows_7835)},
};

#undef ZV_ROWS

// An EDR item also gives nullptr here, which the two public table functions take as the cue to try
// find_edr.
const basic_table* find_basic(std::uint32_t item)
{
    for (const basic_table& t : basic_tables)
        if (t.item == item)
            return &t;
    return nullptr;
}

// When this gives nullptr after find_basic did, the item has no table at all and the callers
// return an empty container.
const edr_table* find_edr(std::uint32_t item)
{
    for (const edr_table& t : edr_tables)
        if (t.item == item)
            return &t;
    return nullptr;
}

// The kind is derived from the title alone, so renaming a column can change its type.
// "770502:OPOWResult" ends in "Result" and is boolean; "770504:OPOWMaxAvgPwr" is real, and so are
// error counts such as "772506:SSENBitErr".
int column_kind(const std::string& key)
{
    const std::string name = column_title(key);
    if (name == "ITEM NO")
        return kind_integer;
    // The length test comes first because size() - 6 is unsigned and would wrap to a huge position
    // for a shorter title.
    if (name.size() >= 6 && name.compare(name.size() - 6, 6, "Result") == 0)
        return kind_boolean;
    return kind_real;
}

// Item 7705 gives "770500:ITEM NO". Declaration and writing both build the key here, so they
// cannot drift apart.
std::string item_no_key(std::uint32_t item) { return format_string("%d00:ITEM NO", static_cast<int>(item)); }

void start_trace(const n4010_type& group, const char* title, std::uint32_t item)
{
    get_trace_printer()("[site%d][INFO] N4010 link test %s(%d)", group.site, title, static_cast<int>(item));
}

// The item's columns to the tester, its item number to column 00.
void declare_columns(n4010_type& group, std::uint32_t item, bool on_2m, bool on_3m)
{
    // Without an owner the merge is skipped, but the item number is still handed to
    // set_result_value. With both flags false an EDR item declares its ITEM NO column alone.
    if (group.owner != nullptr)
        group.owner->merge_result_columns(n4010_result_columns(item, on_2m, on_3m));
    group.set_result_value(item_no_key(item), format_string("%d", static_cast<int>(item)));
}

// Reads and stores every instance of the title maps, then shows the summary.
errline_type read_instances(n4010_type& group, std::uint32_t item, int sequence, const packet_title_maps& maps)
{
    const std::string name = zvbtdev::conv_seq_type2str(sequence);
    std::string summary;
    for (const auto& [instance, titles] : maps) {
        // An empty map stands for any failed read, and the loop stops at the first one. If the 2M
        // instance was stored and the 3M instance then fails, the 2M values stay in the record but
        // no summary is shown.
        const zvbtdev::n4010_result_map results = n4010_get_result(sequence, group, instance);
        if (results.empty())
            return errline_type(item, 1, format_string("get %s result", name.c_str()));
        std::string part;
        if (!n4010_save_log(part, titles, group, item, results))
            return errline_type(item, 1, format_string("Save %s result", name.c_str()));
        summary += part;
    }
    // Success here means that everything was read and stored. A failed verdict does not change the
    // return value; it only leaves the entry made by mark_item_failed.
    group.output_msg(summary);
    return errline_type();
}

errline_type basic_item(n4010_type& group, std::uint32_t item, const errline_type& incoming)
{
    // Dereferenced without a test, so the item must have a row in basic_tables. A new basic item
    // needs that row as well as its binding.
    const basic_table& table = *find_basic(item);
    start_trace(group, table.title, item);
    // The two flags have no effect for a basic item, whose rows are taken whole.
    declare_columns(group, item, true, true);
    if (incoming.failed)
        return incoming;
    return read_instances(group, item, table.sequence, n4010_packet_title_maps(item, true, true));
}

errline_type edr_item(n4010_type& group, std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    // As in basic_item, the item must have its row, here in edr_tables.
    const edr_table& table = *find_edr(item);
    start_trace(group, table.title, item);
    bool on_2m = false;
    bool on_3m = false;
    // The switches are read before the columns are declared because they decide which halves get
    // columns. A refusal leaves both false, so the item number is still recorded before the error
    // is returned.
    const errline_type switches = n4010_edr_pack_types(item, params, on_2m, on_3m);
    declare_columns(group, item, on_2m, on_3m);
    // A parameter error replaces a failed incoming result.
    if (switches.failed)
        return switches;
    if (incoming.failed)
        return incoming;
    return read_instances(group, item, table.sequence, n4010_packet_title_maps(item, on_2m, on_3m));
}

}  // namespace

// Builds the columns an item may fill, and returns an empty registry for an unknown item. Item
// 7835 with only the 3M half on gives "783500:ITEM NO" as integer, "783532:GTIM3MResult" as
// boolean and "783534:3MGTime" as real.
column_registry n4010_result_columns(std::uint32_t item, bool on_2m, bool on_3m)
{
    column_registry columns;
    if (const basic_table* basic = find_basic(item)) {
        columns.emplace(item_no_key(item), kind_integer);
        for (std::size_t r = 0; r < basic->count; ++r)
            columns.emplace(basic->rows[r].key, column_kind(basic->rows[r].key));
        return columns;
    }
    const edr_table* edr = find_edr(item);
    if (edr == nullptr)
        return columns;
    columns.emplace(item_no_key(item), kind_integer);
    for (std::size_t r = 0; r < edr->count; ++r) {
        if (on_2m)
            columns.emplace(edr->rows[r].key_2m, column_kind(edr->rows[r].key_2m));
        if (on_3m)
            columns.emplace(edr->rows[r].key_3m, column_kind(edr->rows[r].key_3m));
    }
    return columns;
}

// The outer key is the instance to ask the instrument for, the inner one the result id, and the
// value the column key. A basic item has instance 1 only. ITEM NO is left out, since it does not
// come from the instrument.
packet_title_maps n4010_packet_title_maps(std::uint32_t item, bool on_2m, bool on_3m)
{
    packet_title_maps maps;
    if (const basic_table* basic = find_basic(item)) {
        for (std::size_t r = 0; r < basic->count; ++r)
            maps[1][basic->rows[r].id] = basic->rows[r].key;
        return maps;
    }
    const edr_table* edr = find_edr(item);
    if (edr == nullptr)
        return maps;
    // Instances count the enabled halves, not the packet types. With both on, 2M is instance 1 and
    // 3M is instance 2; with 2M off, 3M becomes instance 1. The 2M half has to come first in the
    // loop for this to hold.
    int instance = 1;
    for (const bool three : {false, true}) {
        if (!(three ? on_3m : on_2m))
            continue;
        for (std::size_t r = 0; r < edr->count; ++r)
            maps[instance][edr->rows[r].id] = three ? edr->rows[r].key_3m : edr->rows[r].key_2m;
        ++instance;
    }
    return maps;
}

// A missing instrument and a failed GetResult are told apart only in the trace. Both return an
// empty map, which read_instances turns into the item's error.
zvbtdev::n4010_result_map n4010_get_result(int sequence, n4010_type& group, int instance)
{
    zvbtdev::agi_4010* meter = group.n4010_meter();
    if (meter == nullptr) {
        get_trace_printer()("[ERROR] N4010 NULL handle");
        return {};
    }
    zvbtdev::n4010_result_map results;
    if (!meter->GetResult(results, sequence, instance)) {
        get_trace_printer()("[ERROR] Get %s result", zvbtdev::conv_seq_type2str(sequence).c_str());
        return {};
    }
    return results;
}

// Driven by the titles: results without a title are ignored, but a title without a result fails
// the call. Values stored before the missing one stay in the record, and summary is left
// untouched.
bool n4010_save_log(std::string& summary, const log_title_map& titles, n4010_type& group, std::uint32_t item,
                    const zvbtdev::n4010_result_map& results)
{
    get_trace_printer()("[INFO] Item %d Save log in map", static_cast<int>(item));
    std::string text;
    for (const auto& [id, key] : titles) {
        const auto found = results.find(id);
        if (found == results.end()) {
            get_trace_printer()("[ERROR] Find mapping of log title and result");
            return false;
        }
        group.set_result_value(key, found->second);
        // A false verdict is marked and the loop goes on, so the measured values of a failing item
        // are recorded too. Nothing here clears the mark, so a failed 2M half still counts after a
        // passing 3M half.
        if (id == 0 && !to_bool(found->second))
            mark_item_failed(group, item);
        // The trailing blank separates this part from the next one when read_instances joins them.
        // Values 1 and 4.9 for item 7835 give "GTIM2MResult 1 2MGTime 4.9 ".
        text += column_title(key) + " " + found->second + " ";
    }
    summary = text;
    return true;
}

errline_type n4010_edr_pack_types(std::uint32_t item, const std::string& params, bool& on_2m, bool& on_3m)
{
    // Cleared first, so each refusal below leaves both halves off whatever the caller passed in.
    on_2m = false;
    on_3m = false;
    const errline_type refused(item, step_code::bad_input, std::string());
    zvparser parser(params);
    std::string packet_2m;
    std::string packet_3m;
    if (params.empty() || !parser.parse() || !parser.get_string("PARAM_PACK_TYPE_2M", packet_2m) ||
        !parser.get_string("PARAM_PACK_TYPE_3M", packet_3m))
        return refused;
    // Only the word OFF, in upper or lower case, disables a half; other text enables it. "ON" with
    // "off" selects 2M alone. Both parameters must be present even when one half is not wanted,
    // and switching both off is refused.
    const bool two = !iequals(packet_2m, "OFF");
    const bool three = !iequals(packet_3m, "OFF");
    if (!two && !three)
        return refused;
    // The outputs are set only once the pair has been accepted.
    on_2m = two;
    on_3m = three;
    return errline_type();
}

// ---------------------------------------------------------------- the items

#define ZV_N4010_BASIC_ITEM(function)                                                                       \
    errline_type n4010_type::function(std::uint32_t item, const std::string&, const errline_type& incoming) \
    {                                                                                                      \
        return basic_item(*this, item, incoming);                                                          \
    }
// Unlike the basic form this one passes params on, because the packet switches are read from it.
#define ZV_N4010_EDR_ITEM(function)                                                                                \
    errline_type n4010_type::function(std::uint32_t item, const std::string& params, const errline_type& incoming) \
    {                                                                                                             \
        return edr_item(*this, item, params, incoming);                                                           \
    }

// Each line defines one method whose address n4010_bindings takes, so the names must agree. Which
// table it uses follows from the item number passed at run time, not from the method's name.
ZV_N4010_BASIC_ITEM(item_n4010_opow)
ZV_N4010_BASIC_ITEM(item_n4010_pcon)
ZV_N4010_BASIC_ITEM(item_n4010_icft)
ZV_N4010_BASIC_ITEM(item_n4010_cfdr)
ZV_N4010_BASIC_ITEM(item_n4010_ssen)
ZV_N4010_BASIC_ITEM(item_n4010_msen)
ZV_N4010_BASIC_ITEM(item_n4010_mcha)
ZV_N4010_BASIC_ITEM(item_n4010_mile)
ZV_N4010_EDR_ITEM(item_n4010_edr_rpow)
ZV_N4010_EDR_ITEM(item_n4010_edr_fsma)
ZV_N4010_EDR_ITEM(item_n4010_edr_dpen)
ZV_N4010_EDR_ITEM(item_n4010_edr_esen)
ZV_N4010_EDR_ITEM(item_n4010_edr_bfpe)
ZV_N4010_EDR_ITEM(item_n4010_edr_emil)
ZV_N4010_EDR_ITEM(item_n4010_edr_gtim)

#undef ZV_N4010_BASIC_ITEM
#undef ZV_N4010_EDR_ITEM

}  // namespace zvbttool::benchrun
