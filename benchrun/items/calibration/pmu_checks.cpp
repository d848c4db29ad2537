// The PMU checks.

#include "benchrun/items/calibration/pmu_checks.h"

#include "benchrun/instruments/links/station_link.h"
#include "benchrun/items/calibration/last_error.h"
#include "benchrun/items/calibration/pmu_register_trims.h"
#include "benchrun/items/item_codes.h"
#include "benchrun/items/supply_checks.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

// Measures the DUT's supply outputs through the test board and hands back means, millivolts or
// pass flags. The two buck checks bring supply and receiver into a known state, wait, and average
// several readings through one shared helper; the other two checks take single readings. Step
// order matters in the buck checks, because each point is measured in the supply and receiver
// state that the steps before it left. Faults go to the context's last_error through fail_with,
// whose result serves as the check's own return value.
constexpr int category_read = 11;
constexpr int code_no_link = -2;
constexpr int code_sar = -1;
constexpr int supply_high = 1;   // 4.2 V
constexpr int supply_low = 2;    // 3.0 V
constexpr int buck_channel = 1;
constexpr int ldo_channel = 2;
constexpr int boost_channel = 3;
constexpr std::uint8_t receive_mode = 3;
constexpr std::uint8_t receive_off = 0;
constexpr int receive_channel = 39;
constexpr std::uint32_t settle_ms = 100;
constexpr std::uint32_t reopen_ms = 2500;
constexpr std::uint8_t pmu_buck_register = 0x01;

// The mean of count readings, each traced with its own label (indexed: the
// reading's number before its value).
bool mean_of(calibration_context& ctx, int count, const char* each, double& mean, bool indexed = false)
{
    // count must be at least 1, because the sum is divided by it; the counts used here come from
    // buck_check_readings. A failed reading ends the run at once and leaves mean as it was.
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        double volts = 0.0;
        if (!ctx.board->GetVoltage(volts)) {
            get_trace_printer()("GetVoltage Failed!");
            return fail_with(ctx, code_board);
        }
        // The label must fit this choice: an indexed one takes an int and then a double, the
        // others take the double alone.
        if (indexed)
            get_trace_printer()(each, i, volts);
        else
            get_trace_printer()(each, volts);
        sum += volts;
    }
    mean = sum / count;
    return true;
}

// out is written only after every reading has succeeded, so a failed point keeps the value the
// caller set.
bool measure_point(calibration_context& ctx, int count, const char* each, const char* average, double& out)
{
    double mean = 0.0;
    if (!mean_of(ctx, count, each, mean))
        return false;
    get_trace_printer()(average, mean);
    out = mean;
    return true;
}

bool receive(calibration_context& ctx, std::uint8_t mode)
{
    const int status = ctx.dut->rf_test(mode, receive_channel, 0, 0);
    return status == 0 || fail_with(ctx, status);
}

bool supply(calibration_context& ctx, int type)
{
    if (ctx.board->PowerControl(type, true))
        return true;
    get_trace_printer()("PowerControl set 4.2v Failed!");
    return fail_with(ctx, code_board);
}

}  // namespace

int buck_check_readings(int n) { return n < 1 ? 1 : n; }

