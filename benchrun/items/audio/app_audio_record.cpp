/*
 * Records from the sound card, cuts a power window and a noise window out of the recording, and
 * judges each against its limits. All intermediate data and results travel in one app_audio_params
 * object. The windows must be extracted before either check runs, because the power check
 * transforms fft_raw and the noise check relies on noise being sorted. The two checks are
 * independent of each other and each sets its own pass flag.
 */
#include "benchrun/items/audio/app_audio_record.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "benchrun/items/audio/soundcard/audio_dump.h"
#include "benchrun/items/audio/soundcard/audiolib.h"
#include "benchrun/items/audio/soundcard/fft.h"
#include "benchrun/items/audio/soundcard/wave_streams.h"
#include "benchrun/items/audio/tone_measurement.h"
#include "benchrun/items/item_params.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

// Whether [offset, offset + length) in blocks lies within total blocks.
bool window_within(std::uint32_t offset, std::uint32_t length, std::uint32_t total)
{
    // The sum is taken in 64 bits: offset 1 with length 4294967295 would wrap to 0 in 32 bits and
    // pass.
    return offset <= total && std::uint64_t{offset} + length <= total;
}

// The values of [offset, offset + length) in blocks of the recording, or false
// when that window does not lie within it.
bool cut_window(const std::vector<double>& all, std::uint32_t offset, std::uint32_t length, std::vector<double>& out)
{
    // Block positions become value positions in 64 bits. With blocks of 44100 values, offset 2 and
    // length 1 select values 88200 up to, not including, 132300.
    const std::uint64_t first = std::uint64_t{offset} * analysis_block_values;
    const std::uint64_t end = first + std::uint64_t{length} * analysis_block_values;
    // Checked against the real recording, which may be shorter than the configured time. Since end
    // is never below first, one test covers both, and a length of 0 gives an empty window and
    // success.
    if (end > all.size())
        return false;
    out.assign(all.begin() + static_cast<std::ptrdiff_t>(first), all.begin() + static_cast<std::ptrdiff_t>(end));
    return true;
}

// Sorts ascending. Recorded values are 16-bit sample values: those are
// counted into their 65536 slots (a few milliseconds less than a comparison
// sort of a long window); anything else is sorted by comparison.
void sort_sample_values(std::vector<double>& values)
{
    constexpr double lowest = -32768.0;
    constexpr std::size_t slots = 65536;
    // One fractional or out-of-range value is enough to rule out counting, since it would have no
    // slot of its own.
    const bool samples = std::all_of(values.begin(), values.end(), [](double v) {
        return v >= lowest && v <= 32767.0 && v == std::floor(v);
    });
    // Counting walks all 65536 slots whatever the input size, so short windows, including empty
    // ones, use the comparison sort.
    if (!samples || values.size() < slots) {
        std::sort(values.begin(), values.end());
        return;
    }
    std::vector<std::uint32_t> counts(slots);
    // Shifts the value to a slot index: -32768 goes to 0, 0 to 32768 and 32767 to 65535.
    for (const double v : values)
        ++counts[static_cast<std::size_t>(v - lowest)];
    auto out = values.begin();
    // Each value is written back as often as it was counted. The counts add up to the size of the
    // vector, so the output ends exactly at its end.
    for (std::size_t slot = 0; slot < slots; ++slot)
        out = std::fill_n(out, counts[slot], static_cast<double>(slot) + lowest);
}

// The largest level of the bins, dB.
double highest_level(const std::vector<double>& spectrum, std::size_t first, std::size_t last)
{
    // If no bin falls inside the spectrum the result stays at minus infinity, which fails any
    // finite limit.
    double highest = -std::numeric_limits<double>::infinity();
    // Both bin numbers are inclusive. Levels are 20 log10 of the magnitude, so 1000 becomes 60 dB.
    for (std::size_t k = first; k <= last && k < spectrum.size(); ++k)
        highest = std::max(highest, 20.0 * std::log10(spectrum[k]));
    return highest;
}

}  // namespace

bool read_app_audio_params(app_audio_params& params, const std::string& text)
{
    // Reading stops at the first parameter that fails, so on false params may be partly filled.
    item_params in(text);
    const bool read = in.decimal("TOTAL_RECORD_TIME", params.TOTAL_RECORD_TIME) &&
                      in.decimal("PWR_ANALYSIS_OFFSET", params.PWR_ANALYSIS_OFFSET) &&
                      in.decimal("PWR_ANALYSIS_TIME", params.PWR_ANALYSIS_TIME) &&
                      in.number("PWR_LIMIT_LEFT", params.PWR_LIMIT_LEFT) &&
                      in.number("PWR_LIMIT_RIGHT", params.PWR_LIMIT_RIGHT) &&
                      in.decimal("NOISE_ANALYSIS_OFFSET", params.NOISE_ANALYSIS_OFFSET) &&
                      in.decimal("NOISE_ANALYSIS_TIME", params.NOISE_ANALYSIS_TIME) &&
                      in.number("NOISE_UP_LIMIT", params.NOISE_UP_LIMIT) &&
                      in.number("NOISE_DOWN_LIMIT", params.NOISE_DOWN_LIMIT);
    if (!read)
        return false;
    // Both windows must fit the configured recording time, and crossed noise limits are refused
    // because no value could satisfy them. A window length of 0 is accepted here and dealt with
    // later.
    return window_within(params.PWR_ANALYSIS_OFFSET, params.PWR_ANALYSIS_TIME, params.TOTAL_RECORD_TIME) &&
           window_within(params.NOISE_ANALYSIS_OFFSET, params.NOISE_ANALYSIS_TIME, params.TOTAL_RECORD_TIME) &&
           params.NOISE_DOWN_LIMIT <= params.NOISE_UP_LIMIT;
}

