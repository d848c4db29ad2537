#pragma once
// What the tone loopback items share: the three figures of a measurement,
// limits written to their columns as they are read, the amplifier delay, the
// per-channel trace and message segments, and tone_test, the two-pass
// measurement of the dual-microphone items.

#include <cstdint>
#include <string>
#include <vector>

#include "benchrun/core/step_result.h"
#include "benchrun/items/audio/audio_buffers.h"
#include "benchrun/items/item_params.h"

namespace zvbttool::benchrun {

class audio_type;
class element_type;

// PEAK, HMRET and NPEAHZ of a record (all 0 for a record not measured).
struct tone_figures {
    double peak = 0.0;
    double hmret = 0.0;
    double npeahz = 0.0;
};
tone_figures figures_of(const audio_buffers& record);

// Reads a required limit and writes it to its column in form ("%.2f" or "%.4f") at once.
bool read_limit(item_params& in, element_type& group, const char* key, const char* column, const char* form,
                double& out);

// The amplifier's wait: seconds whose milliseconds fit an int (2147483 s at
// most); a larger value is malformed like one that does not convert.
inline constexpr std::uint32_t max_delay_seconds = 2147483;
bool read_delay_ms(item_params& in, const char* key, std::uint64_t& ms);

// Milliseconds since started (a platform::time_get_time reading).
int elapsed_ms(std::uint32_t started);

// "%.4f" of a figure into its column.
void write_figure(element_type& group, const char* column, double value);

// "[INFO] <label>:res_pwr:%.4f, tar_pwr:%.4f, res_delta:%.4f, tar_delta:%.4f" to the trace sink.
void trace_channel(const char* label, const tone_figures& f, double power_limit, double delta_limit);
// "'<label> Peak:%.2f(%.2f), HmDelta:%.2f(%.2f)' " of the output message ("'Peak:..." without a label).
std::string channel_segment(const char* label, const tone_figures& f, double power_limit, double delta_limit);
// "'time:%d msec'".
std::string time_segment(int ms);

// The two-channel items' report (7300, 7270): the figure columns, LR delta
// and TIME written, the ch1/ch2 traces, and the output message of the
// [L-CH], [R-CH] and [LR] segments and the time. Returns the LR delta.
struct two_channel_keys {
    const char* left_peak;
    const char* left_hmret;
    const char* left_npeahz;
    const char* right_peak;
    const char* right_hmret;
    const char* right_npeahz;
    const char* lr_delta;
    const char* time;
};
struct two_channel_limits {
    double power = 0.0;
    double delta = 0.0;
    double power2 = 0.0;
    double delta2 = 0.0;
    double lr = 0.0;
    bool ext_amp = false;
    std::uint64_t amp_delay_ms = 0;
};
// The limit columns of the two-channel items and their text form.
struct two_channel_limit_keys {
    const char* power;
    const char* delta;
    const char* power2;
    const char* delta2;
    const char* lr;
    const char* form;
};
// PWRLIMIT, HMDELTA, PWRLIMIT2, HMDELTA2, LIMIT_LR_POWER_DELTA (each written
// to its column as read), EXT_AMP, EXT_AMP_DELAY, RETRY, ALGORITHM.
bool read_two_channel_params(const std::string& params, element_type& group, const two_channel_limit_keys& keys,
                             two_channel_limits& limits);
double report_two_channels(element_type& group, const two_channel_keys& keys, const two_channel_limits& limits,
                           const tone_figures& left, const tone_figures& right, int elapsed);
// The failure of a level difference above its limit (code 0).
errline_type power_delta_failure(std::uint32_t item, const tone_figures& left, const tone_figures& right,
                                 double limit);

// One pass of tone_test.
struct tone_result {
    double peak_db = 0.0;
    double spur_db = 0.0;
    double spur_hz = 0.0;
};

// Two passes, each with the DUT's path mode 7 (or 8 on the second pass with
// separate paths) and the bytes 08 00, the stereo tone on the pass's channel,
// the DUT reset and the recording dumped. Results carry item 0.
errline_type tone_test(std::vector<tone_result>& results, audio_type& group, bool separate_paths);

}  // namespace zvbttool::benchrun
