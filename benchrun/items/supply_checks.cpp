// The supply checks the test board measures: items 120, 50 and 57 and the
// routines behind them.

#include "benchrun/items/supply_checks.h"

#include <cmath>
#include <cstdlib>

#include "benchrun/core/tester.h"
#include "benchrun/instruments/links/station_link.h"
#include "benchrun/items/item_groups.h"
#include "benchrun/items/item_params.h"
#include "benchrun/items/item_template.h"
#include "benchrun/items/tester_item_frame.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

// Measures supplies through the test board and judges them against limits from the script. Two
// items hand an attempt routine to run_tries, and that routine leaves its status in the group's
// supply_check_code for the item to turn into a result. The SPP item instead sets the board mode
// once and runs its own loop with a local code. In all three, parameters are read inside
// open_test_item, which can end the item early. Columns and the message are written before the
// verdict, so a reading that misses its limit is still reported.
constexpr int supply_type_4v2 = 1;
constexpr std::uint16_t xmem_chip_status = 0xA4F5;
constexpr std::uint8_t adin_bit = 0x02;

// The kind_end row closes the table. The keys must match, character for character, those the item
// passes to set_result_value.
constexpr column_row batin_columns[] = {{kind_integer, "012000:ITEM NO"}, {kind_real, "012005:MIN"},
                                        {kind_integer, "012015:BAT"},     {kind_integer, "012010:ADAP_INPUT"},
                                        {kind_integer, "012099:TIME"},    {kind_end, ""}};
constexpr column_row pwrverify_columns[] = {
    {kind_integer, "005000:ITEM NO"}, {kind_real, "005005:LIMIT"},     {kind_real, "005010:SYSPOWER"},
    {kind_integer, "005015:SARLIMIT"}, {kind_integer, "005020:BATSAR"}, {kind_integer, "005025:CHKADIN"},
    {kind_integer, "005030:ADINRES"}, {kind_integer, "005099:TIME"},   {kind_end, ""}};
constexpr column_row spp_columns[] = {{kind_integer, "005700:ITEM NO"},
                                      {kind_real, "005705:SYSPWRLIMIT"},
                                      {kind_real, "005710:SYSPWRRET"},
                                      {kind_integer, "005799:TIME"},
                                      {kind_end, ""}};

// The chips that get BATLIMIT 200 and CHKADIN off when the script gives neither.
bool in_800e_range(std::uint32_t device_key)
{
    // The cast keeps the low 16 bits of the key, so 0x0001800E counts as 0x800E and is in range.
    // Both ends of the range are included.
    const auto rom_id = static_cast<std::uint16_t>(device_key);
    return rom_id >= 0x800E && rom_id <= 0x80FF;
}

// Without a DUT the key is 0, which lies outside the 0x800E range, so such a group takes the other
// defaults.
std::uint32_t key_of(const system_type& group) { return group.dut ? group.dut->device_key() : 0; }

// The subtraction is unsigned, so a 32-bit tick that wraps between the two readings still gives
// the right span: from 0xFFFFFFF0 to 0x10 is 32 ms.
int elapsed_since(std::uint32_t started) { return static_cast<int>(platform::time_get_time() - started); }

// One board command of an attempt: false traces the line and records 99.
bool board_step(system_type& group, bool done, const char* failure)
{
    // The command has already run when its result arrives here as an argument. Callers chain these
    // calls with ||, so the first false keeps the later commands from being sent.
    if (done)
        return true;
    get_trace_printer()("%s", failure);
    group.supply_check_code = code_board;
    return false;
}

}  // namespace

long long whole_units(double value, double scale)
{
    // Truncation goes toward zero, so 1.7999 V at scale 1000 is 1799.9 and gives 1799. The scaled
    // value must be finite and fit a long long, or the conversion is undefined.
    return static_cast<long long>(std::trunc(std::round(value * scale * 1e9) / 1e9));
}

bool reaches_millivolts(double volts, double limit)
{
    // Both sides lose their fraction of a millivolt: 1.7996 V reaches a limit of 1.7999 V because
    // both become 1799, while 1.7999 V misses 1.8 V, 1799 against 1800.
    return whole_units(volts, 1000.0) >= whole_units(limit, 1000.0);
}

