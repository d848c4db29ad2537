// The kw6102 items of the power-management group: 1160 trims the buck in
// PWM and then in PFM mode through the DUT's output power calibration
// command (buck2_trim); 1330 trims the 3.1 V LDO that feeds VDD_IO by
// writing LDO31_CTRL directly (trim_ldo31_ctrl) and stores the step in the
// low nibble of EEPROM item 6018. Both trims keep the last DUT or board
// status in the group's status word, from which the items take their codes.

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "benchrun/core/tester.h"
#include "benchrun/items/item_codes.h"
#include "benchrun/items/item_params.h"
#include "benchrun/items/item_template.h"
#include "benchrun/items/pmu/pmu_trim_items.h"
#include "benchrun/items/pmu/pmu_type.h"
#include "zvbttool/base/contains.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

// Two search loops do the trimming: each moves the regulator a step, reads the voltage through the
// board and stops once the reading crosses the target, which is the item's lower limit. Inside
// them voltages are integers in units of 0.1 mV, so 2.7 V is 27000; they return to volts for the
// result columns and messages. The loops answer with a bool and leave the reason for a failure in
// status_word, which each trim clears when it starts. The item methods read the limits, check what
// they need from the DUT, run the trims, publish the columns even after a failed trim and judge
// last.
constexpr column_row buck_columns[] = {
    {kind_integer, "116000:ITEM NO"},
    {kind_real, "116005:PWM_INIT_VOL"},
    {kind_real, "116010:LIMT_PWM_MAX"},
    {kind_real, "116015:PWM_TRIM_VOL"},
    {kind_real, "116020:LIMT_PWM_MIN"},
    {kind_integer, "116025:PWM_TRIM_VALUE"},
    {kind_real, "116030:PFM_INIT_VOL"},
    {kind_real, "116035:LIMT_PFM_MAX"},
    {kind_real, "116040:PFM_TRIM_VOL"},
    {kind_real, "116045:LIMT_PFM_MIN"},
    {kind_integer, "116050:PFM_TRIM_VALUE"},
    {kind_integer, "116099:TIME"},
    {kind_end, ""},
};
constexpr column_row ldo31_columns[] = {
    {kind_integer, "133000:ITEM NO"},
    {kind_integer, "133005:MODE3V1"},
    {kind_real, "133010:INIT_VOLTAGE"},
    {kind_integer, "133015:INIT_VALUE"},
    {kind_real, "133020:LIMIT_MAX"},
    {kind_real, "133025:TRIM_VOLTAGE"},
    {kind_real, "133030:LIMIT_MIN"},
    {kind_integer, "133035:TRIM_VALUE"},
    {kind_integer, "133099:TIME"},
    {kind_end, ""},
};

// The chips whose buck item 1160 finishes.
constexpr std::uint16_t buck_chips[] = {
    0x8A03, 0x8A05, 0x8A17, 0x8A06, 0x8A07, 0x8A08, 0x850A, 0x850B, 0x850D, 0x8A0A, 0x8A0B,
    0x8A0D, 0x8A18, 0x8A19, 0x8A1A, 0x8A1E, 0x8A21, 0x8A22, 0x8A25, 0x8A26, 0x8A1F, 0x8A20,
    0x8A0E, 0x8A0F, 0x8A16, 0x8A11, 0x8A1B, 0x8A12, 0x8A15, 0x8A13, 0x8A14, 0x8A09, 0x8A0C,
};
// Catches an edit that drops or doubles an entry; a deliberate change to the list has to change
// the count too.
static_assert(std::size(buck_chips) == 33);
// The chips item 1330 serves: the buck list without 0x8A03, 0x8A06, 0x8A08, 0x850A, 0x850B, 0x850D.
constexpr std::uint16_t ldo31_chips[] = {
    0x8A05, 0x8A17, 0x8A07, 0x8A0A, 0x8A0B, 0x8A0D, 0x8A18, 0x8A19, 0x8A1A, 0x8A1E, 0x8A21, 0x8A22, 0x8A25, 0x8A26,
    0x8A1F, 0x8A20, 0x8A0E, 0x8A0F, 0x8A16, 0x8A11, 0x8A1B, 0x8A12, 0x8A15, 0x8A13, 0x8A14, 0x8A09, 0x8A0C,
};
static_assert(std::size(ldo31_chips) == 27);

