#pragma once
// The record of one tone measurement: the tone level, the strongest line above
// the tone region and its frequency, and what they came from. The items read
// PEAK = peak_db, the harmonic delta HMRET = peak_db - spur_db and NPEAHZ =
// spur_hz from it.

#include <vector>

namespace zvbttool::benchrun {

struct audio_buffers {
    double peak_db = 0.0;               // the largest level of the tone bins, dB
    double spur_db = 0.0;               // the largest level of the spur bins, dB
    double spur_hz = 0.0;               // that bin's frequency
    std::vector<double> tone_bins_db;   // the tone bins' levels in bin order
    std::vector<double> samples;        // the recorded values
    std::vector<double> spectrum;       // the amplitude spectrum
};

}  // namespace zvbttool::benchrun
