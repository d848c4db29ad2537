/*
 * Searches for the crystal trim that brings the carrier's frequency offset into a window, then
 * stores it. Both trims reset the DUT, read the stored trim, write a start value to the crystal
 * register and switch on a carrier. run_search then alternates between carrier_meter, which checks
 * the power and reads the offset, and a bisection that moves the trim field inside crystal_value.
 * The chosen value goes to an EEPROM item, followed by copy_eeprom_to_chip. frequency_trim also
 * adds its result to the context's trim averages, from which later runs on certain device keys
 * take their start value.
 */
#include "benchrun/items/calibration/crystal_trim.h"

#include <algorithm>
#include <cmath>

#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {
namespace {

constexpr float weak_carrier_dbm = -30.0f;
constexpr float power_before_reading = -40.0f;
constexpr int weak_readings_allowed = 3;
constexpr int meter_refused_code = 7;
constexpr int algorithm0_steps = 29;
constexpr int algorithm1_steps = 30;
constexpr int kw6103_steps = 30;
constexpr int reported_step_limit = 30;
constexpr int compensation_window_hz = 3000;
constexpr float no_best_hz = 100000.0f;
constexpr std::uint32_t reset_settle_ms = 100;
constexpr int crystal_slot = 5;
constexpr std::uint16_t kw6103_start_mask = 0xFFEF;
constexpr std::uint16_t kw6103_start_field = 0x0F;

// Carrier test modes of the RF test command.
constexpr std::uint8_t rf_test_stop = 0;
constexpr std::uint8_t rf_test_carrier = 2;
constexpr int carrier_pattern = 3;

// A weak reading uses up a search step without moving the trim; a failed one ends the search with
// the error already set.
enum class reading { taken, weak, failed };

// The power gate and the frequency reading of one measuring step.
struct carrier_meter {
    calibration_context& ctx;
    int frequency;
    int frequency_refused_code;
    bool trace_power;
    int weak_in_row = 0;

    // Power comes first because a frequency reading is used only when the carrier is strong
    // enough. Only weak readings in a row add up: three are tolerated, the fourth fails with
    // no_signal_code, and one good reading starts the count again. highest is only ever raised, so
    // the caller must give it a start value. On a weak reading f keeps its previous value and
    // nothing is added to the trace.
    reading read(float& highest, float& f, std::uint16_t reg, trim_trace& trace)
    {
        // Starts below the weak limit of -30 dBm, so a call that succeeded without setting p would
        // count as weak.
        float p = power_before_reading;
        if (!ctx.rf_meter->GetPower(meter_keys(frequency), p)) {
            get_trace_printer()("[ERR] Get Tx Power Failed!");
            fail_with(ctx, meter_refused_code);
            return reading::failed;
        }
        if (trace_power)
            get_trace_printer()("[info] txpwr is %f", static_cast<double>(p));
        highest = std::max(highest, p);
        if (p < weak_carrier_dbm) {
            get_trace_printer()("[ERR] the TX power to lower : %f", static_cast<double>(p));
            if (++weak_in_row > weak_readings_allowed) {
                get_trace_printer()("[ERR] the tx power to lower over 3 times");
                fail_with(ctx, no_signal_code);
                return reading::failed;
            }
            return reading::weak;
        }
        weak_in_row = 0;
        f = 0.0f;
        if (!ctx.rf_meter->GetFrequency(meter_keys(frequency), f)) {
            get_trace_printer()("GetFrequency! Failed");
            fail_with(ctx, frequency_refused_code);
            return reading::failed;
        }
        trace.push_back({f, static_cast<std::uint16_t>(reg & 0x1F)});
        return reading::taken;
    }
};

bool write_crystal(calibration_context& ctx, std::uint16_t value)
{
    return write_rf(ctx, radio_reg::crystal, value);
}

bool rf_test(calibration_context& ctx, std::uint8_t mode, int channel, int pattern)
{
    return rf_test_step(ctx, mode, channel, pattern, "RfTest! %d");
}

// The reset, its settling time and the stored crystal trim (two bytes).
bool reset_and_read_crystal(calibration_context& ctx, byte_vector& stored)
{
    if (!send_reset(ctx))
        return false;
    platform::sleep_ms(reset_settle_ms);
    return read_item(ctx, radio_item::crystal, stored, 2);
}

// The field and the bits kept above it.
struct crystal_value {
    std::uint16_t kept_mask;
    std::uint16_t field_mask;
    std::uint16_t value;