constexpr std::uint16_t chip_8a06 = 0x8A06;
constexpr std::uint8_t start_8a06 = 0x88;
// The up, down and finish values are the types buck2_trim sends through OutputPowerCalibration: 1,
// 2 and 0x00 for PWM, 9, 10 and 0x40 for PFM.
constexpr std::uint8_t pwm_up = 1;
constexpr std::uint8_t pwm_down = 2;
constexpr std::uint8_t pwm_finish = 0x00;
constexpr std::uint8_t pfm_up = 9;
constexpr std::uint8_t pfm_down = 10;
constexpr std::uint8_t pfm_finish = 0x40;
constexpr int buck_iterations = 8;
constexpr int buck_channel = 1;
constexpr int vol3_channel = 7;
constexpr std::uint16_t buck_readback = 0xA503;
constexpr std::uint16_t pmu_res_ctrl = 0xA4FD;
constexpr std::uint16_t ldo31_ctrl = 0xA4F7;
constexpr std::uint8_t range_1v8_bit = 0x20;
// The highest step the trim uses, although the nibble could hold 15. A higher step gives a lower
// voltage, so the search counts down to raise the output.
constexpr int ldo31_top = 10;
constexpr int ldo31_iterations = 10;
constexpr std::uint32_t ldo31_settle_ms = 50;
constexpr std::uint32_t ldo31_long_settle_ms = 800;
constexpr std::uint32_t ldo31_long_settle_mode = 10;
constexpr int status_not_kept = 4;
constexpr int status_refused = -1;
constexpr int code_option_length = 97;
constexpr int code_step_length = 90;

// Converts volts to units of 0.1 mV and cuts off the rest: 1.23456 V becomes 12345. Readings and
// limits both pass through here, so they are compared at the same resolution.
int tenths(double volts) { return static_cast<int>(volts * 10000.0); }

// One byte of an EEPROM item the caller has checked the length of; an item
// the DUT's model does not place is refused before any traffic.
int read_item_byte(zvbtdev::dutbase_type& dut, const zvbtdev::item_location& at, std::uint8_t& value)
{
    if (!at.has_address())
        return status_refused;
    byte_vector bytes;
    const int status = dut.readEEPROM(static_cast<std::uint16_t>(at.address), 1, bytes, eeprom_timeout_ms);
    if (status != 0)
        return status;
    // A good status with the wrong number of bytes is refused too, which keeps the index below
    // within the vector. The caller's value changes only when 0 is returned.
    if (bytes.size() != 1)
        return status_refused;
    value = bytes[0];
    return 0;
}

// The buck list's chips store each trim in an EEPROM item (6020 for PWM,
// 6019 for PFM); one the DUT's model does not place is refused before the
// trim drives the DUT, as its read-back would be.
bool buck_item_unplaced(zvbtdev::dutbase_type& dut, std::uint16_t chip, bool pwm)
{
    const int item = pwm ? 6020 : 6019;
    // A chip outside the list is not refused here, since no item is known for it; buck2_trim turns
    // it away itself after its search.
    if (!contains(buck_chips, chip) || dut.eeprom_item_location(item).has_address())
        return false;
    get_trace_printer()("[ERROR] EEPROM item %d has no location on this DUT", item);
    return true;
}

// Same contract as read_item_byte, but for a fixed XMem address: 0 with value set, the DUT's own
// status, or -1 when the answer is not exactly one byte.
int read_xbyte(zvbtdev::dutbase_type& dut, std::uint16_t address, std::uint8_t& value)
{
    byte_vector bytes;
    const int status = dut.readXMem(address, 1, bytes);
    if (status != 0)
        return status;
    if (bytes.size() != 1)
        return status_refused;
    value = bytes[0];
    return 0;
}

}  // namespace

