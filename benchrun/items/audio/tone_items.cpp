/*
 * Turns recorded loopback tones into figures, result columns, trace lines and message text for
 * test items, and runs the two-pass measurement. Parameters are read first, which fills the
 * limits; the measured figures are then reported next to those limits. The reporting functions
 * compare nothing: report_two_channels returns the level difference and leaves the verdict to its
 * caller, for which power_delta_failure builds the error. tone_test stands apart, driving the
 * device and collecting raw results itself.
 */
#include "benchrun/items/audio/tone_items.h"

#include <cmath>

#include "benchrun/core/element_type.h"
#include "benchrun/core/station_device.h"
#include "benchrun/items/audio/audio_type.h"
#include "benchrun/items/audio/soundcard/audio_dump.h"
#include "benchrun/items/audio/tone_measurement.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/dut/dutbase.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

constexpr std::uint8_t stereo_path_mode = 7;    // both microphones
constexpr std::uint8_t right_path_mode = 8;     // the second microphone alone
constexpr std::uint32_t path_settle_ms = 100;

}  // namespace

tone_figures figures_of(const audio_buffers& record)
{
    // A peak of -3 and a spur of -63 give an hmret of 60, so a larger value means a weaker spur.
    return {record.peak_db, record.peak_db - record.spur_db, record.spur_hz};
}

bool read_limit(item_params& in, element_type& group, const char* key, const char* column, const char* form,
                double& out)
{
    // The column is written only after the value converts; a failed read leaves it untouched.
    if (!in.number(key, out))
        return false;
    group.set_result_value(column, format_string(form, out));
    return true;
}

bool read_delay_ms(item_params& in, const char* key, std::uint64_t& ms)
{
    std::uint32_t seconds = 0;
    if (!in.decimal_at_most(key, max_delay_seconds, seconds))
        return false;
    // Widened before multiplying. The largest accepted value, 2147483 s, gives 2147483000, just
    // under the int limit of 2147483647.
    ms = std::uint64_t{seconds} * 1000u;
    return true;
}

// The difference stays right when the 32-bit counter wraps: from 4294967000 to 200 it gives 496
// ms.
int elapsed_ms(std::uint32_t started) { return static_cast<int>(platform::time_get_time() - started); }

void write_figure(element_type& group, const char* column, double value)
{
    group.set_result_value(column, format_string("%.4f", value));
}

void trace_channel(const char* label, const tone_figures& f, double power_limit, double delta_limit)
{
    get_trace_printer()("[INFO] %s:res_pwr:%.4f, tar_pwr:%.4f, res_delta:%.4f, tar_delta:%.4f", label, f.peak,
                        power_limit, f.hmret, delta_limit);
}

// label is dereferenced and so must not be null; an empty string drops the label and the space
// after it. The trailing space separates the segments when they are joined.
std::string channel_segment(const char* label, const tone_figures& f, double power_limit, double delta_limit)
{
    return format_string("'%s%sPeak:%.2f(%.2f), HmDelta:%.2f(%.2f)' ", label, *label != '\0' ? " " : "", f.peak,
                         power_limit, f.hmret, delta_limit);
}

std::string time_segment(int ms) { return format_string("'time:%d msec'", ms); }

bool read_two_channel_params(const std::string& params, element_type& group, const two_channel_limit_keys& keys,
                             two_channel_limits& limits)
{
    item_params in(params);
    std::uint32_t retry = 0, algorithm = 0;
    // The chain stops at the first failure: if HMDELTA is bad, the PWRLIMIT column is already
    // written, the later ones are not, and limits is partly filled. RETRY and ALGORITHM must
    // convert, but their values are dropped.
    return read_limit(in, group, "PWRLIMIT", keys.power, keys.form, limits.power) &&
           read_limit(in, group, "HMDELTA", keys.delta, keys.form, limits.delta) &&
           read_limit(in, group, "PWRLIMIT2", keys.power2, keys.form, limits.power2) &&
           read_limit(in, group, "HMDELTA2", keys.delta2, keys.form, limits.delta2) &&
           read_limit(in, group, "LIMIT_LR_POWER_DELTA", keys.lr, keys.form, limits.lr) &&
           in.flag("EXT_AMP", limits.ext_amp) && read_delay_ms(in, "EXT_AMP_DELAY", limits.amp_delay_ms) &&
           in.decimal("RETRY", retry) && in.decimal("ALGORITHM", algorithm);
}

double report_two_channels(element_type& group, const two_channel_keys& keys, const two_channel_limits& limits,
                           const tone_figures& left, const tone_figures& right, int elapsed)
{
    // Levels of -3.2 and -5.0 give 1.8 whichever channel is louder. The caller gets full
    // precision, while the message shows two decimals.
    const double lr_delta = std::fabs(left.peak - right.peak);
    write_figure(group, keys.left_peak, left.peak);
    write_figure(group, keys.left_hmret, left.hmret);
    write_figure(group, keys.left_npeahz, left.npeahz);
    write_figure(group, keys.right_peak, right.peak);
    write_figure(group, keys.right_hmret, right.hmret);
    write_figure(group, keys.right_npeahz, right.npeahz);
    write_figure(group, keys.lr_delta, lr_delta);
    group.set_result_value(keys.time, format_string("%d", elapsed));
    trace_channel("ch1", left, limits.power, limits.delta);
    trace_channel("ch2", right, limits.power2, limits.delta2);
    group.output_msg(channel_segment("[L-CH]", left, limits.power, limits.delta) +
                     channel_segment("[R-CH]", right, limits.power2, limits.delta2) +
                     format_string("'[LR] PeakDelta:%.2f(%.2f)' ", lr_delta, limits.lr) + time_segment(elapsed));
    return lr_delta;
}

errline_type power_delta_failure(std::uint32_t item, const tone_figures& left, const tone_figures& right,
                                 double limit)
{
    // No test is made here: the text is built whatever the levels are.
    return errline_type(item, 0,
                        format_string("[ERROR]power delta |ch1:%.2f - ch2:%.2f| > %.2f", left.peak, right.peak, limit));
}

errline_type tone_test(std::vector<tone_result>& results, audio_type& group, bool separate_paths)
{
    const auto trace = get_trace_printer();
    // Emptied before anything can fail, so results never holds the passes of a former call.
    results.clear();
    zvbtdev::dutbase_type* dut = group.dut.get();
    if (dut == nullptr)
        return errline_type(0, 1, "audioloopback command fail");
    for (int pass = 0; pass < 2; ++pass) {
        const std::uint8_t mode = separate_paths && pass == 1 ? right_path_mode : stereo_path_mode;
        if (zvbtdev::hci_audio_path_ex(*dut, mode, 0x08, 0x00) != 0)
            return errline_type(0, 1, "audioloopback command fail");
        platform::sleep_ms(path_settle_ms);
        audio_buffers record;
        if (!play_and_record_tone(record, true, pass == 0)) {
            trace("[ERROR] tone_test failed");
            return errline_type(0, 30, "tone_test failed");
        }
        // Stored before the reset, so a failed reset returns an error with this pass's values
        // already in results. The number of entries is thus no sign of success; the returned
        // errline_type is.
        results.push_back({record.peak_db, record.spur_db, record.spur_hz});
        if (dut->sendReset(reset_timeout_ms) != 0) {
            trace("[ERROR] after tone_test() cmd r faild ");
            return errline_type(0, 1, "after tone_test() cmd r faild");
        }
        // Reached only when the reset worked, so a pass whose reset failed is not dumped.
        save_audio_dump(record.samples, record.spectrum);
    }
    return {};
}

}  // namespace zvbttool::benchrun