bool measure_buck_supply(system_type& group, buck_supply_rec& rec)
{
    // Clears what an earlier attempt found, as the same rec is passed again on a retry; the limits
    // and read_flag are inputs and stay. The pass flags start at 1, so a command that fails midway
    // leaves the comparisons not yet made marked as passed. The return value is what tells that
    // case apart.
    rec.voltage = 0.0;
    rec.sar = 0;
    rec.voltage_pass = rec.sar_pass = 1;
    rec.flag_value = 0;
    rec.flag_pass = 1;
    group.supply_check_code = 0;
    // The chip range decides only whether this line is traced; the mode is set for every chip.
    if (in_800e_range(key_of(group)))
        get_trace_printer()("[site%d][INFO] set Wendmark voltage mode to CB_BUCK", group.site);
    if (!group.board || !group.board->SetVoltageMode(voltage_mode_buck)) {
        get_trace_printer()("[ERROR] Set voltage mode failed");
        group.supply_check_code = code_board;
        return false;
    }
    double volts = 0.0;
    if (!group.board->GetVoltage(volts)) {
        group.supply_check_code = code_board;
        return false;
    }
    rec.voltage = volts;
    // Compared as plain doubles, not in whole millivolts; a reading equal to the limit passes. A
    // miss does not end the measurement, so the SAR value is still read.
    if (volts < rec.voltage_limit)
        rec.voltage_pass = 0;
    // Tested after the board reading, so the voltage is recorded even without a DUT. The -1 is
    // turned into code 1 by item_sys_pwrverify.
    if (!group.dut) {
        group.supply_check_code = -1;
        return false;
    }
    std::uint16_t sar = 0;
    group.supply_check_code = zvbtdev::read_sar_checked(sar_channel_battery, sar, *group.dut);
    if (group.supply_check_code != 0)
        return false;
    rec.sar = sar;
    // An equal count passes, and a limit of 0 accepts every reading.
    if (sar < rec.sar_limit)
        rec.sar_pass = 0;
    if (rec.read_flag != 0) {
        byte_vector status;
        group.supply_check_code = group.dut->readXMem(xmem_chip_status, 1, status);
        if (group.supply_check_code != 0)
            return false;
        // An empty reply counts as a clear bit. A status of 0x06 has bit 0x02 set and gives value
        // and pass 1; 0x05 gives 0 for both.
        const bool set = !status.empty() && (status[0] & adin_bit) != 0;
        rec.flag_value = rec.flag_pass = set ? 1 : 0;
    }
    // True says that the commands worked, even when a pass flag is 0; the caller has to look at
    // the flags as well.
    return true;
}

bool check_batin_once(system_type& group, std::uint32_t delay_ms, double& adapter_volts, double min,
                      double& battery_volts)
{
    const auto trace = get_trace_printer();
    zvbtdev::test_board_type* board = group.board.get();
    // The null test must come first: the || chain stops there, before board is used. The adapter
    // is switched on before the 4V2 supply goes off, so this reading comes from the adapter alone.
    if (!board_step(group, board != nullptr && board->SetVoltageMode(voltage_mode_battery_in),
                    "[ERROR] send SetVoltageMode failed") ||
        !board_step(group, board->SetDUTAdpater(true), "[ERROR] send SetDUTAdpater failed") ||
        !board_step(group, board->PowerControl(supply_type_4v2, false), "[ERROR] send power control failed"))
        return false;
    double volts = 0.0;
    if (!board_step(group, board->GetVoltage(volts), "[ERROR] send GetVoltage failed"))
        return false;
    trace("[INFO] Limit:%.2f adap_ret:%.2f", min, volts);
    // Written only after a good reading, so an attempt that fails earlier leaves the caller's
    // previous value in place.
    adapter_volts = volts;
    // The reverse change-over, again with the new source on before the old one goes off, so the
    // sequence never commands both off at once.
    if (!board_step(group, board->PowerControl(supply_type_4v2, true), "[ERROR] send power control failed") ||
        !board_step(group, board->SetDUTAdpater(false), "[ERROR] send SetDUTAdpater failed"))
        return false;
    // The script's DELAY applies to the battery reading alone; the adapter reading above is taken
    // without a wait.
    platform::sleep_ms(delay_ms);
    volts = 0.0;
    if (!board_step(group, board->GetVoltage(volts), "[ERROR] send GetVoltage failed"))
        return false;
    battery_volts = volts;
    trace("[INFO] Limit:%.2f bat_ret:%.2f", min, volts);
    // Puts the adapter back on before the values are judged, so a missed limit also leaves it on.
    if (!board_step(group, board->SetDUTAdpater(true), "[ERROR] send SetDUTAdpater failed"))
        return false;
    // Set before the comparison, so false with status 0 means a voltage below min, and false with
    // 99 means a failed command.
    group.supply_check_code = 0;
    return reaches_millivolts(battery_volts, min) && reaches_millivolts(adapter_volts, min);
}