    int field() const { return value & field_mask; }
    // Replaces the field and leaves the bits above it alone: with the five-bit masks, 0x01AF and
    // field 0x10 give 0x01A0 | 0x10 = 0x01B0.
    void set_field(int field) { value = static_cast<std::uint16_t>((value & kept_mask) | (field & field_mask)); }
};

// Picks the width of the field the bisection may move, either the low five bits or the whole low
// byte.
crystal_value crystal_of(std::uint16_t value, bool five_bit)
{
    return five_bit ? crystal_value{0xFFE0, 0x1F, value} : crystal_value{0xFF00, 0xFF, value};
}


// How one trim runs its measuring steps.
struct search_rules {
    int steps;
    int window;            // found strictly inside (-window, +window)
    float threshold;       // a step when the offset lies beyond it
    bool compensating;     // algorithm 1: keep the best reading for when the bisection stops
    bool trace_readings;   // "[INFO] trim : ..." after each reading
    bool write_every_step; // write the register after every step, not only after a move
    bool restart_carrier;  // restart the carrier after every step that read the frequency
};

enum class search_end { found, stopped, failed, exhausted };

// The measuring steps of both trims on the field of value. A bisection that
// stops leaves the best reading in value and f when compensating.
search_end run_search(calibration_context& ctx, carrier_meter& meter, const search_rules& rules, int channel,
                      crystal_value& value, float& f, float& highest_power, trim_trace& trace)
{
    // The bisection keeps its state between steps, so each search needs a fresh one.
    bisection search;
    float best = no_best_hz;
    std::uint16_t best_value = 0;
    for (int step = 0; step < rules.steps; ++step) {
        const reading r = meter.read(highest_power, f, value.value, trace);
        if (r == reading::failed)
            return search_end::failed;
        if (r == reading::weak)
            continue;
        if (rules.trace_readings)
            get_trace_printer()("[INFO] trim : freq %f / Value:0x%02X", static_cast<double>(f), value.value);
        // The best reading is noted before the window test and before the field moves, so
        // best_value is the register value that produced this offset and not the next one to be
        // tried.
        if (rules.compensating && std::fabs(f) < std::fabs(best)) {
            best = f;
            best_value = value.value;
            get_trace_printer()("[INFO] Compensation : freq %fHz, value : 0x%04X", static_cast<double>(f),
                                value.value);
        }
        if (-rules.window < f && f < rules.window)
            return search_end::found;
        // An offset exactly on the tolerance is neither inside the window nor beyond the threshold
        // when both equal it, as in algorithm 0. The trim then stays put and the next step
        // measures again.
        const bool moves = f > rules.threshold || f < -rules.threshold;
        if (moves) {
            int field = value.field();
            // The second argument tells the bisection on which side the offset lies, true for too
            // high. When it refuses to go on, a compensating search falls back to its best
            // reading, while the others keep the last value measured.
            if (!search.step(field, f > rules.threshold)) {
                if (rules.compensating) {
                    value.value = best_value;
                    f = best;
                }
                return search_end::stopped;
            }
            value.set_field(field);
        }
        // With write_every_step the register is written even if the value did not change. Weak
        // steps never get here, as they have already gone on to the next reading.
        if ((moves || rules.write_every_step) && !write_crystal(ctx, value.value))
            return search_end::failed;
        if (rules.restart_carrier && !rf_test(ctx, rf_test_carrier, channel, carrier_pattern))
            return search_end::failed;
    }
    get_trace_printer()("[ERR] loop over %d", reported_step_limit);
    fail_with(ctx, 0);
    return search_end::exhausted;
}

}  // namespace

