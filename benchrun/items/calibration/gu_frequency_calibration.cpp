/*
 * Searches the crystal trim field in a loop: the DUT transmits, the board reads the carrier
 * offset, the offset picks the next field value, and the register is rewritten for the next
 * reading. Both calibrations fill a gu_search and hand it to calibrate, which resets the DUT,
 * brings up the link, runs the search and leaves the chosen value in that struct. The entry points
 * store the value in EEPROM, and only after calibrate has succeeded. The power pre-read runs once
 * the link is up, because it needs a transmitter and a receiver already set up.
 */
#include "benchrun/items/calibration/gu_frequency_calibration.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "benchrun/instruments/wendmark/wendmark2.h"
#include "benchrun/instruments/wendmark/wendmark2_5.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {
namespace {

constexpr int search_steps = 32;
constexpr int compensation_window_hz = 3000;
// Start value of the best offset: the first reading under 100000 Hz in magnitude replaces it. If
// none does, it fails the final check for any tolerance up to that value.
constexpr int no_best_hz = 100000;
constexpr int samples_default = 16;
// The two-point evaluation starts with 3 samples a reading and goes over to 10 at the first
// flagged one, so the readings behind the estimate rest on more samples than the coarse steps.
constexpr int samples_before_range = 3;
constexpr int samples_in_range = 10;
constexpr int two_point_nudge = 5;
constexpr int field_max = 31;
constexpr std::uint32_t reset_settle_ms = 100;
constexpr std::uint32_t tx_settle_ms = 1;
using zvbtdev::rssi_edr;
constexpr int gu_no_packets = -1;
constexpr std::uint16_t gu_tx_mode = 0x53;

// The pre-read's reading: the DUT transmits, the golden unit's RSSI sets
// the flag again on success; the transmission stops in every case.
void read_preread_level(calibration_context& ctx, int frequency)
{
    // A failed start or RSSI read is not reported: valid stays 0, because both callers clear it
    // before coming here.
    if (ctx.dut->start_tx(frequency)) {
        platform::sleep_ms(tx_settle_ms);
        if (ctx.board->Get_RSSI(rssi_edr, ctx.txpower_preread.rssi) == 0) {
            get_trace_printer()(" << TxPwrPreRead :%.4f", ctx.txpower_preread.rssi);
            ctx.txpower_preread.valid = 1;
        }
    }
    (void)ctx.dut->stop_tx();
}

// The pre-read without its register set-up (the kw6103 calibration's own).
void inline_preread(calibration_context& ctx, int frequency)
{
    // Cleared first, so that a failed reading cannot leave the old request flag standing as if it
    // were a result.
    ctx.txpower_preread.valid = 0;
    read_preread_level(ctx, frequency);
}

// The offset search shared by both calibrations.
struct gu_search {
    gu_search(calibration_context& context, int tolerance_hz, int frequency_mhz, int algorithm_number, bool with_two_point)
        : ctx(context), tolerance(tolerance_hz), frequency(frequency_mhz), algorithm(algorithm_number),
          two_point(with_two_point)
    {
    }

    calibration_context& ctx;
    int tolerance;
    int frequency;
    int algorithm;
    bool two_point;   // the wendmark2 evaluation

    // kept holds the register bits outside the search and field the 5 bits being searched. value()
    // joins them, so the search can move field without disturbing the rest.
    std::uint16_t kept = 0;
    int field = 0;
    // window is the exclusive pass limit of the plain bisection, threshold the offset beyond which
    // it moves. calibrate derives both from the algorithm number.
    int window = 0;
    int threshold = 0;
    bisection bisect;
    int best = no_best_hz;
    std::uint16_t best_value = 0;
    std::vector<trim_step> in_range;   // {offset, field} of the flagged readings
    int samples = samples_default;
    // Set when the evaluation accepts a reading. A search that ended with this still false ran out
    // of bisection steps.
    bool passed = false;

    std::uint16_t value() const { return static_cast<std::uint16_t>(kept | field); }
    void set_value(std::uint16_t v)
    {
        // The split is at bit 5 whichever mask calibrate used, so a value made by value() comes
        // back unchanged.
        kept = static_cast<std::uint16_t>(v & ~0x1F);
        field = v & 0x1F;
    }

    // One reading's evaluation: false when it ended the search.
    bool evaluate(int f, bool flagged)
    {
        // Only flagged readings build the estimate. The others go on bisecting and do not reset
        // the flagged readings already gathered.
        if (two_point) {
            if (!flagged)
                return bisection_step(f);
            return two_point_step(f);
        }
        // Both limits are exclusive: with a window of 3000, a reading of 2999 Hz passes and 3000
        // Hz does not.
        if (-window < f && f < window) {
            passed = true;
            return false;
        }
        // This has to come before the bisection step, which moves field: value() must still be the
        // setting that was measured. Between equal magnitudes the earlier reading stays.
        if (std::abs(f) < std::abs(best)) {
            get_trace_printer()("[ Compensation ] old freq %dHz, new freq :%d, old value : 0x%04X, new value:0x%04X",
                                best, f, best_value, value());
            best = f;
            best_value = value();
        }
        return bisection_step(f);
    }