// The points run in the order HV_LL, HV_HL, LV_HL, LV_LL, so only the supply or the receiver
// changes between neighbours. Mode 0 takes the first two, mode 1 the middle two and mode 2 all
// four. A mode above 2 fails with code 0 before any board command.
bool buck_check(calibration_context& ctx, unsigned mode, int n, buck_check_result& out)
{
    get_trace_printer()("[INFO] #### buck check function trigger ####");
    clear_last_error(ctx);
    if (mode > buck_check_both)
        return fail_with(ctx, 0);
    const int count = buck_check_readings(n);
    const bool load = mode == buck_check_load || mode == buck_check_both;
    const bool line = mode == buck_check_line || mode == buck_check_both;
    if (!supply(ctx, supply_high))
        return false;
    if (!ctx.board->SetDUTAdpater(false)) {
        get_trace_printer()("SetDUTAdpater Turn Off  Failed!");
        return fail_with(ctx, code_board);
    }
    platform::sleep_ms(settle_ms);
    if (!ctx.board->SetVoltageMode(buck_channel)) {
        get_trace_printer()("[ERROR] Set voltage SARDET_BUCK mode Failed!");
        return fail_with(ctx, code_board);
    }
    if (load && !measure_point(ctx, count, "[INFO] HV_LL:%.4f", "[INFO] HV_LL_AVG:%.4f", out.hv_ll))
        return false;
    if (!receive(ctx, receive_mode))
        return false;
    platform::sleep_ms(settle_ms);
    if (!measure_point(ctx, count, "[INFO] HV_HL:%.4f", "[INFO] HV_HL_AVG:%.4f", out.hv_hl))
        return false;
    if (line) {
        if (!supply(ctx, supply_low))
            return false;
        platform::sleep_ms(settle_ms);
        if (!measure_point(ctx, count, "[INFO] LV_HL:%.4f", "[INFO] LV_HL_AVG:%.4f", out.lv_hl))
            return false;
    }
    if (!receive(ctx, receive_off))
        return false;
    // This point needs the receiver off but the 3.0 V supply still on, so it has to come before
    // the supply is switched back below.
    if (mode == buck_check_both) {
        platform::sleep_ms(settle_ms);
        if (!measure_point(ctx, count, "[INFO] LV_LL:%.4f", "[INFO] LV_LL_AVG:%.4f", out.lv_ll))
            return false;
    }
    // Mode 0 never left the 4.2 V supply, so only the two modes that measure line change switch
    // back.
    if (line && !ctx.board->PowerControl(supply_high, true))
        return fail_with(ctx, code_board);
    if (!ctx.board->SetDUTAdpater(true))
        return fail_with(ctx, code_board);
    // The link is closed and opened afresh once supply and adapter are back. Both the result of
    // open() and the link state after the 2.5 s wait must be good, otherwise the check fails with
    // code_no_link.
    ctx.dut->close();
    platform::sleep_ms(settle_ms);
    const bool opened = ctx.dut->open();
    platform::sleep_ms(reopen_ms);
    if (!opened || !ctx.dut->is_open())
        return fail_with(ctx, code_no_link);
    get_trace_printer()("[INFO] reconnect DUT");
    return true;
}

// Puts the stored trim byte into the buck register by hand, between the start and finish
// operations of pmu_trim, then averages the output on the high and the low supply.
bool buck_check_kw6105(calibration_context& ctx, int n, int& high_mv, int& low_mv)
{
    get_trace_printer()("[INFO] #### buckcheck kw6105 function trigger ####");
    clear_last_error(ctx);
    zvbtdev::dutbase_type& dut = *ctx.dut;
    if (pmu_sensor_rom(dut.rom_id()) && !shutdownsensor(ctx))
        return false;
    if (!ctx.board->SetVoltageMode(buck_channel))
        return fail_with(ctx, code_board);
    // high_type is used only to restore the supply at the end. For the first mean, the start
    // operation of pmu_trim selects the supply through pmuPwrCtr_hid: type 4 for a special device
    // and 2 otherwise, the same values as here. That function leaves the supply alone for ROM ids
    // outside the sensor range and for its battery keys.
    const bool special = is_special_device_id(dut.device_key());
    const int high_type = special ? 4 : 2;
    const int low_type = special ? 5 : 3;

    // The buck trim is expected to be exactly one byte; any other length fails with code 0, before
    // the address is looked at.
    const zvbtdev::item_location at = dut.eeprom_item_location(6008);
    if (at.length != 1)
        return fail_with(ctx, 0);
    if (!at.has_address())
        return fail_with(ctx, code_eeprom, category_read);
    byte_vector stored;
    int status = dut.readEEPROM(static_cast<std::uint16_t>(at.address), 1, stored, eeprom_timeout_ms);
    if (status != 0 || stored.size() != 1)
        return fail_with(ctx, code_eeprom, category_read);

    std::uint8_t value = 0;
    std::uint16_t eep = 0;
    status = pmu_trim(ctx, pmu_op_start, pmu_buck_pwm, 0, value, eep);
    if (status != 0)
        return fail_with(ctx, status);
    // Step 0 writes the present field back and so proves that the register can be read and
    // written. The value and eep it returns are not used, since the stored byte sets the field
    // below.
    status = pmu_trim(ctx, pmu_op_adj, pmu_buck_pwm, 0, value, eep);
    if (status != 0 && status != pmu_clamped_high && status != pmu_clamped_low)
        return fail_with(ctx, status);
    std::uint16_t reg = 0;
    status = dut.pmu_spiRead(pmu_buck_register, reg);
    if (status != 0)
        return fail_with(ctx, status);
    // Only the low five bits come from the EEPROM. With reg 0x1234 and a stored 0xEB, 0x1220 |
    // 0x0B gives 0x122B.
    status = dut.pmu_spiWrite(pmu_buck_register, static_cast<std::uint16_t>((reg & 0xFFE0) | (stored[0] & 0x1F)));
    if (status != 0)
        return fail_with(ctx, status);
    platform::sleep_ms(settle_ms);

    const int count = buck_check_readings(n);
    double mean = 0.0;
    if (!mean_of(ctx, count, "[INFO] HV_load[%d]: %.4f", mean, true))
        return false;
    // The cast cuts off the fraction: a mean of 1.7996 V gives 1799 mV, not 1800.
    high_mv = static_cast<int>(mean * 1000.0);
    get_trace_printer()("[INFO] HV_Line_AVG: %d mV", high_mv);
    if (!ctx.board->PowerControl(low_type, true))
        return fail_with(ctx, code_board);
    platform::sleep_ms(settle_ms);
    if (!mean_of(ctx, count, "[INFO] LV_load[%d] : %.4f", mean, true))
        return false;
    low_mv = static_cast<int>(mean * 1000.0);
    get_trace_printer()("[INFO] LV_Line_AVG : %d mV", low_mv);

    // Finish switches off the receiver that start switched on, so it must follow the last reading
    // under load.
    status = pmu_trim(ctx, pmu_op_finish, pmu_buck_pwm, 0, value, eep);
    if (status != 0)
        return fail_with(ctx, status);
    if (!ctx.board->PowerControl(high_type, true)) {
        get_trace_printer()("PowerControl set HV Failed!");
        return fail_with(ctx, code_board);
    }
    return true;
}