// Does nothing and succeeds for keys outside ry34_keys. For the others the mode register gets 2 *
// channel + 5 both before and after tx_setup is cleared, for example 83 on channel 39; the first
// refused write ends the sequence.
bool ry34_tx_modify(calibration_context& ctx, int channel)
{
    if (!key_listed(ry34_keys, ctx.dut->device_key()))
        return true;
    const auto v = static_cast<std::uint16_t>(2 * channel + 5);
    const std::pair<std::uint16_t, std::uint16_t> writes[] = {
        {radio_reg::mode, v}, {radio_reg::tx_setup, 0}, {radio_reg::mode, v}};
    for (const auto& [reg, value] : writes)
        if (!write_rf(ctx, reg, value))
            return false;
    return true;
}

bool frequency_trim(calibration_context& ctx, int tolerance, int frequency, int algorithm, std::uint8_t& trim_value,
                    float& highest_power, float& offset, trim_trace& trace, bool compare, std::uint16_t expected)
{
    clear_last_error(ctx);
    trace.clear();
    if (!has_devices(ctx, false, true))
        return false;
    const std::uint32_t key = ctx.dut->device_key();
    const bool ry34 = key_listed(ry34_keys, key);
    const int store_item = ry34 ? radio_item::ry34_crystal : radio_item::crystal;
    // The trim is read from the crystal item but may be stored in another one, so both definitions
    // are checked before the device is reset.
    if (!items_defined(ctx, {radio_item::crystal, store_item}))
        return false;
    byte_vector stored;
    if (!reset_and_read_crystal(ctx, stored))
        return false;
    // The high byte is stored first: bytes 00 and 12 (hex) make 0x0012.
    const auto start = static_cast<std::uint16_t>(stored[0] * 256 + stored[1]);
    const bool five_bit_rom = rom_listed(crystal_5bit_roms, key);
    const bool five_bit = five_bit_rom || key_listed(kw6103_keys, key);
    if (compare && start != expected) {
        get_trace_printer()("Trim init value != Eeprom value (0x%04X, expected 0x%04X)", start, expected);
        return fail_with(ctx, start_not_expected_code);
    }
    // Without a comparison value, a start above 0x1F is accepted only for the ROMs in
    // crystal_5bit_roms. With compare set, the equality test above is the only check.
    if (!compare && !five_bit_rom && start > 0x1F) {
        get_trace_printer()("Trim init value over range! (0x%04X)", start);
        return fail_with(ctx, start_over_range_code);
    }
    crystal_value value = crystal_of(start, five_bit);
    const calibration_context::trim_average& average = ctx.trim_averages[crystal_slot];
    // Earlier results replace the low byte while the stored high byte stays: a sum of 45 over 3
    // trims with a high byte of 0 starts the search at 15. A count of 0 skips this and so avoids
    // dividing by zero.
    if (key_listed(average_keys, key) && average.count != 0)
        value.value = static_cast<std::uint16_t>(stored[0] * 256 + average.sum / average.count);

    const int channel = frequency - first_channel_mhz;
    if (!write_crystal(ctx, value.value) || !rf_test(ctx, rf_test_carrier, channel, carrier_pattern))
        return false;
    if (!ry34_tx_modify(ctx, channel)) {
        get_trace_printer()("ry34_tx_modify command failed!");
        return false;
    }

    float f = 0.0f;
    bool passed = false;
    if (algorithm == 0 || algorithm == 1) {
        const bool compensating = algorithm == 1;
        if (compensating)
            get_trace_printer()("[INFO] Frequency Trim use alogithm 1");
        // Algorithm 0 accepts and moves on the same limit, the tolerance. Algorithm 1 aims for
        // 3000 Hz or the tolerance, whichever is smaller, and moves on any offset other than zero
        // outside that window.
        const search_rules rules{compensating ? algorithm1_steps : algorithm0_steps,
                                 compensating ? std::min(tolerance, compensation_window_hz) : tolerance,
                                 compensating ? 0.0f : static_cast<float>(tolerance),
                                 compensating,
                                 compensating,
                                 false,
                                 five_bit_rom};
        carrier_meter meter{ctx, frequency, compensating ? -1 : meter_refused_code, compensating};
        const search_end end = run_search(ctx, meter, rules, channel, value, f, highest_power, trace);
        if (end == search_end::failed || end == search_end::exhausted)
            return false;
        // Algorithm 1 is judged against the full tolerance, since a stopped search may still hold
        // a usable best reading: with a tolerance of 5000, a best offset of -4200 misses the 3000
        // Hz window but passes. Algorithm 0 passes only when the window was hit.
        passed = compensating ? (-tolerance < f && f < tolerance) : end == search_end::found;
    }

    // The carrier is switched off before the verdict, so this also happens when the search stopped
    // without a good value. The offset and trim are handed to the caller in that case too, but
    // nothing is stored. An algorithm other than 0 or 1 measures nothing and ends in the same
    // failure.
    if (!rf_test(ctx, rf_test_stop, 0, 0))
        return false;
    offset = f;
    trim_value = static_cast<std::uint8_t>(five_bit ? (value.value & 0x1F) : (value.value & 0xFF));
    get_trace_printer()("[INFO] freq result freq:%f / value:0x%04X", static_cast<double>(f), value.value);
    if (!passed)
        return fail_with(ctx, 0);

    const byte_vector bytes{static_cast<std::uint8_t>(value.value >> 8), static_cast<std::uint8_t>(value.value)};
    if (!write_item(ctx, store_item, bytes) || !copy_eeprom_to_chip(ctx))
        return false;
    // Reached only after the value has been stored, so failed trims do not shift the average.
    ctx.update_trim_average(crystal_slot, trim_value);
    return true;
}

