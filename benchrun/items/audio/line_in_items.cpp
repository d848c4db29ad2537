// Items 7300 and 7255: the tone through the DUT's line-in codec loopback on
// both channels, with their level difference judged; and one loopback tone
// measurement on the path 07 08 00 behind the fixture's external amplifier.

#include <cmath>

#include "benchrun/core/station_device.h"
#include "benchrun/items/audio/audio_path.h"
#include "benchrun/items/audio/audio_type.h"
#include "benchrun/items/audio/soundcard/audio_dump.h"
#include "benchrun/items/audio/tone_items.h"
#include "benchrun/items/audio/tone_measurement.h"
#include "benchrun/items/item_template.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/dut/dutbase.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

// line_in_limit_keys and line_in_keys repeat key strings from this table, so a renamed or
// renumbered column has to be changed in both places.
constexpr column_row line_in_columns[] = {
    {kind_integer, "730000:ITEM NO"},
    {kind_real, "730005:L_LIMIT_PWR"},
    {kind_real, "730010:L_PEAK"},
    {kind_real, "730015:L_LIMIT_HMDELTA"},
    {kind_real, "730020:L_HMRET"},
    {kind_real, "730025:L_NPEAHZ"},
    {kind_real, "730030:R_LIMIT_PWR"},
    {kind_real, "730035:R_PEAK"},
    {kind_real, "730040:R_LIMIT_HMDELTA"},
    {kind_real, "730045:R_HMRET"},
    {kind_real, "730050:R_NPEAHZ"},
    {kind_real, "730060:LR_PWR_Delta"},
    {kind_real, "730062:LR_PWR_Delta_LIM"},
    {kind_integer, "730099:TIME"},
    {kind_end, ""},
};

constexpr two_channel_limit_keys line_in_limit_keys = {"730005:L_LIMIT_PWR", "730015:L_LIMIT_HMDELTA",
                                                       "730030:R_LIMIT_PWR", "730040:R_LIMIT_HMDELTA",
                                                       "730062:LR_PWR_Delta_LIM", "%.2f"};
constexpr two_channel_keys line_in_keys = {"730010:L_PEAK", "730020:L_HMRET", "730025:L_NPEAHZ",
                                           "730035:R_PEAK", "730045:R_HMRET", "730050:R_NPEAHZ",
                                           "730060:LR_PWR_Delta", "730099:TIME"};

constexpr column_row amp_columns[] = {
    {kind_integer, "725500:ITEM NO"},
    {kind_real, "725505:LIMIT_PWR"},
    {kind_real, "725510:PEAK"},
    {kind_real, "725515:LIMIT_HMDELTA"},
    {kind_real, "725520:HMRET"},
    {kind_real, "725525:NPEAHZ"},
    {kind_integer, "725599:TIME"},
    {kind_end, ""},
};

// The channel loop takes the left selector first, so index 0 of the records is the left side and
// index 1 the right.
constexpr std::uint8_t left_selector = 2;
constexpr std::uint8_t right_selector = 1;
constexpr std::uint32_t codec_settle_ms = 100;
constexpr std::uint32_t amp_path_settle_ms = 1000;
// With eight pins per port, port 1 pin 6 is bit 1 * 8 + 6 = 14, and 1 << 14 is 0x4000.
constexpr std::uint32_t amp_pin_mask = 0x4000;   // P1_6

}  // namespace