// Readings and flags are reset first, so after a failure the items not yet reached still show 0
// and a flag of 1. The flags therefore mean something only when the call returns true. A reading
// equal to its limit keeps its flag at 1.
bool power_output_check(calibration_context& ctx, power_output_record& record)
{
    record.boost = 0.0;
    record.syspwr = 0.0;
    record.battery = 0;
    record.boost_flag = 1;
    record.syspwr_flag = 1;
    record.battery_flag = 1;
    clear_last_error(ctx);

    get_trace_printer()("[INFO] set CB_Boost mode");
    if (!ctx.board->SetVoltageMode(boost_channel)) {
        get_trace_printer()("[ERROR] set CB_Boost mode failed!");
        return fail_with(ctx, 0);
    }
    if (!ctx.board->GetVoltage(record.boost)) {
        get_trace_printer()("[ERROR] GetVoltage command failed");
        return fail_with(ctx, code_board);
    }
    if (record.boost < record.boost_limit)
        record.boost_flag = 0;
    get_trace_printer()("[INFO] boost:%f target:%f", record.boost, record.boost_limit);

    get_trace_printer()("[INFO] set CB_18V_LDO mode");
    if (!ctx.board->SetVoltageMode(ldo_channel)) {
        get_trace_printer()("[ERROR] set CB_18V_LDO mode failed!");
        return fail_with(ctx, 0);
    }
    if (!ctx.board->GetVoltage(record.syspwr)) {
        get_trace_printer()("[ERROR] GetVoltage command failed");
        return fail_with(ctx, code_board);
    }
    if (record.syspwr < record.syspwr_limit)
        record.syspwr_flag = 0;
    get_trace_printer()("[INFO] syspwr:%f target:%f", record.syspwr, record.syspwr_limit);

    std::uint16_t sar = 0;
    if (zvbtdev::read_sar_checked(sar_channel_battery, sar, *ctx.dut) != 0) {
        get_trace_printer()("[ERROR] readSar command failed");
        return fail_with(ctx, code_sar);
    }
    record.battery = sar;
    if (record.battery < record.battery_limit)
        record.battery_flag = 0;
    get_trace_printer()("[INFO] battery:%d target:%d", static_cast<int>(record.battery),
                        static_cast<int>(record.battery_limit));
    return true;
}

bool read_buck_1v8(calibration_context& ctx, double& volts)
{
    // The output is cleared first, so the caller sees 0 after a failed reading. last_error is not
    // cleared here and may still hold an earlier fault when the call succeeds.
    volts = 0.0;
    double reading = 0.0;
    if (!ctx.board->GetVoltage(reading)) {
        get_trace_printer()("GetVoltage Failed!");
        return fail_with(ctx, code_board);
    }
    get_trace_printer()("[INFO] Buck 1V8 : %fV", reading);
    volts = reading;
    return true;
}

}  // namespace zvbttool::benchrun