    // Up when above the threshold, down when below it, else no change;
    // false when the half step is 0.
    bool bisection_step(int f)
    {
        // With algorithm 0 the threshold is the tolerance itself, so a reading of exactly that
        // size neither passes nor moves the field, and the same setting is measured again.
        // Otherwise the threshold is 0 and the sign alone decides.
        if (f > threshold)
            return bisect.step(field, true);
        if (f < -threshold)
            return bisect.step(field, false);
        return true;
    }

    bool two_point_step(int f)
    {
        samples = samples_in_range;
        in_range.push_back({static_cast<float>(f), static_cast<std::uint16_t>(field)});
        switch (in_range.size()) {
        // The first flagged reading leaves the field alone, so the next one repeats the setting
        // with the larger sample count. The estimate does not use this one.
        case 1:
            return true;
        case 2:
            get_trace_printer()("[INFO] Got DUT's 1 point, Current 0x%04X", value());
            // A positive offset moves the field up, as in the bisection. The clamp keeps it within
            // 5 bits, so the nudge from 29 ends at 31.
            field = std::clamp(field + (f > 0 ? two_point_nudge : -two_point_nudge), 0, field_max);
            get_trace_printer()("[INFO] Next 0x%04X", value());
            return true;
        case 3: {
            get_trace_printer()("[INFO] Got DUT's 2 point");
            const double c1 = in_range[1].field;
            const double f1 = in_range[1].offset;
            const double c2 = in_range[2].field;
            const double f2 = in_range[2].offset;
            get_trace_printer()("meas_info core0 :%.2f, freq0:%.2f", c1, f1);
            get_trace_printer()("meas_info core1 :%.2f, freq1:%.2f", c2, f2);
            // Two equal offsets give no slope: the reading's bisection step instead.
            if (f2 == f1)
                return bisection_step(f);
            // The line through both points, solved for offset 0 and cut to a whole step: field 15
            // at 2000 Hz and field 20 at -1000 Hz give 15 + 5 / -3000 * -2000 = 18.33, so 18. The
            // clamp catches estimates that land outside the field, which can happen when both
            // offsets have the same sign.
            const double estimate = std::trunc(c1 + (c2 - c1) / (f2 - f1) * (0 - f1));
            field = static_cast<int>(std::clamp(estimate, 0.0, static_cast<double>(field_max)));
            get_trace_printer()("meas_info freq core est : 0x%04x", value());
            return true;
        }
        default:
            // A fourth flagged reading ends the search whatever its size; calibrate still holds it
            // against the tolerance.
            get_trace_printer()("[INFO] Got ideal frequency");
            passed = true;
            return false;
        }
    }
};

bool start_link(calibration_context& ctx, int frequency)
{
    if (!send_reset(ctx))
        return false;
    platform::sleep_ms(reset_settle_ms);
    // One random key goes to both sides, so that transmitter and receiver are set up with the same
    // sync value.
    const std::uint32_t sync = ctx.board->get_random_key();
    if (!ctx.dut->init_tx(sync, false)) {
        get_trace_printer()("init_tx Failed! %d", -1);
        return fail_with(ctx, -1);
    }
    if (!ctx.board->init_rx(sync)) {
        get_trace_printer()("init_rx Failed! %d", 0);
        return fail_with(ctx, code_board);
    }
    if (!ctx.board->start_rx(frequency)) {
        get_trace_printer()("start Failed! %d", frequency);
        return fail_with(ctx, code_board);
    }
    return true;
}

enum class search_end { ended, unfinished };

// The measuring steps; unfinished when a step failed or the steps ran out.
search_end run_search(gu_search& s, std::uint8_t& trim_value, int& f, trim_trace& trace)
{
    calibration_context& ctx = s.ctx;
    for (int step = 0; step < search_steps; ++step) {
        // Transmission is started and stopped around each reading, so the register is rewritten
        // with the transmitter stopped. The failure exits may leave it running, which calibrate's
        // own stop_tx covers.
        if (!ctx.dut->start_tx(s.frequency)) {
            fail_with(ctx, -1);
            return search_end::unfinished;
        }
        platform::sleep_ms(tx_settle_ms);
        bool flagged = false;
        const int status = ctx.board->measure_freq_offset(s.samples, f, flagged);
        if (status != 0) {
            get_trace_printer()("Get_Rx_Freq Failed! %d", status);
            // Missing packets reach the caller as trim_value 0xFF with error code 0. Any other
            // status becomes the code and leaves trim_value alone.
            if (status == gu_no_packets)
                trim_value = 0xFF;
            fail_with(ctx, status == gu_no_packets ? 0 : status);
            return search_end::unfinished;
        }
        if (!ctx.dut->stop_tx()) {
            fail_with(ctx, -1);
            return search_end::unfinished;
        }
        trace.push_back({static_cast<float>(f), static_cast<std::uint16_t>(s.value() & 0x1F)});
        get_trace_printer()("[ No.%d ] freq %dHz , trim value : 0x%04X", step, f, s.value());
        // The reading that ends the search is followed by no further write; a step that continues
        // writes even an unchanged value.
        if (!s.evaluate(f, flagged))
            return search_end::ended;
        get_trace_printer()(" freq %s 0 ,change RF freq data : 0x%04X", f > 0 ? ">" : "<", s.value());
        const int write = ctx.dut->writeRf(radio_reg::crystal, s.value());
        if (write != 0) {
            get_trace_printer()("writeRf Failed! %d", write);
            fail_with(ctx, write);
            return search_end::unfinished;
        }
    }
    return search_end::unfinished;
}

// Set-up, search and the stop of both calibrations; the caller stores.
bool calibrate(gu_search& s, bool kw6103, bool expect, std::uint16_t expected, std::uint8_t& trim_value,
               float& offset, trim_trace& trace, bool& five_bit)
{
    calibration_context& ctx = s.ctx;
    trace.clear();
    clear_last_error(ctx);
    if (!has_devices(ctx, true, false))
        return false;
    const std::uint32_t key = ctx.dut->device_key();
    const bool ry34 = key_listed(ry34_keys, key);
    // A kw6103 run asks for the crystal item even when the key is in the ry34 list, which matches
    // the item its entry point writes.
    if (!items_defined(ctx, {kw6103 || !ry34 ? radio_item::crystal : radio_item::ry34_crystal}))
        return false;
    const bool preread = ctx.txpower_preread.valid != 0;
    if (!start_link(ctx, s.frequency))
        return false;
    if (preread) {
        if (kw6103)
            inline_preread(ctx, s.frequency);
        else
            tx_power_preread(ctx, s.frequency);
    }

    std::uint16_t start = 0;
    if (!read_rf(ctx, radio_reg::crystal, start))
        return false;
    five_bit = rom_listed(gu_5bit_roms, key);
    if (!kw6103) {
        get_trace_printer()(" first rf 14 : %04x", start);
        if (!five_bit && expect && start != expected) {
            get_trace_printer()("Rf value != Eeprom value (0x%04X, expected 0x%04X)", start, expected);
            return fail_with(ctx, start_not_expected_code);
        }
        if (!five_bit && !expect && start > 0x1F) {
            get_trace_printer()("Trim init value over range! (0x%04X)", start);
            return fail_with(ctx, start_over_range_code);
        }
    }
    // Without a 5-bit ROM, bits 5 to 7 are dropped too: a start of 0x12F4 gives kept 0x1200 and
    // field 0x14, where a 5-bit ROM keeps 0x12E0. The first reading still measures the register as
    // it was found, since the search writes it only after a reading.
    s.kept = static_cast<std::uint16_t>(start & (five_bit ? 0xFFE0 : 0xFF00));
    s.field = start & 0x1F;
    // The window can be tighter than the final check: with algorithm 1 and a tolerance of 5000 the
    // bisection aims for 3000 Hz, yet a best reading of 4000 Hz is still accepted at the end.
    s.window = s.algorithm == 0 ? s.tolerance : std::min(s.tolerance, compensation_window_hz);
    s.threshold = s.algorithm == 0 ? s.tolerance : 0;
    s.samples = s.two_point ? samples_before_range : samples_default;

    int f = 0;
    const search_end end = run_search(s, trim_value, f, trace);
    (void)ctx.dut->stop_tx();
    // Both stops run after a failed search as well, and a failed stop_rx replaces the code the
    // search left.
    if (!ctx.board->stop_rx()) {
        get_trace_printer()("Stop_Rx_Freq Failed! %d", 0);
        return fail_with(ctx, code_board);
    }
    // A clear last_error means that no step failed and the 32 steps were simply used up, which is
    // reported as code 0.
    if (end == search_end::unfinished)
        return ctx.last_error.failed ? false : fail_with(ctx, 0);
    // Offset and value are replaced together, so the tolerance check and the stored value refer to
    // the same reading.
    if (!s.passed && s.algorithm == 1) {
        get_trace_printer()("[ Use Compensation Value ]");
        f = s.best;
        s.set_value(s.best_value);
    }
    // Both results are filled in before the tolerance check, so the caller also gets them for a
    // crystal that fails it.
    offset = static_cast<float>(f);
    trim_value = static_cast<std::uint8_t>(kw6103 || five_bit ? (s.value() & 0x1F) : (s.value() & 0xFF));
    if (!(-s.tolerance < f && f < s.tolerance))
        return fail_with(ctx, 0);
    return true;
}

}  // namespace

