// The output voltage trims.

#include "benchrun/items/calibration/output_voltage_trims.h"

#include <algorithm>

#include "benchrun/core/station_device.h"
#include "benchrun/items/calibration/last_error.h"
#include "benchrun/items/item_codes.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

// Codes made here rather than passed on from the device: 4 for a byte that reads back different, 1
// for a reply of the wrong length.
constexpr int code_not_kept = 4;
constexpr int code_length = 1;
// Bounds a trim that neither crosses the target nor reports a limit; using up the steps is not
// treated as a failure.
constexpr int max_output_steps = 64;
constexpr int max_ldo31_steps = 10;
constexpr int top_ldo31_step = 10;
// 15 moves are enough to cross the whole 4-bit code.
constexpr int max_vdd_io_steps = 15;
constexpr std::uint16_t pmu_res_ctrl = 0xA4FD;
constexpr std::uint16_t ldo31_ctrl = 0xA4F6;
constexpr std::uint16_t vdd_io_register = 0xA4F7;
constexpr std::uint16_t pfm_mode_register = 0xA4E7;
constexpr std::uint16_t vdd_io_eeprom = 0x02B5;
constexpr std::uint32_t ldo31_delay_ms = 50;
constexpr std::uint32_t ldo31_settled_delay_ms = 800;
constexpr int ldo31_settle_mode = 10;

// Voltages are compared as whole tenths of a millivolt, cut toward zero: 1.25 V becomes 12500. The
// integer targets of the trims below use the same unit.
int tenth_millivolts(double volts) { return static_cast<int>(volts * 10000.0); }

// 0 is a step taken; 1 and 2 report the upper and lower limit. The steps outside the loop accept
// the limits, while the loop ends on them.
bool accepted_step(int status) { return status == 0 || status == 1 || status == 2; }

// The stepping of the two command trims.
struct output_codes {
    // Step types before output_step_type has mapped them for the ROM.
    std::uint8_t up;
    std::uint8_t down;
    std::uint8_t finish;
    bool receive;            // continuous receive after the start and every step
    bool select_channel;     // SetVoltageMode(1) first
    const char* info;        // "[INFO] " or ""
    const char* error;       // "[ERROR] " or ""
};

bool read_tenths(calibration_context& ctx, int& v, const char* trace)
{
    double volts = 0.0;
    if (!ctx.board->GetVoltage(volts)) {
        get_trace_printer()("%sGetVoltage Failed!", trace);
        return fail_with(ctx, code_board);
    }
    v = tenth_millivolts(volts);
    return true;
}

bool receive_on(calibration_context& ctx, const output_codes& codes)
{
    if (!codes.receive)
        return true;
    // Repeated after each step, so that each voltage is read with the receiver on.
    const int status = ctx.dut->rf_test(3, 39, 0, 0);
    if (status == 0)
        return true;
    if (codes.select_channel)
        get_trace_printer()("RfTest to rx mode failed! %d", status);
    else
        get_trace_printer()("[ERROR] turn on continue rx Failed! %d", status);
    return fail_with(ctx, status);
}

int step_output(calibration_context& ctx, std::uint8_t type)
{
    return ctx.dut->OutputPowerCalibration(output_step_type(ctx.dut->rom_id(), type), 0);
}