std::uint16_t pmu_type::chip_id() const
{
    // With an owner the chip is the low 16 bits of the device key, so a key of 0x00128A06 gives
    // 0x8A06. Without one the DUT is asked, and with no DUT the answer is 0, which is in neither
    // chip list.
    if (owner != nullptr)
        return static_cast<std::uint16_t>(owner->settings.device_key & 0xFFFF);
    return dut ? dut->rom_id() : 0;
}

// ---- buck2_trim and item 1160 ------------------------------------------------------------

bool pmu_type::buck2_trim(bool pwm, bool receive, int target, int& start_voltage, int& trimmed_voltage,
                          int& eeprom_value)
{
    // Cleared so that a status from an earlier trim is not taken for this one's. A false return
    // can still come with 0 here, for example when the steps run out, so callers must go by the
    // bool.
    status_word = 0;
    const auto failed = [&](int status) {
        status_word = static_cast<std::uint32_t>(status);
        return false;
    };
    // A DUT command's status, kept in the status word.
    const auto calibrate = [&](std::uint8_t type) {
        const int status = dut->OutputPowerCalibration(type, 0);
        status_word = static_cast<std::uint32_t>(status);
        return status;
    };
    // Statuses 1 and 2 say that the trim is at the top or bottom of its range, which is no
    // failure; other non-zero values are.
    const auto accepted = [](int status) { return status == 0 || status == 1 || status == 2; };
    const std::uint8_t up = pwm ? pwm_up : pfm_up;
    const std::uint8_t down = pwm ? pwm_down : pfm_down;
    const std::uint16_t chip = chip_id();
    if (buck_item_unplaced(*dut, chip, pwm))
        return failed(code_eeprom);

    double volts = 0.0;
    // The voltage read here is discarded. The reading just has to succeed before the DUT is sent
    // its first calibration command.
    if (!board->SetVoltageMode(buck_channel) || !board->GetVoltage(volts))
        return failed(code_board);
    // This command must return exactly 0; the range statuses 1 and 2 that a step may return are
    // not accepted. calibrate has already stored the status, so a plain false is enough.
    if (chip == chip_8a06 && calibrate(start_8a06) != 0)
        return false;
    // Sent before the first reading that counts, so start_voltage is the voltage after this
    // command and not the untouched one.
    if (!accepted(calibrate(up)))
        return false;
    if (receive) {
        const int status = dut->rf_test(3, 39, 0, 0);
        if (status != 0)
            return failed(status);
    }
    if (!board->GetVoltage(volts))
        return failed(code_board);
    int v = tenths(volts);
    start_voltage = v;
    // The direction is fixed by the first reading and decides how the search ends: upward at the
    // first reading that reaches the target, downward at the first one below it.
    const bool upward = v < target;
    int last = v;
    bool ended = false;
    bool at_bottom = false;
    for (int i = 0; i < buck_iterations && !ended; ++i) {
        const int status = calibrate(v < target ? up : down);
        // The DUT can go no further this way. The search ends as a success with the previous
        // reading as its result, and the item's limit check decides whether that voltage is good
        // enough.
        if (status == 1 || status == 2) {
            get_trace_printer()("[INFO] buck trim at its %s", status == 1 ? "top" : "bottom");
            at_bottom = status == 2;
            ended = true;
            break;
        }
        if (status != 0)
            return false;
        // The rf_test is repeated after each step so that the voltage is read under the same
        // condition as the starting one.
        if (receive) {
            const int rx = dut->rf_test(3, 39, 0, 0);
            if (rx != 0)
                return failed(rx);
        }
        platform::sleep_ms(0);
        if (!board->GetVoltage(volts))
            return failed(code_board);
        v = tenths(volts);
        get_trace_printer()("[INFO] <%d> %s voltage:%d target:%d", i, upward ? "UP" : "DOWN", v, target);
        // Going up, the reading that reaches the target is the result. With target 12000, readings
        // of 11800, 11900 and 12010 end with 12010.
        if (upward && v >= target) {
            last = v;
            ended = true;
            break;
        }
        // Going down, this reading is one step too low, so last keeps the one before. With target
        // 12000, readings of 12200, 12080 and 11960 end with 12080, and the step back up after the
        // loop returns to it.
        if (!upward && v < target) {
            ended = true;
            break;
        }
        last = v;
    }
    if (!ended) {
        get_trace_printer()("[ERROR] buck trim did not reach its target in %d steps", buck_iterations);
        return false;
    }
    // Undoes the step that went below the target. At the bottom of the range no such step was
    // taken, so there is nothing to undo. The voltage is not read again afterwards.
    if (!upward && !at_bottom && !accepted(calibrate(up)))
        return false;
    if (!contains(buck_chips, chip)) {
        get_trace_printer()("[ERROR] No defined ID in buck2_trim()");
        return false;
    }
    std::uint8_t held = 0;
    // Taken before the finish command, to be compared with the EEPROM value once the DUT has
    // finished.
    int status = read_xbyte(*dut, buck_readback, held);
    if (status != 0)
        return failed(status);
    if (calibrate(pwm ? pwm_finish : pfm_finish) != 0)
        return false;
    if (receive) {
        status = dut->rf_test(0, 39, 0, 0);
        if (status != 0)
            return failed(status);
    }
    std::uint8_t stored = 0;
    // Nothing is written to the EEPROM from here; the item is read after the finish command to
    // learn which value the DUT holds.
    if (read_item_byte(*dut, dut->eeprom_item_location(pwm ? 6020 : 6019), stored) != 0)
        return failed(code_eeprom);
    // PWM uses bits 0 to 2 of its item and PFM bits 4 to 6 of its own: a byte of 0x35 means 5 for
    // PWM and 3 for PFM.
    eeprom_value = pwm ? (stored & 0x07) : ((stored >> 4) & 0x07);
    // A difference is logged and does not fail the trim; the value reported is the one from the
    // EEPROM.
    if (eeprom_value != (held & 0x07))
        get_trace_printer()("[WARNING] value != XMemory");
    // Set this late so that a trim that failed earlier leaves the caller's 0 in place. A failed
    // reset below still returns false, but with the voltage and EEPROM value filled in.
    trimmed_voltage = last;
    status = dut->sendReset(reset_timeout_ms);
    if (status != 0)
        return failed(status);
    return true;
}