bool is_wendmark2_board(const zvbtdev::test_board_type& board)
{
    return board.type_id() == zvbtdev::wendmark2::model_id || board.type_id() == zvbtdev::wendmark2_5::model_id;
}

bool frequency_calibration(calibration_context& ctx, int tolerance, int frequency, int algorithm,
                           std::uint8_t& trim_value, float& offset, trim_trace& trace)
{
    gu_search s{ctx, tolerance, frequency, algorithm, false};
    bool five_bit = false;
    if (!calibrate(s, true, false, 0, trim_value, offset, trace, five_bit))
        return false;
    // The low byte of the whole value is stored, while trim_value carries just the field: on a
    // 5-bit ROM 0x12F3 stores 0xF3 and reports 0x13.
    return write_item(ctx, radio_item::crystal, {static_cast<std::uint8_t>(s.value())});
}

bool frequency_calibration_two_point(calibration_context& ctx, int tolerance, int frequency, int algorithm,
                                     bool expect, std::uint16_t expected, std::uint8_t& trim_value, float& offset,
                                     trim_trace& trace)
{
    // The board pointer is tested here because the search is built before calibrate checks the
    // devices.
    gu_search s{ctx, tolerance, frequency, algorithm, ctx.board && is_wendmark2_board(*ctx.board)};
    bool five_bit = false;
    if (!calibrate(s, false, expect, expected, trim_value, offset, trace, five_bit))
        return false;
    const int item = key_listed(ry34_keys, ctx.dut->device_key()) ? radio_item::ry34_crystal : radio_item::crystal;
    const std::uint16_t v = s.value();
    // High byte first. The copy to the chip runs only if the EEPROM write succeeded.
    return write_item(ctx, item, {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}) &&
           copy_eeprom_to_chip(ctx);
}