// The loop both command trims share; last: the trimmed voltage.
bool command_trim(calibration_context& ctx, const output_codes& codes, int target, int& last)
{
    const char* e = codes.error;
    int v = 0;
    // The trim opens with an up step whatever the target, so the voltage that fixes the direction
    // is the one after it.
    int status = step_output(ctx, codes.up);
    if (!accepted_step(status)) {
        get_trace_printer()("%sOutputPowerCalibration Failed! %d", e, status);
        return fail_with(ctx, status);
    }
    if (!receive_on(ctx, codes) || !read_tenths(ctx, v, e))
        return false;
    get_trace_printer()(codes.select_channel ? "Read Voltage :%.4f" : "[INFO] first voltage :%.4f", v / 10000.0);
    // Fixed for the whole trim. The loop continues only while the readings stay on the same side
    // of the target, so step_up agrees with it.
    const bool up = v < target;
    last = v;
    bool limited_min = false;
    for (int n = 0; n < max_output_steps; ++n) {
        const bool step_up = v < target;
        get_trace_printer()("%s iVoltage :%d , iTarget :%d, TrimMode : %s ", codes.info, v, target,
                            step_up ? "UP" : "DOWN");
        status = step_output(ctx, step_up ? codes.up : codes.down);
        // A limit ends the trim without an error. last keeps the previous reading, even if the
        // target was not reached.
        if (status == 1 || status == 2) {
            get_trace_printer()("%sBuckTrim value mabye too %s", e, status == 1 ? "MAX" : "MIN");
            limited_min = status == 2;
            break;
        }
        if (status != 0) {
            get_trace_printer()("%sOutputPowerCalibration Failed! %d", e, status);
            return fail_with(ctx, status);
        }
        if (!receive_on(ctx, codes) || !read_tenths(ctx, v, e))
            return false;
        if (up && v >= target) {
            get_trace_printer()("%sUpTrim and Over Target, iVoltage :%d, iTarget :%d", codes.info, v, target);
            last = v;
            return true;
        }
        // Going down, the reading that crosses is not stored: with target 12000 and readings
        // 12150, 12050 and 11950, last stays 12050, and the up step after the loop takes the
        // output back to that setting. A crossing from either side thus ends at or above the
        // target.
        if (!up && v < target) {
            get_trace_printer()("%sDownTrim and TrimVoltage under TargetValtage, iVoltage :%d, iTarget :%d",
                                codes.info, v, target);
            break;
        }
        last = v;
    }
    // There is no step back after the lower limit, because the output then never went below the
    // target. The voltage is not read again after this step.
    if (!up && !limited_min) {
        status = step_output(ctx, codes.up);
        if (!accepted_step(status)) {
            get_trace_printer()("%sOutputPowerCalibration Failed! %d", e, status);
            return fail_with(ctx, status);
        }
    }
    return true;
}

// Finish, receiver off, the stored trim value.
bool finish_command_trim(calibration_context& ctx, const output_codes& codes, int& trim_value)
{
    const char* e = codes.error;
    // Unlike the steps, the finish must return 0. It comes before the parameter is read, so
    // trim_value is what the DUT holds once the trim is closed.
    int status = step_output(ctx, codes.finish);
    if (status != 0) {
        get_trace_printer()("%sFinish OutputPowerCalibration Failed! %d", e, status);
        return fail_with(ctx, status);
    }
    if (codes.receive) {
        status = ctx.dut->rf_test(0, 39, 0, 0);
        if (status != 0) {
            get_trace_printer()(codes.select_channel ? "RfTest to rx mode failed! %d"
                                                     : "[ERROR] turn off RfTest command Failed! %d",
                                status);
            return fail_with(ctx, status);
        }
    }
    std::uint8_t stored = 0;
    status = zvbtdev::read_eep_param(*ctx.dut, stored);
    if (status != 0) {
        get_trace_printer()("%sreadOutputPwr Failed! %d", e, status);
        return fail_with(ctx, status);
    }
    trim_value = stored;
    return true;
}

// One XMemory byte; a reply of another length is code 1.
bool read_xbyte(calibration_context& ctx, std::uint16_t address, std::uint8_t& value, const char* trace)
{
    // trace is a format string that is handed the address.
    byte_vector bytes;
    const int status = ctx.dut->readXMem(address, 1, bytes);
    if (status != 0) {
        get_trace_printer()(trace, address);
        return fail_with(ctx, status);
    }
    if (bytes.size() != 1) {
        get_trace_printer()("[ERROR] readXMem size not match!");
        return fail_with(ctx, code_length);
    }
    value = bytes[0];
    return true;
}