// Plays the tone once per side through the loopback, resets the DUT, reports both sides and then
// judges. A failure after the amplifier step is kept in aborted instead of being returned, so that
// the reset and the report still happen.
errline_type audio_type::item_audio_line_in_electrical(std::uint32_t item, const std::string& params,
                                                       const errline_type& incoming)
{
    two_channel_limits limits;
    const auto read = [&] { return read_two_channel_params(params, *this, line_in_limit_keys, limits); };
    if (auto early = open_test_item(*this, item_spec{title(item), line_in_columns, true}, item, incoming, read))
        return *early;
    const std::uint32_t started = platform::time_get_time();

    // A failure here returns directly and skips the reset below, because this method has not
    // requested a loopback yet.
    if (limits.ext_amp) {
        if (!set_amplifier_gpio(dut.get()))
            return errline_type(item, 1, std::string());
        platform::sleep_ms(static_cast<std::uint32_t>(limits.amp_delay_ms));
    }
    audio_buffers records[2];
    bool aborted = false;
    const std::uint8_t selectors[2] = {left_selector, right_selector};
    for (int channel = 0; channel < 2; ++channel) {
        if (!line_in_audio_loopback(*this, selectors[channel])) {
            get_trace_printer()("[ERROR] line_in_audio_loopback failed");
            aborted = true;
            break;
        }
        // The wait is repeated for each channel because each one switches the loopback anew; a
        // tone played sooner could be measured on an unsettled path.
        platform::sleep_ms(codec_settle_ms);
        if (!play_and_record_tone(records[channel], false, false)) {
            aborted = true;
            break;
        }
        save_audio_dump(records[channel].samples, records[channel].spectrum);
    }
    // Runs whether or not the loop finished, so the DUT is not left in loopback by an early break.
    // A failed reset counts as an abort too, even after two good measurements.
    if (dut->sendReset(reset_timeout_ms) != 0)
        aborted = true;

    // After an abort a record may hold no tone, so its figures are reported but not judged: the
    // aborted test comes before both limit checks.
    const tone_figures left = figures_of(records[0]);
    const tone_figures right = figures_of(records[1]);
    const double lr_delta = report_two_channels(*this, line_in_keys, limits, left, right, elapsed_ms(started));

    // The level difference is judged before the levels.
    if (aborted)
        return errline_type(item, std::abs(last_dut_status), std::string());
    // The comparison is strict, so a difference equal to the limit passes: with a limit of 3.0,
    // 3.0 passes and 3.1 fails.
    if (lr_delta > limits.lr)
        return power_delta_failure(item, left, right, limits.lr);
    // Each side has its own pair of limits: power and delta for the left, power2 and delta2 for
    // the right. A figure equal to its limit passes.
    if (left.peak < limits.power || left.hmret < limits.delta || right.peak < limits.power2 ||
        right.hmret < limits.delta2)
        return errline_type(item, 0, std::string());
    // A pass returns a default-built result and does not hand on incoming.
    return {};
}

// Checks the path, switches the amplifier if asked, sets the path, measures, reports and then
// judges. Failures before the path command return at once; from that command on they are kept in
// abort_code, so the result row is still written.
errline_type audio_type::item_audio_with_amp(std::uint32_t item, const std::string& params,
                                             const errline_type& incoming)
{
    double power_limit = 0.0, delta_limit = 0.0;
    bool ext_amp = false;
    std::uint64_t amp_delay_ms = 0;
    const auto read = [&] {
        item_params in(params);
        std::uint32_t retry = 0, algorithm = 0;
        return read_limit(in, *this, "PWRLIMIT", "725505:LIMIT_PWR", "%.4f", power_limit) &&
               read_limit(in, *this, "HMDELTA", "725515:LIMIT_HMDELTA", "%.4f", delta_limit) &&
               in.flag("EXT_AMP", ext_amp) && read_delay_ms(in, "EXT_AMP_DELAY", amp_delay_ms) &&
               in.decimal("RETRY", retry) && in.decimal("ALGORITHM", algorithm);
    };
    if (auto early = open_test_item(*this, item_spec{title(item), amp_columns, true}, item, incoming, read))
        return *early;
    const std::uint32_t started = platform::time_get_time();

    // The clock already runs, so this check counts in TIME. Only its code is passed on, under this
    // item's number, without its text.
    const errline_type checked = check_audio_path_issue(*this);
    if (checked.failed)
        return errline_type(item, checked.code, std::string());
    if (ext_amp) {
        byte_vector reply;
        if (dut->setGPIO(amp_pin_mask, amp_pin_mask, amp_pin_mask, reply) != 0) {
            get_trace_printer()("[ERROR] Set GPIO P1_6!");
            return errline_type(item, 1, std::string());
        }
        platform::sleep_ms(static_cast<std::uint32_t>(amp_delay_ms));
    }
    audio_buffers record;
    // Codes are stored as absolute values, so -1 cannot be mistaken for one, and a stored 0 would
    // still count as an abort.
    int abort_code = -1;   // none
    const int status = zvbtdev::hci_audio_path_ex(*dut, 0x07, 0x08, 0x00);
    if (status != 0) {
        abort_code = std::abs(status);
    } else {
        platform::sleep_ms(amp_path_settle_ms);
        if (loopback_tone_test(*this, record, false))
            save_audio_dump(record.samples, record.spectrum);
        else
            abort_code = std::abs(last_dut_status);
    }

    const int elapsed = elapsed_ms(started);
    const tone_figures f = figures_of(record);
    write_figure(*this, "725510:PEAK", f.peak);
    write_figure(*this, "725520:HMRET", f.hmret);
    write_figure(*this, "725525:NPEAHZ", f.npeahz);
    set_result_value("725599:TIME", format_string("%d", elapsed));
    trace_channel("ch1", f, power_limit, delta_limit);
    output_msg(channel_segment("", f, power_limit, delta_limit) + time_segment(elapsed));

    // Tested ahead of the limits, so a path or loopback failure is returned under its own code and
    // not judged by figures from a record without a tone.
    if (abort_code >= 0)
        return errline_type(item, abort_code, std::string());
    if (f.peak < power_limit || f.hmret < delta_limit)
        return errline_type(item, 0, std::string());
    return {};
}

}  // namespace zvbttool::benchrun
