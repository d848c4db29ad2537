// The fixed steps that bring a DUT up at the start of a run and take it down
// at the end: the site's devices handed to the calibration context, power-on
// through the test board, the link, the chip check, the system supply, the
// PMU 1.8 V mode and power-off.

#include "benchrun/items/power_steps.h"

#include <algorithm>
#include <iterator>

#include "benchrun/core/chip_power_table.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/tester.h"
#include "benchrun/items/step_trace.h"
#include "zvbttool/base/contains.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/clock.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/zvdap/properties_info.h"
#include "zvbttool/zvdap/zvdap_type.h"

namespace zvbttool::benchrun {

namespace {

// These get the adapter switched on before the test mode is set, as well as at the usual place
// after power-on.
constexpr std::uint32_t adapter_first_chips[] = {0x01618010, 0x01908010, 0x02108011, 0x01D19001, 0x03019002,
                                                 0x02118016, 0x07C0A01C, 0x07C0A01E, 0x08B0A01E};
// Bit 30 is left off at the end of power-on for these.
constexpr std::uint32_t no_bit30_chips[] = {0x01D19001, 0x03019002};
// They wait 600 ms instead of 200 before each attach attempt.
constexpr std::uint32_t slow_attach_chips[] = {0x06508A06, 0x03508A06, 0x07108A1D, 0x07D0A01D,
                                               0x08808A24, 0x08A1A01F, 0x08A1A021};
// For these an opened link is enough to count as attached, without an answer to the reset.
constexpr std::uint32_t open_only_chips[] = {0x07C0A01C, 0x07C0A01E, 0x08B0A01E};
// Used for two separate steps of extitem_connect, the baud rate change and the RF LDO script; a
// key added here gets both.
constexpr std::uint32_t eflash_link_chips[] = {0x0771A019, 0x07C0A01C, 0x07C0A01E, 0x08B0A01E};

// Its first interface-select call always switches the select off.
constexpr std::uint32_t interface_off_first_key = 0x03019002;

// Handed to vodx_load_script in this order. The writes to 0x8600 build up step by step with waits
// in between, so lines must not be merged or moved.
constexpr const char* rf_ldo_lines[] = {
    ">cmd mwrr 0x8400 0x0600",
    ">cmd mwrr 0x8200 0x7f55",
    ">cmd mwrr 0x8600 0x0000",
    "#Wait 100",
    ">cmd mwrr 0x8600 0x3040",
    ">cmd mwrr 0x8600 0x3140",
    ">cmd mwrr 0x8600 0x3240",
    ">cmd mwrr 0x8600 0x3340",
    ">cmd mwrr 0x8600 0x3440",
    ">cmd mwrr 0x8600 0x3540",
    "#Wait 0.03",
    ">cmd mwrr 0x8600 0x3550",
    "#Wait 0.03",
    ">cmd mwrr 0x8600 0x3558",
    "#Wait 0.03",
};

// The steps below return these codes with item number 0, unlike the test items, which pass their
// own number.
constexpr int power_failure_code = 99;
constexpr int connect_failure_code = 1;
constexpr int check_ic_failure_code = 8;
constexpr int pmu_failure_code = 9;
constexpr int dc_failure_code = 97;
constexpr std::uint32_t default_settle_ms = 500;
constexpr std::uint32_t longest_settle_ms = 60000;
constexpr std::uint8_t pmu_mode_register = 5;

// Adds the DUT's own answers to the table lookup when a DUT exists; without one the lookup works
// from the device key and default answers.
chip_power_row power_row(tester& owner)
{
    dutbase_answers answers;
    if (owner.instruments.dut) {
        answers.has_dut = true;
        answers.power_mode = static_cast<std::uint32_t>(owner.instruments.dut->power_mode_type());
        answers.pre_write_type = static_cast<std::uint32_t>(owner.instruments.dut->pre_write_e2p_type());
    }
    return chip_power_of(owner.settings.device_key, answers);
}

// The link opens and HCI_Reset answers status 0.
bool dut_answers(zvbtdev::dutbase_type& dut)
{
    return dut.open() && dut.sendReset(reset_timeout_ms) == 0;
}

// The settle time the flash-write item recorded: a whole decimal number of
// 1 to 60000 ms, else 500 ms.
std::uint32_t flash_settle_ms(const std::string& text)
{
    // At most nine digits are let through, so std::stoul cannot overflow: 999999999 still fits 32
    // bits. Signs, blanks and units fall back to 500.
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return default_settle_ms;
    const std::uint32_t value = static_cast<std::uint32_t>(std::stoul(text));
    // Out-of-range values are replaced, not clamped: 750 stays 750, while 0 and 60001 both give
    // 500.
    return value == 0 || value > longest_settle_ms ? default_settle_ms : value;
}

}  // namespace

// The vector is built on the first call and shared by reference afterwards.
const std::vector<std::string>& rf_ldo_script()
{
    static const std::vector<std::string> lines(std::begin(rf_ldo_lines), std::end(rf_ldo_lines));
    return lines;
}

// Selector 0 is yes for every chip, 2 depends on the chip's table row, and any other value is no.
bool get_chip_power_property(std::uint32_t selector, std::uint32_t device_key)
{
    switch (selector) {
    case 0:
        return true;
    case 2:
        return chip_power_of(device_key, {}).interface_flag != 0;
    default:
        return false;
    }
}

// Looks up the supply number PowerControl expects. It uses the key alone, so power-on and
// power-off address the same supply whether or not a DUT object exists.
void get_chip_system_power(std::uint32_t device_key, std::uint32_t& type)
{
    type = chip_power_of(device_key, {}).system_power;
}

// Takes things down in the reverse sense of power-on: link, bit 30, adapter, then the supplies.
// The first failing board call after bit 30 ends it, and the later ones are not made. Without a
// board it counts as success.
bool reset_dut_connection(tester& owner)
{
    // The link is closed while the DUT still has power, before the board cuts it off.
    if (owner.instruments.dut && owner.instruments.dut->is_open())
        owner.instruments.dut->close();
    zvbtdev::test_board_type* board = owner.instruments.board.get();
    if (board == nullptr)
        return true;
    (void)board->SetControlBit30(false);
    if (!board->SetDUTAdpater(false))
        return false;
    platform::sleep_ms(100);
    if (!board->PowerOnCB(false, true))
        return false;
    std::uint32_t type = 0;
    get_chip_system_power(owner.settings.device_key, type);
    return board->PowerControl(static_cast<int>(type), false);
}

// Starts from a powered-down board and brings it up in a fixed order: test mode, interface select,
// supply, PowerOnCB, interface select again, adapter, bit 30. The first failing call returns false
// and leaves the board at that point. A full pass sleeps delay_ms plus 1100 ms, besides the waits
// of the reset.
bool set_board_adapter_mode(int type, tester& owner, std::uint32_t delay_ms)
{
    const auto trace = get_trace_printer();
    zvbtdev::test_board_type* board = owner.instruments.board.get();
    if (board == nullptr)
        return false;
    const std::uint32_t key = owner.settings.device_key;
    int mode = 0;
    switch (type) {
    case 1:
        mode = 0;
        break;
    case 0:
        // Code type 2 gives test mode 4, code type 1 gives mode 1, and anything else gives mode 2.
        mode = owner.settings.code_type == 2 ? 4 : owner.settings.code_type == 1 ? 1 : 2;
        break;
    case 2:
        mode = 3;
        break;
    default:
        return false;
    }
    // Worked out here but applied last, since the reset below switches bit 30 off.
    const bool bit30 = !contains(no_bit30_chips, key) && type != 2;
    const bool interface = get_chip_power_property(owner.settings.io_voltage, key);
    (void)reset_dut_connection(owner);
    // Falls between power-down and power-up, so a longer delay keeps the DUT unpowered longer;
    // extitem_power_on passes 0 and extitem_power_on_vodx the recorded settle time.
    platform::sleep_ms(delay_ms);
    if (contains(adapter_first_chips, key) && !board->SetDUTAdpater(true)) {
        trace("GU SetDUTAdpater ON ERROR");
        return false;
    }
    if (!board->SetTestMode(mode)) {
        trace("ERROR GU SetTestMode");
        return false;
    }
    // Runs before the supply is on. For the one special key it selects 0 whatever the setting; the
    // second call, after PowerOnCB, applies the real value.
    if (!board->SetInterface(interface && key != interface_off_first_key ? 1 : 0))
        return false;
    std::uint32_t supply = 0;
    get_chip_system_power(key, supply);
    if (!board->PowerControl(static_cast<int>(supply), true))
        return false;
    if (!board->PowerOnCB(true, false))
        return false;
    if (!board->SetInterface(interface ? 1 : 0))
        return false;
    platform::sleep_ms(100);
    // Repeated for the chips that already had the adapter switched on early.
    if (!board->SetDUTAdpater(true)) {
        trace("test board set adapter on ERROR");
        return false;
    }
    platform::sleep_ms(500);
    // Set 500 ms after the adapter goes on, with another 500 ms before the caller may use the DUT.
    if (bit30 && !board->SetControlBit30(true))
        return false;
    platform::sleep_ms(500);
    return true;
}

// Bits 17 to 19 of the device key choose the attach method: 0x07C0A01C gives 0, while a key with
// just bit 17 of the three set gives 1. Other values fail at once without waiting.
bool wait_usb_attach(tester& owner)
{
    const auto trace = get_trace_printer();
    zvbtdev::dutbase_type* dut = owner.instruments.dut.get();
    if (dut == nullptr)
        return false;
    const std::uint32_t key = owner.settings.device_key;
    switch ((key >> 17) & 7) {
    case 0:
        for (int attempt = 0; attempt < 2; ++attempt) {
            trace("ATTACH %d", attempt);
            // The wait precedes each attempt, so a DUT that never answers costs 400 ms of sleep,
            // or 1200 ms for the slow chips, plus the time of the calls.
            platform::sleep_ms(contains(slow_attach_chips, key) ? 600 : 200);
            // If the open fails, control falls through to dut_answers, which tries to open again
            // and then needs the reset answered.
            if (contains(open_only_chips, key) && dut->open())
                return true;
            if (dut_answers(*dut))
                return true;
        }
        return false;
    case 1: {
        const std::uint64_t began = tick_ms64();
        // Up to three attempts with 2000 ms before each, so at least 6 s pass before this gives
        // up.
        for (int attempt = 0; attempt < 3; ++attempt) {
            platform::sleep_ms(2000);
            if (dut_answers(*dut)) {
                trace("Attached USB and %d ms", static_cast<int>(tick_ms64() - began));
                return true;
            }
        }
        return false;
    }
    default:
        return false;
    }
}

// Opens a separate client on the DUT's own port at 115200 and has it switch the chip to the rate
// stored in the DUT object. Chips outside the list need nothing and count as success.
bool prechange_baud_rate(tester& owner)
{
    if (!contains(eflash_link_chips, owner.settings.device_key))
        return true;
    std::uint32_t device_id = 0;
    // A missing device id and the value 0xFFFFFFFF are both refused before a client is made.
    if (!dc_get_size(DEVICE_ID, device_id) || device_id == 0xFFFFFFFF)
        return false;
    zvbtdev::dutbase_type* dut = owner.instruments.dut.get();
    if (dut == nullptr)
        return false;
    auto properties = zvbtdev::zvbt_zvdap::properties_info::create();
    if (!properties->set("PORT", dut->port_name) || !properties->set("BAUDRATE", std::uint32_t{115200}))
        return false;
    auto client = make_dut_device(device_id, properties);
    if (!client)
        return false;
    return client->change_baudrate(dut->baud, false, 1000);
}

// Applies the script without looking at the chip; turn_on_rf_pa_ldo adds the chip test in front. A
// missing DUT is traced and reported like a failed script.
bool load_rf_ldo_script(tester& owner)
{
    zvbtdev::dutbase_type* dut = owner.instruments.dut.get();
    if (dut != nullptr && zvbtdev::dutbase_type::vodx_load_script(rf_ldo_script(), *dut))
        return true;
    get_trace_printer()("[ERROR] Turn RF LDO and PA LDO script");
    return false;
}

bool turn_on_rf_pa_ldo(tester& owner)
{
    if (!contains(eflash_link_chips, owner.settings.device_key))
        return true;
    return load_rf_ldo_script(owner);
}

// ---------------------------------------------------------------- the steps

errline_type tester::extitem_init(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    (void)item, (void)params;
    trace_step(site, "extitem_init", 10);
    // The steps share this rule: an earlier failure is passed on untouched, so the first error
    // stays the reported one. extitem_power_off is the exception.
    if (incoming.failed)
        return incoming;
    // Comes from the same instruments the later steps use; calibration has to get them before it
    // can work on the site's devices.
    calibration.set_devices(instruments.dut, instruments.board, instruments.rf);
    return incoming;
}

errline_type tester::extitem_power_on(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    (void)item, (void)params;
    trace_step(site, "extitem_power_on", 10100);
    if (incoming.failed)
        return incoming;
    // Either of items 20 and 15 in the script selects type 1, which means test mode 0; without
    // them the mode follows the code type.
    const bool boot_items = script.items.count(20) != 0 || script.items.count(15) != 0;
    if (!set_board_adapter_mode(boot_items ? 1 : 0, *this, 0))
        return errline_type(0, power_failure_code, "power on DUT");
    return incoming;
}

errline_type tester::extitem_power_on_vodx(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    (void)item, (void)params;
    trace_step(site, "extitem_power_on_vodx", 39030);
    if (incoming.failed)
        return incoming;
    // Text that is not a usable number, including an empty one, gives the 500 ms default.
    const std::uint32_t settle = flash_settle_ms(get_result_value("XXXXXX_FLASH_DELAH_TIME", kind_text));
    if (!set_board_adapter_mode(0, *this, settle))
        return errline_type(0, power_failure_code, "power on DUT");
    return incoming;
}

errline_type tester::extitem_connect(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    (void)item, (void)params;
    trace_step(site, "extitem_connect", 39050);
    if (incoming.failed)
        return incoming;
    // The order matters: the chip's baud rate is changed before wait_usb_attach opens the link,
    // and the LDO script comes last because it talks to the DUT over that link.
    if (!prechange_baud_rate(*this))
        return errline_type(0, connect_failure_code, "PreChange Baud Rate Fail");
    if (!wait_usb_attach(*this))
        return errline_type(0, connect_failure_code, "connect DUT");
    if (!turn_on_rf_pa_ldo(*this))
        return errline_type(0, connect_failure_code, "Turn On the RF LDO and PA LDO Fail");
    return incoming;
}

errline_type tester::extitem_dutalive(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    (void)item, (void)params;
    // This step just leaves a trace and sends the DUT nothing.
    trace_step(site, "extitem_dutalive", 39100);
    return incoming;
}

errline_type tester::extitem_checkIC(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    (void)item, (void)params;
    trace_step(site, "extitem_checkIC", 39200);
    if (incoming.failed)
        return incoming;
    // A missing DUT and a failed check give the same error, so the message alone does not tell
    // them apart.
    if (!instruments.dut || !instruments.dut->check_ic())
        return errline_type(0, check_ic_failure_code, "check IC");
    return incoming;
}

errline_type tester::extitem_chk_system_power(std::uint32_t item, const std::string& params,
                                              const errline_type& incoming)
{
    (void)item, (void)params;
    trace_step(site, "extitem_chk_system_power", 1499200);
    if (incoming.failed)
        return incoming;
    if (!instruments.board)
        return errline_type(0, dc_failure_code, "get instrument porint");
    std::uint32_t type = 0;
    get_chip_system_power(settings.device_key, type);
    // The step switches the chip's supply on, with the same call as in set_board_adapter_mode; no
    // voltage is measured here.
    if (!instruments.board->PowerControl(static_cast<int>(type), true))
        return errline_type(0, power_failure_code, std::string());
    return incoming;
}

errline_type tester::extitem_set_power_mode(std::uint32_t item, const std::string& params,
                                            const errline_type& incoming)
{
    (void)item, (void)params;
    trace_step(site, "extitem_set_power_mode", 1499300);
    if (incoming.failed)
        return incoming;
    if (!instruments.dut)
        return errline_type(0, dc_failure_code, "get DUT point");
    std::uint16_t value = 0;
    // Mode 0 writes nothing, mode 1 writes 4 and mode 2 writes 7 to register 5; other modes fail
    // before the register is touched.
    switch (power_row(*this).power_mode) {
    case 0:
        return incoming;
    case 1:
        get_trace_printer()("[INFO] KW6105 series set %s mode", "LDO_1V8");
        value = 4;
        break;
    case 2:
        get_trace_printer()("[INFO] KW6105 series set %s mode", "BUCK_1V8");
        value = 7;
        break;
    default:
        return errline_type(0, dc_failure_code, "Undefined Power Mode");
    }
    // pmu_spiWrite reports success as 0, unlike the board calls, which return true.
    if (instruments.dut->pmu_spiWrite(pmu_mode_register, value) != 0)
        return errline_type(0, pmu_failure_code, std::string());
    return incoming;
}

errline_type tester::extitem_power_off(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    (void)item, (void)params;
    get_trace_printer()("[site%d][INFO] extitem_power_off", site);
    // Runs even when incoming has failed, so a bad DUT is powered down too. On success the earlier
    // error is handed back; a failed power-off replaces it.
    if (!reset_dut_connection(*this))
        return errline_type(0, power_failure_code, "power off DUT");
    return incoming;
}

}  // namespace zvbttool::benchrun