// Writes one XMemory byte and reads it back.
bool write_checked(calibration_context& ctx, std::uint16_t address, std::uint8_t value, const char* read_trace,
                   const char* write_trace)
{
    // An accepted write is not enough: the byte must read back identical. This suits only
    // registers whose bits all read back as written.
    const int status = ctx.dut->writeXMem(address, 1, &value);
    if (status != 0) {
        get_trace_printer()(write_trace, address, value);
        return fail_with(ctx, status);
    }
    std::uint8_t back = 0;
    if (!read_xbyte(ctx, address, back, read_trace))
        return false;
    if (back != value) {
        get_trace_printer()("[ERROR] write and read back xmemory address : 0x%04X, wvalue %02X, rvalue %02X", address,
                            value, back);
        return fail_with(ctx, code_not_kept);
    }
    return true;
}

}  // namespace

std::uint8_t output_step_type(std::uint16_t rom, std::uint8_t type)
{
    // On these two ROMs the up and down steps become 17 and 18; other types, the finish among
    // them, pass through unchanged.
    if (rom != 0x8005 && rom != 0x800C)
        return type;
    if (type == output_step_up)
        return 17;
    if (type == output_step_down)
        return 18;
    return type;
}

bool output_voltage_trim(calibration_context& ctx, int target, int& trim_value, int& voltage)
{
    clear_last_error(ctx);
    double volts = 0.0;
    // The mode has to be set before the voltage is read. This first reading is only logged, as
    // command_trim takes its own after the opening step.
    if (!ctx.board->SetVoltageMode(1) || !ctx.board->GetVoltage(volts))
        return fail_with(ctx, code_board);
    get_trace_printer()("First Read Voltage :%.4f", volts);
    const output_codes codes{output_step_up, output_step_down, output_step_finish, true, true, "", ""};
    int last = 0;
    if (!command_trim(ctx, codes, target, last) || !finish_command_trim(ctx, codes, trim_value))
        return false;
    voltage = last;
    get_trace_printer()(" trimVoltage : %.4f, trimValue :%d", last / 10000.0, trim_value);
    return true;
}

bool output_voltage_trim_kw6108(calibration_context& ctx, int target, bool pwm, bool receive, int& trim_value,
                                int& voltage)
{
    clear_last_error(ctx);
    double volts = 0.0;
    // There is no SetVoltageMode call here, so the board measures in whichever mode it was left
    // and the caller has to choose it beforehand.
    if (!ctx.board->GetVoltage(volts)) {
        get_trace_printer()("[ERROR] GetVoltage Failed!");
        return fail_with(ctx, code_board);
    }
    get_trace_printer()("[INFO] First Read Voltage :%.4f", volts);
    const output_codes codes = pwm ? output_codes{output_step_up, output_step_down, output_step_finish, receive,
                                                  false, "[INFO] ", "[ERROR] "}
                                   : output_codes{pfm_step_up, pfm_step_down, pfm_step_finish, receive, false,
                                                  "[INFO] ", "[ERROR] "};
    int last = 0;
    if (!command_trim(ctx, codes, target, last) || !finish_command_trim(ctx, codes, trim_value))
        return false;
    if (!pwm) {
        // Out of PFM mode: the mode bit cleared, then a reset.
        std::uint8_t mode = 0;
        if (!read_xbyte(ctx, pfm_mode_register, mode, "[ERROR] readXMem command Failed!"))
            return false;
        // Clears bit 1 and keeps the other bits as read, so 0x03 becomes 0x01. The reset is sent
        // only if this write succeeded.
        const std::uint8_t cleared = mode & 0xFD;
        int status = ctx.dut->writeXMem(pfm_mode_register, 1, &cleared);
        if (status == 0)
            status = ctx.dut->sendReset(reset_timeout_ms);
        if (status != 0) {
            get_trace_printer()("[ERROR] Exit PFM mode Failed!");
            return fail_with(ctx, status);
        }
    }
    // Set only on full success, whereas trim_value is already filled when leaving PFM mode fails.
    voltage = last;
    get_trace_printer()("[INFO] %s mode : trimVoltage : %.4f, trimValue :%d", pwm ? "PWM" : "PFM", last / 10000.0,
                        trim_value);
    return true;
}