errline_type system_type::item_pmu_chk_batin_ic(std::uint32_t item, const std::string& params,
                                                const errline_type& incoming)
{
    item_params p(params);
    double min = 0.0;
    std::uint32_t retry = 0;
    std::uint32_t delay = 0;
    // The lambda's result depends on RETRY and DELAY alone. MIN is published when it is read, but
    // its absence does not make the lambda return false.
    if (auto early = open_test_item(*this, item_spec{"item_pmu_chk_batin_ic", batin_columns}, item, incoming, [&] {
            if (p.number("MIN", min))
                set_result_value("012005:MIN", format_string("%.02f", min));
            return p.decimal("RETRY", retry) && p.decimal("DELAY", delay);
        }))
        return *early;

    const std::uint32_t started = platform::time_get_time();
    double adapter = 0.0;
    double battery = 0.0;
    const bool passed = run_tries(owner, retry, [&] { return check_batin_once(*this, delay, adapter, min, battery); });
    const int elapsed = elapsed_since(started);
    set_result_value("012099:TIME", format_string("%d", elapsed));
    // The columns carry 1 or 0 for each source, judged by the same millivolt rule as the attempt;
    // the voltages themselves appear only in the message.
    set_result_value("012015:BAT", format_string("%d", reaches_millivolts(battery, min) ? 1 : 0));
    set_result_value("012010:ADAP_INPUT", format_string("%d", reaches_millivolts(adapter, min) ? 1 : 0));
    output_msg(format_string("'min:%.2f, bat:%.2fV, adp:%.2fV' ", min, battery, adapter) +
               format_string("'time:%d msec'", elapsed));
    if (passed)
        return errline_type();
    return errline_type(item, supply_check_code, std::string());
}