errline_type pmu_type::item_pmu_buck_kw6102(std::uint32_t item, const std::string& params,
                                            const errline_type& incoming)
{
    double pwm_max = 0.0;
    double pwm_min = 0.0;
    double pfm_max = 0.0;
    double pfm_min = 0.0;
    const auto read = [&] {
        item_params in(params);
        // Publishes each limit as soon as it parses. The chain below stops at the first bad one,
        // so the limit columns after it stay unset.
        const auto limit = [&](const char* key, double& out, const char* column) {
            if (!read_volts(in, key, out, 10000.0))
                return false;
            set_result_value(column, format_string("%.4f", out));
            return true;
        };
        std::uint32_t retry = 0;
        std::uint32_t algorithm = 0;
        return limit("PWM_MAX", pwm_max, "116010:LIMT_PWM_MAX") && limit("PWM_MIN", pwm_min, "116020:LIMT_PWM_MIN") &&
               limit("PFM_MAX", pfm_max, "116035:LIMT_PFM_MAX") && limit("PFM_MIN", pfm_min, "116045:LIMT_PFM_MIN") &&
               in.decimal("RETRY", retry) && in.decimal("ALGORITHM", algorithm);
    };
    if (auto early = open_test_item(*this, item_spec{"item_pmu_buck_kw6102", buck_columns}, item, incoming, read))
        return *early;
    // Both items are checked before the PWM trim, so neither trim runs.
    for (const bool pwm_mode : {true, false})
        if (buck_item_unplaced(*dut, chip_id(), pwm_mode)) {
            status_word = code_eeprom;
            return errline_type(item, mapped_rule(code_eeprom), "");
        }

    // What one trim hands back. The zeros stay for whatever a failed trim did not reach and are
    // published as they are.
    struct trim_outcome {
        bool ok = false;
        int start = 0;
        int trimmed = 0;
        int eeprom = 0;
    };
    const std::uint32_t started = platform::time_get_time();
    trim_outcome pwm;
    // The target is the lower limit, so the search settles close above the minimum instead of in
    // the middle of the band. The PFM trim below runs whether or not this one succeeded.
    pwm.ok = buck2_trim(true, true, tenths(pwm_min), pwm.start, pwm.trimmed, pwm.eeprom);
    set_result_value("116005:PWM_INIT_VOL", format_string("%.4f", pwm.start / 10000.0));
    set_result_value("116015:PWM_TRIM_VOL", format_string("%.4f", pwm.trimmed / 10000.0));
    set_result_value("116025:PWM_TRIM_VALUE", format_string("%d", pwm.eeprom));
    trim_outcome pfm;
    pfm.ok = buck2_trim(false, false, tenths(pfm_min), pfm.start, pfm.trimmed, pfm.eeprom);
    const auto elapsed = static_cast<int>(platform::time_get_time() - started);
    set_result_value("116030:PFM_INIT_VOL", format_string("%.4f", pfm.start / 10000.0));
    set_result_value("116040:PFM_TRIM_VOL", format_string("%.4f", pfm.trimmed / 10000.0));
    set_result_value("116050:PFM_TRIM_VALUE", format_string("%d", pfm.eeprom));
    set_result_value("116099:TIME", format_string("%d", elapsed));

    // Only a successful trim is judged, or the 0 left by a failed one would look like a voltage
    // below the minimum. Both limits are inclusive.
    const auto outside = [](const trim_outcome& t, double max, double min) {
        return t.ok && (t.trimmed < tenths(min) || t.trimmed > tenths(max));
    };
    output_msg(format_string("'[PWM] max:%.4fV, TrimVol:%.4fV, eep_val:%d, min:%.4fV' ", pwm_max,
                             pwm.trimmed / 10000.0, pwm.eeprom, pwm_min) +
               format_string("'[PFM] max:%.4fV, TrimVol:%.4fV, eep_val:%d, min:%.4fV' ", pfm_max,
                             pfm.trimmed / 10000.0, pfm.eeprom, pfm_min) +
               format_string("'time:%d msec'", elapsed));
    // Checked before the failed trims: if one trim is out of its limits and the other failed, the
    // item reports the limit, code 0.
    if (outside(pwm, pwm_max, pwm_min) || outside(pfm, pfm_max, pfm_min))
        return errline_type(item, 0, "item_pmu_buck_kw6102 : limit");
    if (pwm.ok && pfm.ok)
        return incoming;
    // The cast restores the sign lost when the status was stored: -1 is kept as 0xFFFFFFFF and
    // becomes -1 again.
    return errline_type(item, mapped_rule(static_cast<std::int32_t>(status_word)), "");
}