// Walks the upper nibble of register 0xA4F6 from its present step toward the target, a smaller
// step being expected to give a higher voltage. Each pass writes the step, waits, reads the
// voltage and then decides whether to move on.
bool ldo31_codec_trim(calibration_context& ctx, bool range_3v1, int settle_mode, int target, int& initial_value,
                      int& trimmed_voltage, int& initial_voltage, int& final_value)
{
    clear_last_error(ctx);
    if (!ctx.board->SetVoltageMode(4)) {
        get_trace_printer()("[ERROR] Set voltage mode Failed!");
        return fail_with(ctx, code_board);
    }
    std::uint8_t res = 0;
    if (!read_xbyte(ctx, pmu_res_ctrl, res, "[ERROR] read PMU_RES_CTRL xmemory address : 0x%04X"))
        return false;
    // Only bit 6 changes, cleared for range_3v1 and set otherwise; the other bits go back as read.
    res = range_3v1 ? static_cast<std::uint8_t>(res & ~0x40) : static_cast<std::uint8_t>(res | 0x40);
    if (!write_checked(ctx, pmu_res_ctrl, res, "[ERROR] read PMU_RES_CTRL xmemory address : 0x%04X",
                       "[ERROR] write PMU_RES_CTRL xmemory address : 0x%04X"))
        return false;
    std::uint8_t ctrl = 0;
    if (!read_xbyte(ctx, ldo31_ctrl, ctrl, "[ERROR] read LDO31_CTRL xmemory address : 0x%04X"))
        return false;
    // Bit 0 is set before the search and carried along in low, so the later writes of this
    // register keep it set.
    ctrl |= 0x01;
    if (!write_checked(ctx, ldo31_ctrl, ctrl, "[ERROR] read LDO31_CTRL xmemory address : 0x%04X",
                       "[ERROR] write LDO31_CTRL xmemory address : 0x%04X, value :0x%02X"))
        return false;
    // A starting step above 10 is brought down to 10, and the first pass writes that value before
    // measuring.
    int step = std::min(ctrl >> 4, top_ldo31_step);
    const int low = ctrl & 0x0F;
    std::uint32_t delay = ldo31_delay_ms;
    bool up = false;
    bool ended = false;
    int last = 0;
    int n = 0;
    for (; n < max_ldo31_steps && !ended; ++n) {
        if (!write_checked(ctx, ldo31_ctrl, static_cast<std::uint8_t>(step * 16 + low),
                           "[ERROR] read LDO31_CTRL xmemory address : 0x%04X",
                           "[ERROR] write LDO31_CTRL xmemeory addr :0x%04X, value :0x%02X"))
            return false;
        platform::sleep_ms(delay);
        int v = 0;
        if (!read_tenths(ctx, v, "[ERROR] "))
            return false;
        // The first pass measures the starting step without moving it, and this reading alone
        // fixes the direction.
        if (n == 0) {
            initial_value = step;
            initial_voltage = v;
            up = v < target;
            last = v;
        }
        get_trace_printer()("[INFO] <%d> %s : Read Voltage :%d, curr_step :%d", n, up ? "UP" : "DOWN", v, step);
        if (up) {
            // Step 0 ends the walk as well, and counts as a success even when the voltage is still
            // under the target.
            if (step == 0 || v >= target) {
                get_trace_printer()("[INFO] the voltage over target curr_step: %d, vol: %d", step, v);
                last = v;
                ended = true;
                break;
            }
            --step;
        } else {
            // The longer wait applies only to the downward walk, and from its second reading on,
            // since the first was already taken after 50 ms.
            if (settle_mode == ldo31_settle_mode)
                delay = ldo31_settled_delay_ms;
            if (step == top_ldo31_step || v < target) {
                get_trace_printer()("[INFO] the voltage less than target curr_step: %d, vol: %d", step, v);
                // Returns to the step before, whose voltage last still holds. The step cannot
                // become negative here: falling below the target on the way down takes an earlier
                // pass that raised it.
                if (v < target)
                    --step;
                ended = true;
                break;
            }
            ++step;
        }
        last = v;
    }
    // Filled in before the check below, so the caller sees these values after a code 0 failure
    // too.
    trimmed_voltage = last;
    final_value = step;
    get_trace_printer()("[INFO] loop :%d, ret_value : %d, ret_voltage :%.4f, target_voltage : %.4f", n, step,
                        last / 10000.0, target / 10000.0);
    // Ten readings may not reach the end of the range: going up from step 10, the tenth is taken
    // at step 1, and the trim fails with code 0 if that is still under the target.
    if (!ended || step < 0 || step > top_ldo31_step)
        return fail_with(ctx, 0);
    return true;
}