errline_type system_type::item_sys_pwrverify(std::uint32_t item, const std::string& params,
                                             const errline_type& incoming)
{
    item_params p(params);
    std::uint32_t retry = 0;
    double limit = 0.0;
    std::uint32_t algorithm = 0;
    std::uint32_t sar_limit = 0;
    bool check_adin = false;
    const auto read_params = [&] {
        if (!p.decimal("RETRY", retry) || !p.number("LIMIT", limit) || !p.decimal("ALGORITHM", algorithm))
            return false;
        // Absent: the chips of 0x800E to 0x80FF take 200 and no status bit.
        const bool default_range = in_800e_range(key_of(*this));
        // Defaults are set first and replaced only by a parameter that is present; one that is
        // present but unreadable fails the read. For key 0x8010 with BATLIMIT 150 and no CHKADIN,
        // the result is 150 with the status bit off.
        sar_limit = default_range ? 200 : 0;
        check_adin = !default_range;
        if ((p.has("BATLIMIT") && !p.decimal("BATLIMIT", sar_limit)) || (p.has("CHKADIN") && !p.flag("CHKADIN", check_adin)))
            return false;
        set_result_value("005005:LIMIT", format_string("%.4f", limit));
        set_result_value("005015:SARLIMIT", format_string("%d", static_cast<int>(sar_limit)));
        set_result_value("005025:CHKADIN", format_string("%d", check_adin ? 1 : 0));
        return true;
    };
    if (auto early = open_test_item(*this, item_spec{"item_sys_pwrverify", pwrverify_columns}, item, incoming, read_params))
        return *early;

    buck_supply_rec rec;
    rec.voltage_limit = limit;
    rec.sar_limit = static_cast<std::uint16_t>(sar_limit);
    rec.read_flag = check_adin ? 1 : 0;
    const std::uint32_t started = platform::time_get_time();
    const bool measured = run_tries(owner, retry, [&] { return measure_buck_supply(*this, rec); });
    const int elapsed = elapsed_since(started);
    set_result_value("005010:SYSPOWER", format_string("%.4f", rec.voltage));
    set_result_value("005020:BATSAR", format_string("%d", static_cast<int>(rec.sar)));
    set_result_value("005030:ADINRES", format_string("%d", static_cast<int>(rec.flag_value)));
    set_result_value("005099:TIME", format_string("%d", elapsed));
    output_msg(format_string("'system pwr:%.2f, sar:%d, adin:%d, time:%d msec'", rec.voltage,
                             static_cast<int>(rec.sar), static_cast<int>(rec.flag_value), elapsed));
    // Both parts are needed: measured covers the commands, the three flags cover the comparisons.
    if (measured && rec.voltage_pass && rec.sar_pass && rec.flag_pass)
        return errline_type();
    // Only 99 and -1 reach the result, as 99 and 1; any other status is reported as code 0. A low
    // voltage with a low SAR count gives code 0 and the reasons ":20:21".
    const int code = supply_check_code == code_board || supply_check_code == -1 ? std::abs(supply_check_code) : 0;
    std::string reasons;
    if (!rec.voltage_pass)
        reasons += ":20";
    if (!rec.sar_pass)
        reasons += ":21";
    if (!rec.flag_pass)
        reasons += ":22";
    owner->error_detail += reasons;
    return errline_type(item, code, reasons);
}

errline_type system_type::item_sys_pwrverify_spp(std::uint32_t item, const std::string& params,
                                                 const errline_type& incoming)
{
    item_params p(params);
    double target = 0.0;
    std::uint32_t retry = 0;
    if (auto early = open_test_item(*this, item_spec{"system power verify for SPP", spp_columns}, item, incoming, [&] {
            if (p.number("SYSPWR", target))
                set_result_value("005705:SYSPWRLIMIT", format_string("%.4f", target));
            return p.decimal("RETRY", retry);
        }))
        return *early;

    const auto trace = get_trace_printer();
    double measured = 0.0;
    const std::uint32_t started = platform::time_get_time();
    trace("[INFO] set CB_18V_LDO mode");
    // The mode is set once, ahead of the loop, and a failure here returns before the measured
    // value and time are published.
    if (!board || !board->SetVoltageMode(voltage_mode_ldo18))
        return errline_type(item, code_board, "GU switch voltage mode");
    bool passed = false;
    int code = 0;
    // RETRY counts the extra readings, so 2 allows up to three. The 64-bit counter lets the loop
    // end even for a RETRY of 0xFFFFFFFF, where a 32-bit one would wrap to 0 and stay within the
    // bound.
    for (std::uint64_t attempt = 0; attempt <= retry; ++attempt) {
        // The first reading is taken without asking may_retry, which is consulted only before a
        // repeat.
        if (attempt > 0 && !may_retry(owner))
            break;
        // A failed command ends the loop at once with 99; only a reading below the target is
        // repeated.
        if (!board->GetVoltage(measured)) {
            trace("[ERROR] GetVoltage command failed");
            code = code_board;
            break;
        }
        trace("[INFO] System power (SPP) :%f V, target:%f V", measured, target);
        if (measured >= target) {
            passed = true;
            break;
        }
    }
    const int elapsed = elapsed_since(started);
    set_result_value("005710:SYSPWRRET", format_string("%.4f", measured));
    set_result_value("005799:TIME", format_string("%d", elapsed));
    output_msg(format_string("'syspwr:%.2fV, time:%d msec'", measured, elapsed));
    if (passed)
        return errline_type();
    // The code is still 0 when the readings stayed below the target or may_retry refused another
    // one.
    return errline_type(item, code, std::string());
}

}  // namespace zvbttool::benchrun