// ---- trim_ldo31_ctrl and item 1330 ---------------------------------------------------------

bool pmu_type::trim_ldo31_ctrl(bool range_1v8, std::uint32_t settle_mode, int target, int& start_step,
                               int& trimmed_voltage, int& start_voltage, int& final_step)
{
    status_word = 0;
    const auto failed = [&](int status) {
        status_word = static_cast<std::uint32_t>(status);
        return false;
    };
    if (!board->SetVoltageMode(vol3_channel))
        return failed(code_board);
    std::uint8_t res = 0;
    int status = read_xbyte(*dut, pmu_res_ctrl, res);
    if (status != 0)
        return failed(status);
    // Changes just the range bit and keeps the others: 0x41 becomes 0x61 for the 1.8 V range, and
    // 0x61 becomes 0x41 for the other.
    res = range_1v8 ? static_cast<std::uint8_t>(res | range_1v8_bit) : static_cast<std::uint8_t>(res & ~range_1v8_bit);
    status = dut->writeXMem(pmu_res_ctrl, 1, &res);
    if (status != 0)
        return failed(status);
    std::uint8_t back = 0;
    status = read_xbyte(*dut, pmu_res_ctrl, back);
    if (status != 0)
        return failed(status);
    // The write's own status does not show whether the register took the value, so the whole byte
    // is compared. A mismatch is reported as status 4, and the LDO steps are not touched.
    if (back != res) {
        get_trace_printer()("[ERROR] write and read back xmemory address : 0x%04X, wvalue %02X, rvalue %02X",
                            pmu_res_ctrl, res, back);
        return failed(status_not_kept);
    }
    std::uint8_t ctrl = 0;
    status = read_xbyte(*dut, ldo31_ctrl, ctrl);
    if (status != 0)
        return failed(status);
    const auto kept = static_cast<std::uint8_t>(ctrl & 0xF0);
    // The high nibble is written back unchanged with each step, and a step above 10 is lowered to
    // 10 first. A register of 0x5C gives kept 0x50 and step 10, so the first write is 0x5A and
    // start_step is 10, not 12.
    int n = std::min(ctrl & 0x0F, ldo31_top);
    std::uint32_t settle = ldo31_settle_ms;
    bool upward = false;
    bool ended = false;
    int last = 0;
    for (int i = 0; i < ldo31_iterations && !ended; ++i) {
        const auto written = static_cast<std::uint8_t>(kept | n);
        status = dut->writeXMem(ldo31_ctrl, 1, &written);
        if (status != 0)
            return failed(status);
        platform::sleep_ms(settle);
        double volts = 0.0;
        if (!board->GetVoltage(volts))
            return failed(code_board);
        const int v = tenths(volts);
        // The first pass measures the starting step, and its reading fixes the direction for the
        // rest of the walk.
        if (i == 0) {
            start_step = n;
            start_voltage = v;
            upward = v < target;
            last = v;
        }
        get_trace_printer()("[INFO] <%d> %s : Read Voltage :%d, curr_step :%d", i, upward ? "UP" : "DOWN", v, n);
        if (upward) {
            // Walks towards step 0 until the target is reached: with target 27000, step 5 at
            // 26800, step 4 at 26950 and step 3 at 27080 end at step 3. Step 0 also ends the walk
            // as a success, even below the target, and leaves the verdict to the item's limit
            // check.
            if (v < target && n > 0) {
                --n;
                continue;
            }
            last = v;
            ended = true;
            break;
        }
        // The long wait applies only on the way down and from the second reading on; the first is
        // always taken after 50 ms. The mode is the item's ALGORITHM parameter.
        if (settle_mode == ldo31_long_settle_mode)
            settle = ldo31_long_settle_ms;
        if (n == ldo31_top || v < target) {
            // The step below the target is given up for the one before, whose reading is still in
            // last: with target 27000, step 5 at 27090 and step 6 at 26970 give step 5 and 27090.
            // The step cannot fall below 0, because a downward walk starts at or above the target
            // and has gone up at least once by now.
            if (v < target)
                --n;
            ended = true;
            break;
        }
        ++n;
        last = v;
    }
    // Filled in even when the ten passes ran out, so the item can publish where the search stood.
    trimmed_voltage = last;
    final_step = n;
    return ended && n <= ldo31_top;
}

