// The MT8852 item group: its binding table, its instrument check, and the
// script test (item 8000).

#include <algorithm>
#include <iterator>
#include <utility>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/station_device.h"
#include "benchrun/core/tester.h"
#include "benchrun/instruments/links/bridge_uart.h"
#include "benchrun/instruments/can885x/can885x.h"
#include "benchrun/items/item_codes.h"
#include "benchrun/items/item_groups.h"
#include "benchrun/items/rf/rf_groups.h"
#include "zvbttool/base/contains.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/platform/serial_list.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/util/zvparser.h"

namespace zvbttool::benchrun {

namespace {

using mt8852_method = errline_type (mt8852_type::*)(std::uint32_t, const std::string&, const errline_type&);

// One row ties an item code to a member function and to that function's name as text. bindings()
// publishes the code and the name while register_items() passes on whole rows, so both come from
// the same table.
struct mt8852_binding {
    std::uint32_t item;
    const char* function;
    mt8852_method method;
};

// In binding order.
constexpr mt8852_binding mt8852_bindings[] = {
    {8000, "item_mt885x_script_test", &mt8852_type::item_mt885x_script_test},
    {8050, "item_mt8852_bdr_op", &mt8852_type::item_mt8852_bdr_op},
    {8100, "item_mt8852_bdr_pc", &mt8852_type::item_mt8852_bdr_pc},
    {8150, "item_mt8852_bdr_ic", &mt8852_type::item_mt8852_bdr_ic},
    {8200, "item_mt8852_bdr_cd", &mt8852_type::item_mt8852_bdr_cd},
    {8250, "item_mt8852_bdr_ss", &mt8852_type::item_mt8852_bdr_ss},
    {8300, "item_mt8852_bdr_ms", &mt8852_type::item_mt8852_bdr_ms},
    {8350, "item_mt8852_bdr_mi", &mt8852_type::item_mt8852_bdr_mi},
    {8400, "item_mt8852_bdr_mp", &mt8852_type::item_mt8852_bdr_mp},
    {8605, "item_mt8852_edr_erp", &mt8852_type::item_mt8852_edr_erp},
    {8610, "item_mt8852_edr_ecm", &mt8852_type::item_mt8852_edr_ecm},
    {8615, "item_mt8852_edr_edp", &mt8852_type::item_mt8852_edr_edp},
    {8620, "item_mt8852_edr_ebs", &mt8852_type::item_mt8852_edr_ebs},
    {8625, "item_mt8852_edr_efs", &mt8852_type::item_mt8852_edr_efs},
    {8630, "item_mt8852_edr_emp", &mt8852_type::item_mt8852_edr_emp},
    {8805, "item_mt8852_ble_op", &mt8852_type::item_mt8852_ble_op},
    {8810, "item_mt8852_ble_icd", &mt8852_type::item_mt8852_ble_icd},
    {8815, "item_mt8852_ble_mi", &mt8852_type::item_mt8852_ble_mi},
    {8820, "item_mt8852_ble_ss", &mt8852_type::item_mt8852_ble_ss},
    {8825, "item_mt8852_ble_pri", &mt8852_type::item_mt8852_ble_pri},
    {8830, "item_mt8852_ble_mp", &mt8852_type::item_mt8852_ble_mp},
};
// The array takes its size from its rows, so adding or dropping one breaks the build until this
// number is changed too. Order and repeated item codes are not checked.
static_assert(std::size(mt8852_bindings) == 21, "the MT8852 group binds 21 items");

// The kind_end row closes the table. The keys are spelled out again where the values are written
// (read_script_params, script_test_end and the item itself), so a key changed here must be changed
// there as well.
constexpr column_row script_test_columns[] = {
    {kind_integer, "800000:ITEM NO"},
    {kind_integer, "800001:TESTENV"},
    {kind_integer, "800010:SCRIPT_NUM"},
    {kind_real, "800020:TX_POWER"},
    {kind_integer, "800099:TIME"},
    {kind_end, ""},
};

// Device keys whose DUT switches its regulator to BUCK mode before the script.
constexpr std::uint32_t buck_mode_device_keys[] = {
    0x06308A1C, 0x06408A1C, 0x07B1A018, 0x07F0A018, 0x07808A1D, 0x06708A1D, 0x07208A1D, 0x06908A1D,
    0x07408A1D, 0x07108A1D, 0x07008A1D, 0x0791A017, 0x07E1A018, 0x07E18A23, 0x0801A018, 0x07E18A28,
    0x07E1A020, 0x07E18A2A, 0x07E08A27, 0x0801A020, 0x0801A022, 0x07E18A29, 0x0801A023, 0x0801A024,
    0x08108A24, 0x08208A24, 0x08308A24, 0x08608A24, 0x08708A24, 0x08808A24, 0x08908A24,
};
static_assert(std::size(buck_mode_device_keys) == 31, "31 BUCK mode keys");

// Device keys whose DUT switches its PA LDO to SW mode and calibrates its radio.
constexpr std::uint32_t paldo_sw_device_keys[] = {0x0771A015, 0x0771A019, 0x07C0A01C, 0x07C0A01E, 0x08B0A01E};

// Device keys that start the script without the HCI start-up.
constexpr std::uint32_t no_hci_start_device_keys[] = {0x07C0A01C, 0x07C0A01E, 0x08B0A01E};

// run_script returns one of these and the item passes it on as its error code, with 0 meaning no
// error. Some values are shared: 9 stands for a BUCK or a PALDO failure and 1 for an instrument
// refusal or a failed calibration. The PALDO and calibration failures also leave a trace line,
// which tells them apart.
constexpr int code_none = 0;
constexpr int code_script_instrument = 1;  // the MT8852 refused a step of the script test
constexpr int code_hci_start = 7;
constexpr int code_buck = 9;
constexpr int code_paldo = 9;
constexpr int code_auto_cal = 1;
constexpr int code_link = 89;

// The last step of the script test, on every way out once the instrument
// work began: the bridge closed and the DUT's own link reopened (bridge
// mode), then the time written and shown.
class script_test_end {
public:
    // The bridge and the code are held by reference, so both must be declared outside the block
    // this object lives in: the destructor still changes them.
    script_test_end(mt8852_type& group, handle<bridge_uart>& bridge, bool bridge_mode, std::uint32_t start,
                    int& code)
        : group(group), bridge(bridge), bridge_mode(bridge_mode), start(start), code(code)
    {
    }
    // A copy would run the destructor's work a second time, closing the bridge and reopening the
    // link twice.
    script_test_end(const script_test_end&) = delete;
    script_test_end& operator=(const script_test_end&) = delete;