bool run_audio_record(app_audio_params& params, std::uint64_t duration_ms)
{
    const auto trace = get_trace_printer();
    trace("[INFO] run_audio_record");
    std::string card_name;
    std::vector<std::uint8_t> unused_tone;
    // Called here for the card name; the tone bytes it also takes a buffer for are not read.
    if (!get_tone_data(card_name, false, false, unused_tone))
        return false;
    const zvbtdev::audiolib_type lib(to_wide(card_name));
    const handle<zvbtdev::audiolib_type::waveIn_type> in = lib.create_wave_in(true);
    if (!in->record(duration_ms)) {
        trace("[ERROR] Record fail");
        return false;
    }
    // The samples are handed on as a temporary, so params takes over the buffer and no second copy
    // of the recording is kept.
    if (!extract_analysis_windows(params, in->take_samples())) {
        trace("[ERROR] Get raw datas fail");
        return false;
    }
    return true;
}

recording_give_back::~recording_give_back()
{
    // Passes the recording's buffer on when this object is destroyed, so total_raw must not be
    // read after that. fft_raw and noise are separate copies and stay usable.
    zvbtdev::audiolib_type::waveIn_type::give_back(std::move(params.total_raw));
}

bool extract_analysis_windows(app_audio_params& params, std::vector<double> values)
{
    params.total_raw = std::move(values);
    // Dumped before any cutting, so a recording too short for its windows is still saved.
    save_audio_dump_named("total_raw", params.total_raw, true);
    if (!cut_window(params.total_raw, params.PWR_ANALYSIS_OFFSET, params.PWR_ANALYSIS_TIME, params.fft_raw))
        return false;
    save_audio_dump_named("fft_raw", params.fft_raw, true);
    // A window shorter than one transform is refused, so check_fft_power is not given too few
    // values after a successful extraction.
    if (params.fft_raw.size() < fft_type::size)
        return false;
    if (!cut_window(params.total_raw, params.NOISE_ANALYSIS_OFFSET, params.NOISE_ANALYSIS_TIME, params.noise))
        return false;
    save_audio_dump_named("noise_raw", params.noise, true);
    // Sorting destroys the time order, hence a dump on each side of it. check_noise depends on
    // this step to find the extremes at the two ends.
    sort_sample_values(params.noise);
    save_audio_dump_named("noise_sort", params.noise, true);
    return true;
}

void check_fft_power(app_audio_params& params)
{
    const auto trace = get_trace_printer();
    // Cleared first so that every early return leaves the result as failed.
    params.power_ok = false;
    fft_type fft;
    params.fft = fft.run(params.fft_raw.size(), params.fft_raw.data());
    save_audio_dump_named("fft", params.fft, false);
    trace("[INFO] one point Hz = %0.10f, more than 1k point = %d, more than 1.2k point = %d", tone_bin_hz, 186, 223);
    // Both channels are measured before either is judged, so the right level is available even
    // when the left one fails.
    params.PWR_FFT_LEFT = highest_level(params.fft, power_left_first_bin, power_left_last_bin);
    params.PWR_FFT_RIGHT = highest_level(params.fft, power_right_first_bin, power_right_last_bin);
    // A level equal to its limit passes. When the left side fails, the right limit is not checked
    // or traced.
    if (params.PWR_FFT_LEFT < params.PWR_LIMIT_LEFT) {
        trace("[ERROR] left fft %.4f < left limit %.4f", params.PWR_FFT_LEFT, params.PWR_LIMIT_LEFT);
        return;
    }
    if (params.PWR_FFT_RIGHT < params.PWR_LIMIT_RIGHT) {
        trace("[ERROR] right fft %.4f < right limit %.4f", params.PWR_FFT_RIGHT, params.PWR_LIMIT_RIGHT);
        return;
    }
    params.power_ok = true;
}

void check_noise(app_audio_params& params)
{
    const auto trace = get_trace_printer();
    params.noise_ok = false;
    // Must come before front() and back(), which are undefined on an empty vector.
    if (params.noise.empty()) {
        // No window (NOISE_ANALYSIS_TIME 0): nothing was measured, which is no pass.
        params.NOISE_UP_VAL = 0.0;
        params.NOISE_DOWN_VAL = 0.0;
        trace("[ERROR] noise window empty");
        return;
    }
    // The window is sorted ascending, so its last value is the highest and its first the lowest.
    // Values -12, 3, 9 with limits -10 and 10 pass the upper test with 9 and fail the lower one
    // with -12.
    params.NOISE_UP_VAL = params.noise.back();
    params.NOISE_DOWN_VAL = params.noise.front();
    if (params.NOISE_UP_VAL > params.NOISE_UP_LIMIT) {
        trace("[ERROR] noise up %.4f > noise up setting %.4f", params.NOISE_UP_VAL, params.NOISE_UP_LIMIT);
        return;
    }
    if (params.NOISE_DOWN_VAL < params.NOISE_DOWN_LIMIT) {
        trace("[ERROR] noise down %.4f < noise down setting %.4f", params.NOISE_DOWN_VAL, params.NOISE_DOWN_LIMIT);
        return;
    }
    params.noise_ok = true;
}

}  // namespace zvbttool::benchrun
