// Apply step 600: the RF instrument the script's "RFINDEVICE" names,
// connected with the RF METER page's settings and checked against what the
// script's RF items need, then stored as INSTRUMENT_RF1_PTR for every site.
// The sites' own test boards need no instrument object: each board's radio
// is set up instead.

#include <charconv>

#include "benchrun/apply/apply_engine.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/instruments/board_base.h"
#include "benchrun/instruments/lpiq/lpiq_tester.h"
#include "benchrun/instruments/can885x/script_params.h"
#include "benchrun/instruments/wendmark/wendmark2_5.h"
#include "benchrun/sites/site_binding.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/util/zvparser.h"

namespace zvbttool::benchrun {

namespace {

// The page's refresh compares the same header entry with the same five numbers, so a new model has
// to be added in both places.
constexpr int rf_meter_mt8852a = 2001;
constexpr int rf_meter_mt8852b = 2002;
constexpr int rf_meter_test_board = 2003;
constexpr int rf_meter_n4010a = 2401;
constexpr int rf_meter_iqflex = 2501;

constexpr int mt8852b_model_code = 11;
constexpr int mt8852_cw_mode = 3;
constexpr double mt8852_cable_loss_db = 1.0;
constexpr std::uint32_t n4010a_lowest_firmware = 0x50300;  // 5.3.0
constexpr std::uint32_t n4010a_link_item = 7700;
constexpr std::uint32_t mt8852_script_item = 8000;
constexpr int iqflex_left_port = 2;
constexpr int iqflex_right_port = 3;

// The script items that configure an MT8852 script test: {item, test bit}.
struct mt8852_setting_row {
    std::uint32_t item;
    // Keys the item's parsed parameters in mt8852_settings.
    std::uint32_t bit;
};
// The bits cannot be worked out from the position: 8400 has 0x80 and the next row, 8605, has
// 0x200, with 0x100 left out.
constexpr mt8852_setting_row mt8852_setting_rows[] = {
    {8050, 0x1},    {8100, 0x2},    {8150, 0x4},     {8200, 0x8},     {8250, 0x10},    {8300, 0x20},
    {8350, 0x40},   {8400, 0x80},   {8605, 0x200},   {8610, 0x400},   {8615, 0x800},   {8620, 0x1000},
    {8625, 0x2000}, {8630, 0x4000}, {8805, 0x8000},  {8810, 0x10000}, {8815, 0x20000}, {8820, 0x40000},
    {8825, 0x80000}, {8830, 0x100000},
};

// The script items that configure an N4010A measurement sequence: {item, sequence}.
struct n4010a_sequence_row {
    std::uint32_t item;
    // Keys the item's text in the N4010A test plan.
    int sequence;
};
// Sequence numbers do not follow item order: 7710 is 1, 7715 is 3 and 7735 is 2.
constexpr n4010a_sequence_row n4010a_sequence_rows[] = {
    {7705, 0}, {7710, 1}, {7715, 3},  {7720, 4},  {7725, 5},  {7730, 6},  {7735, 2},  {7740, 7},
    {7805, 8}, {7810, 9}, {7815, 10}, {7820, 11}, {7825, 12}, {7830, 13}, {7835, 14},
};
// Evaluated at compile time by the assertion below. Comparing neighbours with >= rejects a
// repeated item as well as one out of order.
constexpr bool rows_ascend()
{
    for (std::size_t i = 1; i < std::size(mt8852_setting_rows); ++i)
        if (mt8852_setting_rows[i - 1].item >= mt8852_setting_rows[i].item)
            return false;
    for (std::size_t i = 1; i < std::size(n4010a_sequence_rows); ++i)
        if (n4010a_sequence_rows[i - 1].item >= n4010a_sequence_rows[i].item)
            return false;
    return true;
}
static_assert(rows_ascend(), "the item tables run in ascending item order");

// An unsigned decimal text; -1 for an empty text, trailing characters or an overflow.
long long decimal_or_minus_one(const std::string& text)
{
    // The wider return type keeps -1 apart from real values, so even 4294967295 comes back as
    // itself.
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
    // from_chars skips no blanks and takes no minus sign for an unsigned value, so " 2001" and
    // "-5" fail. "2001x" stops before the end and fails too.
    if (text.empty() || error != std::errc() || stop != end)
        return -1;
    return value;
}

// The GPIB record of the RF METER page's settings; false when one cannot be read.
[[nodiscard]] bool read_gpib_settings(zvbtdev::instrument_cfg_type& cfg)
{
    std::uint32_t board = 0;
    std::uint32_t primary = 0;
    std::uint32_t secondary = 0;
    // All three values are read before cfg is touched, so a failed read leaves the caller's record
    // as it was.
    if (!dc_get_size(SIZE_RF_VST_GPIB_BOARD_ID, board) || !dc_get_size(SIZE_RF_VST_GPIB_PRIMARY_ADDR, primary) ||
        !dc_get_size(SIZE_RF_VST_GPIB_SECOND_ADDR, secondary))
        return false;
    cfg.kind = zvbtdev::instrument_cfg_type::kind_gpib;
    cfg.gpib_board = static_cast<int>(board);
    cfg.gpib_primary = static_cast<int>(primary);
    cfg.gpib_secondary = static_cast<int>(secondary);
    return true;
}

// The casts let one comparison per address catch negatives: a stored 4294967295 becomes -1 in the
// record and 4294967295 again here, which is above 255. The board number is not checked.
bool gpib_address_in_range(const zvbtdev::instrument_cfg_type& cfg)
{
    return static_cast<std::uint32_t>(cfg.gpib_primary) <= 255 && static_cast<std::uint32_t>(cfg.gpib_secondary) <= 255;
}

std::string dotted_address(std::uint32_t address)
{
    // The shift binds tighter than the mask, so each octet is moved down first and then cut to
    // eight bits. The highest octet comes first, as the page's ipv4_value packs it.
    return format_string("%d.%d.%d.%d", static_cast<int>(address >> 24 & 0xFF), static_cast<int>(address >> 16 & 0xFF),
                         static_cast<int>(address >> 8 & 0xFF), static_cast<int>(address & 0xFF));
}

// The sites' test boards as the RF instrument: each board's radio set up.
std::string init_site_boards(std::uint32_t needs)
{
    std::uint32_t count = 0;
    if (!dc_get_size(SIZE_SITE_COUNT, count) || count > 2)
        count = 0;  // an unreadable count runs no site, as a count of -1 would
    // Sites are numbered from 1 and set up in order. The first failure ends the loop, so later
    // sites are not set up.
    for (int site = 1; site <= static_cast<int>(count); ++site) {
        const handle<zvbtdev::test_board_type> board = get_site_test_board(site);
        if (!board)
            return format_string("[ERROR] Init WENDMARK(Site%d) handle Failed", site);
        // Checked before rf_init, so a board of the wrong type is refused without its radio being
        // set up.
        if ((needs & needs_rf_link_items) && board->type_id() != zvbtdev::wendmark2_5::model_id)
            return format_string("[ERROR] Has BLE / Rx SENS / DEVM test item.\r\n Which MUST uses WENDMARK2.5(Site%d)",
                                 site);
        if (!board->rf_init())
            return format_string("[ERROR] Init WENDMARK(Site%d) RF Failed", site);
    }
    return {};
}

}  // namespace

// Picks the connection by the header's model id. An empty text means success and any other text is
// the error to report, a convention the functions called here share.
std::string apply_engine::init_rf_meter(std::uint32_t)
{
    const auto header = context_.script.header.find(std::string(msf_header_rf_in_device));
    if (header == context_.script.header.end())
        return "[ERROR] Get RF Meter Id Failed";
    // Unreadable text gives -1, which matches no model and ends in the default branch.
    switch (decimal_or_minus_one(header->second)) {
    case rf_meter_mt8852a:
    case rf_meter_mt8852b:
        return connect_mt8852();
    case rf_meter_n4010a:
        return connect_n4010a();
    case rf_meter_iqflex:
        return connect_iqflex();
    case rf_meter_test_board:
        return init_site_boards(context_.script_needs);
    default:
        return "[ERROR] Unknow RF Meter";
    }
}

bool apply_engine::load_mt8852_settings()
{
    for (const auto& row : mt8852_setting_rows) {
        // An item the script lacks is no error; its bit simply gets no entry from this loop.
        const auto item = context_.script.items.find(row.item);
        if (item == context_.script.items.end())
            continue;
        zvbtdev::cfg_param_map params;
        if (!parse_param_text(item->second, params))
            return false;
        // Assigning by bit replaces an earlier entry for the same test.
        context_.mt8852_settings[row.bit] = std::move(params);
    }
    return true;
}

std::string apply_engine::connect_mt8852()
{
    // Script settings and GPIB values are read before the instrument is created, so errors in them
    // are reported without opening a connection.
    if (!load_mt8852_settings())
        return "[ERROR] Load 885x Setting Failed";
    zvbtdev::instrument_cfg_type cfg;
    if (!read_gpib_settings(cfg))
        return "[ERROR] Get 885x Parameter Failed";
    if (!gpib_address_in_range(cfg))
        return "[ERROR] MT8852 GPIB parameter over range";

    // Released on every return below unless stored.
    handle<zvbtdev::Can885x> instrument = zvbtdev::make_can885x();
    if (!instrument->open(cfg))
        return "[ERROR] Connected To MT885x Failed";
    if (!instrument->self_test_passed())
        return format_string("[ERROR] MT8852 Self-Test : %d", instrument->last_error());
    zvbtdev::instrument_identity identity;
    // A failed identification does not end the step. The model code 0 differs from 11, so it
    // matters only when the script has EDR needs.
    if (!instrument->GetIdentification(identity))
        identity.model_code = 0;
    const std::uint32_t needs = context_.script_needs;
    if ((needs & needs_mt8852_edr) && identity.model_code != mt8852b_model_code)
        return "[ERROR] The RF instrument is not MT8852B";
    // Asked of the connected instrument, so this test has to follow open.
    if ((needs & needs_mt8852_ble) && !instrument->has_le_option())
        return "[ERROR] The MT8852 does not have any BLE features";
    if (needs & needs_mt8852) {
        const auto item = context_.script.items.find(mt8852_script_item);
        if (item == context_.script.items.end())
            return "[ERROR] Get Script Number Failed";
        zvparser parser(item->second);
        std::string script_text;
        if (!parser.parse() || !parser.get_string("SCRIPTNUM", script_text))
            return "[ERROR] Get Script Number Failed";
        const long long script = decimal_or_minus_one(script_text);
        // Script number 0 is accepted; empty, negative or non-numeric text has become -1 and is
        // refused.
        if (script < 0)
            return "[ERROR] Get Script Number Failed";
        std::string error;
        // Uses the settings gathered by load_mt8852_settings at the start, and passes the
        // instrument's own error text on unchanged.
        if (!instrument->enable_script_tests(error, static_cast<int>(script), context_.mt8852_settings,
                                             mt8852_cable_loss_db))
            return error;
    }
    // The RF items need CW mode set first and then the primary frequency channel, which the RF
    // METER page stores. A missing channel fails the step instead of falling back to a default.
    if (needs & needs_rf_items) {
        if (!instrument->set_operation_mode(mt8852_cw_mode))
            return "[ERROR] 885x command failed : set CW mode";
        std::uint32_t channel = 0;
        if (!dc_get_size(SIZE_RF_FREQ_CH_PRIMARY, channel))
            return "[ERROR] get 885x channel failed";
        if (!instrument->set_cw_measure(1, static_cast<int>(channel)))
            return "[ERROR] 885x command failed : set CW mode";
    }
    // Stored only after the checks above have passed, so a failed step does not hand over a
    // half-configured instrument.
    set_rf_instrument(instrument);
    return {};
}

bool apply_engine::n4010a_gpib_config(zvbtdev::instrument_cfg_type& cfg) const
{
    // Read into a local record so that cfg changes only on success. The exact cause goes to the
    // trace, because the caller reports one text for both failures.
    zvbtdev::instrument_cfg_type read;
    if (!read_gpib_settings(read)) {
        get_trace_printer()("[ERROR] Get N4010 GPIB Parameter Failed");
        return false;
    }
    if (!gpib_address_in_range(read)) {
        get_trace_printer()("[ERROR] The GPIB parameter is over range");
        return false;
    }
    cfg = read;
    return true;
}

bool apply_engine::build_n4010a_sequences(zvbtdev::n4010_test_plan& sequences) const
{
    // Filled locally and moved out at the end, so the caller's plan is untouched when an item is
    // refused.
    zvbtdev::n4010_test_plan built;
    for (const auto& row : n4010a_sequence_rows) {
        const auto item = context_.script.items.find(row.item);
        if (item == context_.script.items.end())
            continue;
        // Of the table's items, 7805 to 7835 fall in this range. Both rate parameters must be
        // present, but only one has to differ from "OFF".
        if (row.item >= 7800 && row.item <= 7899) {
            zvparser parser(item->second);
            std::string rate_2m;
            std::string rate_3m;
            if (!parser.parse() || !parser.get_string("PARAM_PACK_TYPE_2M", rate_2m) ||
                !parser.get_string("PARAM_PACK_TYPE_3M", rate_3m))
                return false;
            if (rate_2m == "OFF" && rate_3m == "OFF")
                return false;  // an EDR sequence with neither rate measures nothing
        }
        // The item's text is kept unparsed under its sequence number: item 7735 goes to entry 2.
        // Items missing from the script get no entry.
        built[row.sequence] = item->second;
    }
    sequences = std::move(built);
    return true;
}

std::string apply_engine::connect_n4010a()
{
    zvbtdev::instrument_cfg_type cfg;
    if (!n4010a_gpib_config(cfg))
        return "[ERROR] Get N4010A GPIB parameter ";
    zvbtdev::n4010_test_plan sequences;
    // Built before connecting and whether or not link tests are needed, so a refused EDR item
    // fails the step even in a script that would not use the plan.
    if (!build_n4010a_sequences(sequences))
        return "[ERROR] Generate N4010A script ";

    handle<zvbtdev::agi_4010> instrument = zvbtdev::make_agi_4010();
    if (!instrument->open(cfg))
        return format_string("[ERROR] Connect N4010A (GPIB Addr:%d) Failed", cfg.gpib_primary);
    if (!instrument->check_options())
        return "[ERROR] The N4010 does not have Bluetooth BDR OPtion";
    zvbtdev::agi_4010::id_info id;
    if (!instrument->GetIDNumber(id))
        return "[ERROR] Get N4010 ID Number Failed";
    // Versions compare as plain integers because the major part takes the highest bits, so 0x50200
    // is refused and 0x50300 passes.
    if (id.version_number < n4010a_lowest_firmware)
        return "[ERROR] The N4010 version is error";

    // Stored even when the script has no link-test item: the RF items take
    // their instrument from the store.
    if (context_.script_needs & needs_mt8852) {
        const auto item = context_.script.items.find(n4010a_link_item);
        if (item == context_.script.items.end())
            return format_string("[ERROR] No ITEM %d in msf", static_cast<int>(n4010a_link_item));
        zvparser parser(item->second);
        // The result is tested only where the duration is read, so a failing test plan is reported
        // ahead of an unparsable item.
        const bool parsed = parser.parse();
        if (!instrument->config_test_plan(sequences))
            return "[ERROR] Set N4010 script Failed";
        double duration = 0.0;
        if (!parsed || !parser.get_double("PARAM_INQ_DUR", duration))
            return "[ERROR] Get PARAM_INQ_DUR Fial";
        if (!instrument->set_inquiry_duration(duration))
            return "[ERROR] Set inquiry duration Failed";
    }
    set_rf_instrument(instrument);
    return {};
}

std::string apply_engine::connect_iqflex()
{
    handle<zvbtdev::LPIQtester> tester = zvbtdev::make_lpiq_tester();
    // Comes first because the tester depends on this library; the stored settings are not read
    // when it fails to load.
    if (!tester->load_iqmeasure())
        return "[ERROR] Load IQmeasure.dll Failed";
    std::uint32_t address = 0;
    if (!dc_get_size(SIZE_RF_ETHERNET_IP_ADDR, address))
        return "[ERROR] Get Ethernet IP address failed from Dcenter";
    std::string cable_port;
    if (!dc_get_string(STRI_RF_IQTESTER_CABLE_PORT, cable_port))
        return "[ERROR] Get IQ Tester port failed from Dcenter";
    // Compared with the page's list entry, ignoring case. Any other text, an empty one included,
    // selects the left port.
    const int port = iequals(cable_port, std::string("RIGHT(RF2)")) ? iqflex_right_port : iqflex_left_port;
    // The same port goes in for both arguments, and it is set before the connection is opened.
    tester->set_rf_ports(port, port);
    zvbtdev::instrument_cfg_type cfg;
    cfg.kind = zvbtdev::instrument_cfg_type::kind_lan;
    // The page stores the address as one packed number, while the LAN record takes it as dotted
    // text.
    cfg.address = dotted_address(address);
    if (!tester->open(cfg))
        return format_string("[ERROR] Connect IQflex (IP Addr:%s) Failed", cfg.address.c_str());
    // As with the GPIB meters, the tester is stored only once open has succeeded.
    set_rf_instrument(tester);
    return {};
}

}  // namespace zvbttool::benchrun
