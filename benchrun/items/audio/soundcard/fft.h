#pragma once
// The 8192-point FFT that turns a recording into a single-sided amplitude
// spectrum of 4096 bins (bin k at k × 44100 / 8192 Hz for recordings of 8192
// to 16383 values). No window. Longer recordings are decimated: every
// (count / 8192)-th value of the first 8192 × step. The twiddle and
// bit-reversal tables are built once per process (2π as 6.283185) and shared
// read-only; the work arrays belong to the object, which one thread uses.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zvbttool::benchrun {

class fft_type {
public:
    static constexpr std::size_t size = 8192;
    static constexpr std::size_t half = 4096;
    static constexpr unsigned stages = 13;
    static_assert(std::size_t{1} << stages == size);

    // The twiddles of every butterfly in the order the transform uses them
    // (13 stages of 4096), and j with its 13 bits reversed.
    static const std::array<double, stages * half>& sin_table();
    static const std::array<double, stages * half>& cos_table();
    static const std::array<std::uint32_t, size>& bit_reverse();

    fft_type();

    // The amplitudes of the first 8192 × step values taken every step =
    // count / 8192: A[0] = |X0| / 8192, A[k] = 2 |Xk| / 8192; empty below 8192 values.
    std::vector<double> run(std::size_t count, const double* values);

private:
    std::vector<double> re;
    std::vector<double> im;
};

}  // namespace zvbttool::benchrun
