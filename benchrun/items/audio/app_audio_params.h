#pragma once
// The parameters and results of the application-mode audio items, and their
// text forms in the result columns and the output line.

#include <cstdint>
#include <string>
#include <vector>

namespace zvbttool::benchrun {

struct app_audio_params {
    std::uint32_t TOTAL_RECORD_TIME = 0;       // seconds recorded
    std::uint32_t PWR_ANALYSIS_OFFSET = 0;     // power window start, blocks of 44100 values
    std::uint32_t PWR_ANALYSIS_TIME = 0;       // power window length
    std::uint32_t NOISE_ANALYSIS_OFFSET = 0;   // noise window start
    std::uint32_t NOISE_ANALYSIS_TIME = 0;     // noise window length
    double PWR_LIMIT_LEFT = 0.0;
    double PWR_LIMIT_RIGHT = 0.0;
    double NOISE_UP_LIMIT = 0.0;
    double NOISE_DOWN_LIMIT = 0.0;
    double PWR_FFT_LEFT = 0.0;
    double PWR_FFT_RIGHT = 0.0;
    double NOISE_UP_VAL = 0.0;
    double NOISE_DOWN_VAL = 0.0;
    std::vector<double> total_raw;
    std::vector<double> fft_raw;
    std::vector<double> fft;
    std::vector<double> noise;
    bool power_ok = false;
    bool noise_ok = false;
};

// A column's text: "%d" for the counts, "%.4f" for the levels and limits.
std::string format_audio_column(std::uint32_t value);
std::string format_audio_column(double value);

// "left pwr=%.4f, right pwr=%.4f, noise up=%.4f, noise down=%.4f".
std::string format_audio_summary(const app_audio_params& params);

}  // namespace zvbttool::benchrun