    // Runs after run_script's result has been stored in code, on early returns as well. A link
    // that cannot be reopened replaces whatever is there: a run that ended with 1 is then reported
    // as 89.
    ~script_test_end()
    {
        if (bridge_mode) {
            // The bridge is opened on the DUT's own port name, so it has to let go of that port
            // before the DUT can open it again.
            bridge->close();
            if (!group.dut->open())
                code = code_link;
        }
        // Read after the bridge is closed and the link reopened, so the time shown includes both.
        const int elapsed = static_cast<int>(platform::time_get_time() - start);
        group.set_result_value("800099:TIME", format_string("%d", elapsed));
        group.output_msg(format_string("time:%d msec", elapsed));
        // This empties the caller's handle, as the member is a reference to it. It comes last
        // because the bridge is still used above.
        bridge.reset();
    }

private:
    mt8852_type& group;
    handle<bridge_uart>& bridge;
    bool bridge_mode;
    std::uint32_t start;
    // Refers to the item's own variable, which is how a failed reopen reaches the result the item
    // returns.
    int& code;
};

// The EUT address text: the six bytes from the last to the first.
std::string eut_address_text(const byte_vector& bytes)
{
    // Bytes 01 02 03 04 05 06 give "060504030201". The vector must hold at least six bytes;
    // run_script checks this before the call.
    return format_string("%02X%02X%02X%02X%02X%02X", bytes[5], bytes[4], bytes[3], bytes[2], bytes[1], bytes[0]);
}

// The defaults do not reach run_script, since the item stops as soon as one of the three values is
// not read.
struct script_params {
    std::uint32_t script = 0;
    std::uint32_t env = 0;
    double tx_power = -100.0;
};

// SCRIPTNUM, ENV, ENEXT and PARAM_TX_POWER in this order, each written (ENEXT
// taken) as soon as it is read; false at the first one absent or not valid.
bool read_script_params(mt8852_type& group, const std::string& text, script_params& p)
{
    zvparser parser(text);
    if (!parser.parse() || !parser.get_ulong("SCRIPTNUM", p.script, 10))
        return false;
    // Written before the later keys are looked at: a text with SCRIPTNUM=3 and no ENV still leaves
    // 3 in this column, although the function returns false.
    group.set_result_value("800010:SCRIPT_NUM", format_string("%d", static_cast<int>(p.script)));
    if (!parser.get_ulong("ENV", p.env, 10))
        return false;
    group.set_result_value("800001:TESTENV", format_string("%d", static_cast<int>(p.env)));
    bool extended = false;
    if (!parser.get_bool("ENEXT", extended))
        return false;
    // This flag outlives the script test: the result items of the group look at it to decide
    // whether to read their extended part. When ENEXT or a key before it is missing, the flag
    // keeps its earlier value.
    group.extended_results = extended;
    if (!parser.get_double("PARAM_TX_POWER", p.tx_power))
        return false;
    group.set_result_value("800020:TX_POWER", format_string("%f", p.tx_power));
    return true;
}

// Steps 6 to 14 of the script test: the instrument's mode, the DUT's
// preparation, its address, the offsets, the EUT connection, the run.
int run_script(mt8852_type& group, zvbtdev::Can885x& can, bridge_uart& bridge, bool bridge_mode,
               const script_params& p)
{
    // The check's return value says whether the question was answered; the answer itself comes
    // back in same. The mode is set only when the instrument is not in script mode already.
    bool same = false;
    if (!can.check_operation_mode(zvbtdev::Can885x::mode_script, same))
        return code_script_instrument;
    if (!same && !can.set_operation_mode(zvbtdev::Can885x::mode_script))
        return code_script_instrument;

    zvbtdev::dutbase_type& dut = *group.dut;
    const std::uint32_t key = dut.device_key();
    // For the listed keys the first test is false and init_hci is not called at all. Those three
    // keys are also in the PALDO list, so these devices are switched and calibrated without the
    // start-up.
    if (!contains(no_hci_start_device_keys, key) && dut.init_hci(true) != 0)
        return code_hci_start;
    // No key is in both the BUCK and the PALDO list, so a device gets at most one of the two
    // preparations.
    if (contains(buck_mode_device_keys, key) && !dut.switch_BUCK_mode())
        return code_buck;
    if (contains(paldo_sw_device_keys, key)) {
        if (!dut.switch_PALDO_SW_mode()) {
            get_trace_printer()("[ERROR] DUT switch PALDO to SW mode failed");
            return code_paldo;
        }
        // Calibration follows the switch to SW mode, and a failed switch skips it. Success is 0
        // here, whereas the switch reports it as true.
        if (dut.rfAutoCal() != 0) {
            get_trace_printer()("[ERROR] DUT RF Auto cal. failed");
            return code_auto_cal;
        }
    }

    byte_vector address;
    const int status = read_bd_addr(dut, address);
    // The size is tested along with the status because eut_address_text reads bytes 0 to 5. A read
    // that reports 0 but yields fewer than six bytes therefore also falls back to the EEPROM.
    if (status != 0 || address.size() < 6) {
        get_trace_printer()("[ERROR] read BT Address %d", status);
        // Drops what the first read left, so that none of it can count towards the six bytes
        // tested next.
        address.clear();
        const int read = dut.readEEPROM(0, 6, address, 3000);
        if (read != 0 || address.size() < 6) {
            get_trace_printer()("[ERROR] readEEPROM Failed! %d", read);
            return code_eeprom;
        }
    }
    const std::string eut_address = eut_address_text(address);

    const int script = static_cast<int>(p.script);
    // The owner is used without a test; the item has already returned when there is none.
    if (!can.set_fixed_offset(script, group.owner->get_site_cable_loss()))
        return code_script_instrument;
    if (!can.set_script_tx_power(script, p.tx_power))
        return code_script_instrument;

    int source = zvbtdev::eut_source_manual;
    if (bridge_mode) {
        // The bridge needs the DUT's port, so the DUT gives it up first. All steps that talk to
        // the DUT, such as reading its address, therefore stand above this point, and
        // script_test_end reopens the link on every return below.
        dut.close();
        const std::string dut_port = zvbttool::to_multibyte(dut.port_name);
        std::string instrument_port;
        if (!dc_get_string(STRI_RF_VST_EXT_COM_PORT, instrument_port))
            return step_code::bad_input;
        // The setting names a path the bridge opens: only a serial port will do.
        if (!platform::is_serial_port_name(instrument_port)) {
            get_trace_printer()("[ERROR] MT8852 port is not COM :%s", instrument_port.c_str());
            return step_code::bad_input;
        }
        if (!bridge.open(dut_port, instrument_port)) {
            get_trace_printer()("[ERROR] Create UART bridge %s - %s Fail", dut_port.c_str(), instrument_port.c_str());
            return code_link;
        }
        source = zvbtdev::eut_source_rs232;
    }

    if (!can.select_script(source, script, eut_address))
        return code_script_instrument;
    int end_flag = 0;
    if (!can.check_errors(end_flag))
        return code_link;
    // The DUT's link is still closed in bridge mode, so the closing HCI call below cannot be made;
    // script_test_end restores the link instead.
    if (bridge_mode)
        return code_none;
    (void)can.disconnect();
    // Tested after the disconnect, so the connection is dropped whatever the flag says. The result
    // of the init_hci call that follows is ignored and does not alter the outcome.
    if (end_flag == 1)
        return code_link;
    (void)dut.init_hci(false);
    return code_none;
}

}  // namespace

mt8852_type::~mt8852_type() = default;

// Only the code and the name are copied; the member pointers stay private to this source file.
std::vector<mt8852_type::binding> mt8852_type::bindings()
{
    std::vector<binding> table;
    for (const mt8852_binding& row : mt8852_bindings)
        table.push_back({row.item, row.function});
    return table;
}

// The object goes along with the table because a pointer to a member function can only be called
// on an object.
void mt8852_type::register_items()
{
    bind_items(*this, mt8852_bindings);
}

errline_type mt8852_type::run_item(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    return run_shared(item, params, incoming);
}

// Both gates must pass: a type id of 2001 or 2002, and an object that really is a Can885x. The
// pointer is borrowed from rf and must not outlive it. Callers have to handle null, as read_reply
// does by returning no fields.
zvbtdev::Can885x* mt8852_type::instrument() const
{
    if (!rf || (rf->type_id() != 2001 && rf->type_id() != 2002))
        return nullptr;
    return dynamic_cast<zvbtdev::Can885x*>(rf.get());
}

// Asks instrument() and not rf alone, so an rf handle of another type counts as absent.
bool mt8852_type::has_handles() const { return instrument() != nullptr && dut && board; }

// Without an owner the writer is dropped silently.
void mt8852_type::set_ext_log_writer(std::uint32_t item, boost::function<column_list(int)> writer)
{
    if (owner != nullptr)
        owner->set_ext_log_writer(item, std::move(writer));
}

errline_type mt8852_type::item_mt885x_script_test(std::uint32_t item, const std::string& params,
                                                  const errline_type& incoming)
{
    get_trace_printer()("[site%d][INFO] MT885x script test", site);
    if (owner != nullptr)
        owner->declare_result_columns(script_test_columns);
    set_result_value("800000:ITEM NO", format_string("%d", static_cast<int>(item)));

    script_params p;
    // The parameters are read before the incoming result is looked at, so a test that arrives
    // failed still records them. The outcome is kept aside because an incoming failure takes
    // precedence over a bad parameter.
    const bool read = read_script_params(*this, params, p);
    if (incoming.failed)
        return incoming;
    if (!read)
        return errline_type(item, step_code::bad_input, std::string());

    const std::uint32_t start = platform::time_get_time();
    zvbtdev::Can885x* can = instrument();
    // This return and the one for a missing owner come before script_test_end exists, so neither
    // writes a time.
    if (can == nullptr)
        return errline_type(item, step_code::not_available, "get mt885x point");
    handle<bridge_uart> bridge = make_bridge_uart();
    if (owner == nullptr)
        return errline_type(item, step_code::bad_input, "get variable point");
    const bool bridge_mode = owner->uart_bridge_mode;

    int code = code_none;
    {
        // The inner block makes the destructor run before code is tested below. If run_script
        // returns 0 and the DUT's link then fails to reopen, code becomes 89 in time; without the
        // block the item would already have built its passing result.
        const script_test_end end(*this, bridge, bridge_mode, start, code);
        code = run_script(*this, *can, *bridge, bridge_mode, p);
    }
    if (code == code_none)
        return errline_type();
    return errline_type(item, code, std::string());
}

}  // namespace zvbttool::benchrun
