#pragma once
// What the application-mode audio items share: their nine parameters read
// and checked, the stereo recording of several seconds, its power and noise
// windows, and the two judgements: the highest spectral levels in two fixed
// bin ranges against a left and a right limit, and the extremes of the noise
// window against an upper and a lower limit.
//
// Runs on the site's tester thread while the site holds the sound card. The
// functions report by their results only; the items turn them into error lines.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "benchrun/items/audio/app_audio_params.h"

namespace zvbttool::benchrun {

// A window's unit: 44100 recorded values (half a second of stereo).
inline constexpr std::uint64_t analysis_block_values = 44100;
// The spectrum's two judged ranges: the left tone's and the right tone's bins.
inline constexpr std::size_t power_left_first_bin = 176;
inline constexpr std::size_t power_left_last_bin = 196;
inline constexpr std::size_t power_right_first_bin = 213;
inline constexpr std::size_t power_right_last_bin = 233;

// TOTAL_RECORD_TIME, PWR_ANALYSIS_OFFSET, PWR_ANALYSIS_TIME, PWR_LIMIT_LEFT,
// PWR_LIMIT_RIGHT, NOISE_ANALYSIS_OFFSET, NOISE_ANALYSIS_TIME, NOISE_UP_LIMIT
// and NOISE_DOWN_LIMIT, each required, read in that order up to the first one
// missing or malformed. True when all were read, both windows lie within the
// recording (sums in 64 bits: they cannot wrap) and NOISE_DOWN_LIMIT <= NOISE_UP_LIMIT.
bool read_app_audio_params(app_audio_params& params, const std::string& text);

// Records duration_ms of stereo on the station's card and cuts the windows
// (extract_analysis_windows); false on any failure.
bool run_audio_record(app_audio_params& params, std::uint64_t duration_ms);

// total_raw, fft_raw and the sorted noise from the recorded values, each
// dumped; false when a window does not lie within the recording or the power
// window holds fewer than 8192 values.
bool extract_analysis_windows(app_audio_params& params, std::vector<double> values);

// PWR_FFT_LEFT, PWR_FFT_RIGHT, fft and power_ok (a level equal to its limit passes).
void check_fft_power(app_audio_params& params);

// NOISE_UP_VAL, NOISE_DOWN_VAL and noise_ok (values equal to a limit pass);
// an empty noise window fails with both values 0.
void check_noise(app_audio_params& params);

// Beside an item's parameters for the item's life: when the item ends,
// whichever way, the recording's buffer (total_raw) goes back to the sound
// card for the next recording.
class recording_give_back {
public:
    explicit recording_give_back(app_audio_params& params) : params(params) {}
    ~recording_give_back();
    recording_give_back(const recording_give_back&) = delete;
    recording_give_back& operator=(const recording_give_back&) = delete;

private:
    app_audio_params& params;
};

}  // namespace zvbttool::benchrun
