#pragma once
// Frequency calibration items: a binary search on the DUT's crystal trim
// until its carrier offset lies in the target window, measured with the RF
// instrument (2580), the golden unit in a BR test link (2581) or the model
// 2.5 board's golden unit in an LE receive test (2671). A higher trim step
// lowers the offset; at most 31 measurements.

#include <cstdint>

namespace zvbttool::benchrun {

// The most measurements one calibration makes.
inline constexpr int freq_cal_rounds = 31;
// With ALGORITHM 1, item 2580's target window is at most this wide each side (Hz).
inline constexpr std::uint32_t freq_cal_narrow_target_hz = 3000;

}  // namespace zvbttool::benchrun