bool vdd_io_trim(calibration_context& ctx, double target, int& trim_code, double& voltage)
{
    clear_last_error(ctx);
    double v0 = 0.0;
    if (!ctx.board->SetVoltageMode(4) || !ctx.board->GetVoltage(v0))
        return fail_with(ctx, code_board);
    // Holds the last accepted voltage and becomes the result. Starting from v0 covers a code
    // already at its end, where no step is possible.
    double previous = v0;
    std::uint8_t reg = 0;
    {
        byte_vector bytes;
        const int status = ctx.dut->readXMem(vdd_io_register, 1, bytes);
        if (status != 0)
            return fail_with(ctx, status);
        if (bytes.size() != 1)
            return fail_with(ctx, code_length);
        reg = bytes[0];
    }
    int code = reg & 0x0F;
    // The upper nibble goes back unchanged with each write of the code.
    const auto high = static_cast<std::uint8_t>(reg & 0xF0);
    get_trace_printer()("[ERR] vdd_in init vol:%.2f eep:%d", v0, code);
    const bool rising = v0 < target;
    // A smaller code is expected to give a higher voltage, so a rising trim counts down. A start
    // exactly on the target is handled as falling.
    const int step = rising ? -1 : 1;
    const auto write_code = [&](int value) {
        const auto byte = static_cast<std::uint8_t>(high | value);
        return ctx.dut->writeXMem(vdd_io_register, 1, &byte);
    };
    for (int n = 0; n < max_vdd_io_steps; ++n) {
        const int next = code + step;
        // Reaching either end of the 4-bit code stops the trim without a failure.
        if (next < 0 || next > 15)
            break;
        int status = write_code(next);
        if (status != 0)
            return fail_with(ctx, status);
        code = next;
        double v = 0.0;
        if (!ctx.board->GetVoltage(v))
            return fail_with(ctx, code_board);
        get_trace_printer()("[ERR] vdd_io trim vol:%.2f eep:%d", v, next);
        if (rising) {
            // Each step must move the voltage in the expected direction; an unchanged reading
            // fails with code 0 as well.
            if (v <= previous)
                return fail_with(ctx, 0);
            // An overshoot is undone: for 1.80 V, starting from 1.74 V at code 8, code 7 reads
            // 1.78 V and code 6 reads 1.82 V, so code 7 is written back and 1.78 V reported. A
            // reading equal to the target does not stop the climb.
            if (v > target) {
                status = write_code(next + 1);
                if (status != 0)
                    return fail_with(ctx, status);
                code = next + 1;
                break;
            }
            previous = v;
        } else {
            if (v >= previous)
                return fail_with(ctx, 0);
            previous = v;
            // Going down, the step that crosses is kept instead, so a crossing from above ends
            // just under the target.
            if (v < target)
                break;
        }
    }
    voltage = previous;
    trim_code = code;
    // Only the 4-bit code is stored, without the register's upper nibble. voltage and trim_code
    // are already set when this write fails.
    const int status = ctx.dut->writeEEPROMVec(vdd_io_eeprom, byte_vector{static_cast<std::uint8_t>(code)},
                                               eeprom_timeout_ms);
    if (status != 0)
        return fail_with(ctx, 3, 10);
    return true;
}

}  // namespace zvbttool::benchrun