void tx_power_preread(calibration_context& ctx, int frequency)
{
    if (ctx.txpower_preread.valid == 0 || !ctx.dut || !ctx.board)
        return;
    // Cleared up front, so each early return below leaves the pre-read marked as not taken.
    ctx.txpower_preread.valid = 0;
    std::uint16_t reg = 0;
    if (ctx.dut->readRf(radio_reg::txpower, reg) != 0)
        return;
    const zvbtdev::item_location where = ctx.dut->eeprom_item_location(radio_item::txpower_level4);
    byte_vector stored;
    if (!where.has_address() || ctx.dut->readEEPROM(where.address, 1, stored, eeprom_timeout_ms) != 0 ||
        stored.empty())
        return;
    const std::uint16_t value = txpower_register_value(ctx.dut->device_key(), stored[0], reg);
    ctx.txpower_preread.trim_value = stored[0];
    if (ctx.dut->writeRf(radio_reg::txpower, value) != 0 || ctx.dut->writeRf(radio_reg::tx_setup, 0) != 0 ||
        ctx.dut->writeRf(radio_reg::mode, gu_tx_mode) != 0)
        return;
    read_preread_level(ctx, frequency);
}

bool gu_measure_channels(calibration_context& ctx, gu_channel_record& record, int mode)
{
    if (mode < 1 || mode > 3)
        return true;
    for (gu_channel& channel : record.channels) {
        channel.level = 0.0;
        channel.offset = 0;
    }
    if (!has_devices(ctx, true, false))
        return false;
    // The mode is read as two flags, bit 0 for offsets and bit 1 for levels, so 3 asks for both.
    const bool offsets = (mode & 1) != 0;
    const bool levels = (mode & 2) != 0;
    for (gu_channel& channel : record.channels) {
        if (!channel.enabled)
            continue;
        // There is no init_tx or init_rx here, so the link set-up of the preceding calibration is
        // expected to be in place.
        bool ok = ctx.dut->start_tx(channel.frequency) && ctx.board->start_rx(channel.frequency);
        if (ok && levels)
            ok = ctx.board->Get_RSSI(rssi_edr, channel.level) == 0;
        bool flagged = false;
        if (ok && offsets)
            ok = ctx.board->measure_freq_offset(samples_default, channel.offset, flagged) == 0;
        ok = ok && ctx.dut->stop_tx() && ctx.board->stop_rx();
        // A failure skips the remaining stages, stops included, so both stops are issued here
        // whichever of them already ran. Later channels keep their zeros.
        if (!ok) {
            get_trace_printer()("[ERROR] golden-unit reading on %d MHz failed", channel.frequency);
            (void)ctx.dut->stop_tx();
            (void)ctx.board->stop_rx();
            return false;
        }
    }
    return true;
}

}  // namespace zvbttool::benchrun