errline_type pmu_type::item_pmu_ldo31_vdd_io_kw6102(std::uint32_t item, const std::string& params,
                                                    const errline_type& incoming)
{
    double min_2v7 = 0.0;
    double max_2v7 = 0.0;
    double min_1v8 = 0.0;
    double max_1v8 = 0.0;
    std::uint32_t retry = 0;
    std::uint32_t algorithm = 0;
    const auto read = [&] {
        item_params in(params);
        if (!(read_volts(in, "MIN2V7", min_2v7, 10000.0) && read_volts(in, "MAX2V7", max_2v7, 10000.0) &&
              read_volts(in, "MIN1V8", min_1v8, 10000.0) && read_volts(in, "MAX1V8", max_1v8, 10000.0) &&
              in.decimal("RETRY", retry) && in.decimal("ALGORITHM", algorithm)))
            return false;
        // Checked as part of reading the parameters, so a chip outside the list ends the item
        // before its EEPROM is read.
        if (!contains(ldo31_chips, chip_id())) {
            get_trace_printer()("[ERROR] No defined ID in item_pmu_ldo31_vdd_io_kw6102()");
            return false;
        }
        return true;
    };
    if (auto early =
            open_test_item(*this, item_spec{"item_pmu_ldo31_vdd_io_kw6102", ldo31_columns}, item, incoming, read))
        return *early;

    const zvbtdev::item_location option_at = dut->eeprom_item_location(1037);
    if (option_at.length != 1)
        return errline_type(item, code_option_length, "The E2P_SYS_OPERATION_OPTION length defined ERROR");
    std::uint8_t option = 0;
    if (read_item_byte(*dut, option_at, option) != 0)
        return errline_type(item, code_eeprom, "ERROR read eeprom ");
    // Bit 0x10 of the option byte picks the range and with it the limit pair: 0x1A selects 1V8,
    // 0x0A selects 2V7. This is why the limit columns are set here and not while the parameters
    // are read.
    const bool range_1v8 = (option & 0x10) != 0;
    const double limit_max = range_1v8 ? max_1v8 : max_2v7;
    const double limit_min = range_1v8 ? min_1v8 : min_2v7;
    const char* mode_text = range_1v8 ? "1V8" : "2V7";
    const int mode_3v1 = range_1v8 ? 0 : 1;
    set_result_value("133020:LIMIT_MAX", format_string("%.4f", limit_max));
    set_result_value("133030:LIMIT_MIN", format_string("%.4f", limit_min));

    int start_step = 0;
    int trimmed = 0;
    int start_voltage = 0;
    int final_step = 0;
    const std::uint32_t started = platform::time_get_time();
    // Each try reads LDO31_CTRL again, so a repeat starts from the step the previous try left in
    // the register, and the published start values are those of the latest try that took a
    // reading.
    const bool trimmed_ok = run_tries(owner, retry, [&] {
        return trim_ldo31_ctrl(range_1v8, algorithm, tenths(limit_min), start_step, trimmed, start_voltage,
                               final_step);
    });
    const auto elapsed = static_cast<int>(platform::time_get_time() - started);
    set_result_value("133005:MODE3V1", format_string("%d", mode_3v1));
    set_result_value("133010:INIT_VOLTAGE", format_string("%.4f", start_voltage / 10000.0));
    set_result_value("133015:INIT_VALUE", format_string("%d", start_step));
    set_result_value("133025:TRIM_VOLTAGE", format_string("%.4f", trimmed / 10000.0));
    set_result_value("133035:TRIM_VALUE", format_string("%d", final_step));
    set_result_value("133099:TIME", format_string("%d", elapsed));
    output_msg(format_string("'mode:%s, init_v:%.4f, ret_v:%.4f, eep_val:%d,' ", mode_text, start_voltage / 10000.0,
                             trimmed / 10000.0, final_step) +
               format_string("'time:%d msec'", elapsed));
    if (!trimmed_ok)
        return errline_type(item, absolute_rule(static_cast<std::int32_t>(status_word)), "");
    // Needed even after a successful trim, which may have stopped at step 0 without reaching the
    // target. Only a voltage within the limits gets as far as the EEPROM write below.
    if (trimmed < tenths(limit_min) || trimmed > tenths(limit_max))
        return errline_type(item, 0, "item_pmu_vdd_io_ldo31_kw6102 : out of limit");

    const zvbtdev::item_location step_at = dut->eeprom_item_location(6018);
    if (step_at.length != 1)
        return errline_type(item, code_step_length, "LDO31_OUT VOL define length");
    std::uint8_t stored = 0;
    int status = read_item_byte(*dut, step_at, stored);
    if (status == 0) {
        // The high nibble belongs to something else and must survive: a stored 0xC3 with step 7
        // becomes 0xC7. If the read fails, nothing is written; the read also refuses an item
        // without an address, so the address used for the write is a real one.
        const auto byte = static_cast<std::uint8_t>((stored & 0xF0) | (final_step & 0x0F));
        status = dut->writeEEPROM(static_cast<std::uint16_t>(step_at.address), 1, &byte, eeprom_timeout_ms);
    }
    if (status != 0)
        return errline_type(item, absolute_rule(status), "");
    return errline_type();
}

}  // namespace zvbttool::benchrun
