/*
 * Turns audio counts and levels into fixed-format text, with the argument type choosing the
 * format.
 */
#include "benchrun/items/audio/app_audio_params.h"

#include "zvbttool/base/strings.h"

namespace zvbttool::benchrun {

// The cast matches "%d"; counts above 2147483647 would print as negative.
std::string format_audio_column(std::uint32_t value) { return format_string("%d", static_cast<int>(value)); }

std::string format_audio_column(double value) { return format_string("%.4f", value); }

// These fields are doubles, so each gets four decimals.
std::string format_audio_summary(const app_audio_params& params)
{
    return "left pwr=" + format_audio_column(params.PWR_FFT_LEFT) +
           ", right pwr=" + format_audio_column(params.PWR_FFT_RIGHT) +
           ", noise up=" + format_audio_column(params.NOISE_UP_VAL) +
           ", noise down=" + format_audio_column(params.NOISE_DOWN_VAL);
}

}  // namespace zvbttool::benchrun