bool frequency_trim_kw6103(calibration_context& ctx, int tolerance, int frequency, int algorithm,
                           std::uint8_t& trim_value, float& highest_power, float& offset, trim_trace& trace)
{
    get_trace_printer()("###### [INFO] KW6103 Frequency Function ######");
    clear_last_error(ctx);
    trace.clear();
    if (!has_devices(ctx, false, true) || !items_defined(ctx, {radio_item::crystal}))
        return false;
    byte_vector stored;
    std::uint16_t reg = 0;
    if (!reset_and_read_crystal(ctx, stored) || !read_rf(ctx, radio_reg::crystal, reg))
        return false;
    // The search starts from the chip's register and not from the stored item, which only has to
    // be readable. Bit 4 is cleared and bits 0 to 3 are set, so the field begins at 0x0F, near the
    // middle of 0 to 31, while the bits above stay: 0x0034 becomes 0x002F.
    crystal_value value{0xFFE0, 0x1F, static_cast<std::uint16_t>((reg & kw6103_start_mask) | kw6103_start_field)};
    const int channel = frequency - first_channel_mhz;
    if (!write_crystal(ctx, value.value) || !rf_test(ctx, rf_test_carrier, channel, carrier_pattern))
        return false;

    int window = 0;
    float threshold = 0.0f;
    if (algorithm == 0) {
        window = tolerance;
        threshold = static_cast<float>(tolerance);
    } else if (algorithm == 1) {
        window = std::min(tolerance, compensation_window_hz);
    }
    carrier_meter meter{ctx, frequency, meter_refused_code, false};
    // Here the register is written after each step that read the frequency without hitting the
    // window, and the carrier is not restarted between steps.
    const search_rules rules{kw6103_steps, window, threshold, algorithm == 1, false, true, false};
    float f = 0.0f;
    const search_end end = run_search(ctx, meter, rules, channel, value, f, highest_power, trace);
    if (end == search_end::failed || end == search_end::exhausted)
        return false;
    offset = f;
    trim_value = static_cast<std::uint8_t>(value.value & 0x1F);
    get_trace_printer()("[INFO] freq result freq:%f / value:0x%04X", static_cast<double>(f), value.value);
    return write_item(ctx, radio_item::crystal, {static_cast<std::uint8_t>(value.value)}) && copy_eeprom_to_chip(ctx);
}

}  // namespace zvbttool::benchrun
