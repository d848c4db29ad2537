// The 8192-point FFT: its spectrum against FFTW's on the same decimated input
// and against a direct DFT of a few bins, at the recording lengths the items
// hand it; the unrolled butterflies against the plain loop; the edge cases.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>

#ifdef ZV_HAVE_FFTW
#include <fftw3.h>
#endif

#include "benchrun/items/audio/soundcard/audiolib.h"
#include "benchrun/items/audio/soundcard/fft.h"

namespace test_fft {

using zvbttool::benchrun::fft_type;
using zvbttool::zvbtdev::audiolib_type;

// A recording: a 1 kHz tone, a weaker 3.1 kHz one, an offset and seeded noise.
std::vector<double> recording(std::size_t count)
{
    std::mt19937 noise(42);
    std::uniform_real_distribution<double> spread(-300.0, 300.0);
    std::vector<double> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / 44100.0;
        values[i] = 20000.0 * std::sin(2 * M_PI * 1000.0 * t) + 3000.0 * std::cos(2 * M_PI * 3100.0 * t) + 150.0 +
                    spread(noise);
    }
    return values;
}

// The input the transform sees: every step-th value of the first 8192 × step.
std::vector<double> decimated(const std::vector<double>& values)
{
    const std::size_t step = values.size() / fft_type::size;
    std::vector<double> taken(fft_type::size);
    for (std::size_t i = 0; i < fft_type::size; ++i)
        taken[i] = values[i * step];
    return taken;
}

double amplitude_of(std::complex<long double> x, std::size_t k)
{
    return static_cast<double>((k == 0 ? 1.0L : 2.0L) * std::abs(x) / fft_type::size);
}

// The butterflies as the plain loop, over the same tables.
std::vector<double> plain_transform(const std::vector<double>& input)
{
    std::vector<double> re = input;
    std::vector<double> im(fft_type::size, 0.0);
    std::size_t t = 0;
    for (std::size_t span = fft_type::half; span >= 1; span /= 2) {
        for (std::size_t f = 0; f < fft_type::size; f += 2 * span) {
            for (std::size_t k = 0; k < span; ++k, ++t) {
                const std::size_t a = f + k;
                const std::size_t b = a + span;
                const double c = fft_type::cos_table()[t];
                const double s = fft_type::sin_table()[t];
                const double u = c * re[b] + s * im[b];
                const double v = c * im[b] - s * re[b];
                re[b] = re[a] - u;
                im[b] = im[a] - v;
                re[a] = re[a] + u;
                im[a] = im[a] + v;
            }
        }
        if (span == 1)
            break;
    }
    std::vector<double> amplitudes(fft_type::half);
    for (std::size_t k = 0; k < fft_type::half; ++k) {
        const std::size_t j = fft_type::bit_reverse()[k];
        amplitudes[k] = (k == 0 ? 1.0 : 2.0) * std::hypot(re[j], im[j]) / fft_type::size;
    }
    return amplitudes;
}

double largest(const std::vector<double>& values)
{
    return *std::max_element(values.begin(), values.end());
}

TEST(Fft, MatchesTheExactTransformAtTheRecordingLengths)
{
    struct row {
        std::size_t count;
        std::size_t step;
    };
    const row rows[] = {{8192, 1}, {12000, 1}, {16384, 2}, {44100, 5}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.count);
        const std::vector<double> values = recording(r.count);
        fft_type fft;
        const std::vector<double> spectrum = fft.run(values.size(), values.data());
        ASSERT_EQ(spectrum.size(), fft_type::half);
        ASSERT_EQ(values.size() / fft_type::size, r.step);
        const std::vector<double> input = decimated(values);
        // The twiddles' 2π is 6.283185: the amplitudes stay within 1e-6 of the largest.
        const double allowed = 1e-6 * largest(spectrum);

        // A direct DFT of a few bins in long double.
        for (const std::size_t k : {std::size_t{0}, std::size_t{1}, std::size_t{186}, std::size_t{576}, std::size_t{4095}}) {
            std::complex<long double> sum = 0;
            for (std::size_t n = 0; n < fft_type::size; ++n)
                sum += static_cast<long double>(input[n]) *
                       std::polar(1.0L, -2.0L * static_cast<long double>(M_PI) * static_cast<long double>(k * n % fft_type::size) /
                                            fft_type::size);
            EXPECT_NEAR(spectrum[k], amplitude_of(sum, k), allowed) << "bin " << k;
        }

#ifdef ZV_HAVE_FFTW
        std::vector<double> in = input;
        std::vector<fftw_complex> out(fft_type::size / 2 + 1);
        fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(fft_type::size), in.data(), out.data(), FFTW_ESTIMATE);
        fftw_execute(plan);
        fftw_destroy_plan(plan);
        double worst = 0.0;
        for (std::size_t k = 0; k < fft_type::half; ++k)
            worst = std::max(worst, std::abs(spectrum[k] - amplitude_of({out[k][0], out[k][1]}, k)));
        EXPECT_LE(worst, allowed);
#endif

        // The unrolled butterflies give the plain loop's result.
        const std::vector<double> plain = plain_transform(input);
        for (std::size_t k = 0; k < fft_type::half; ++k)
            ASSERT_NEAR(spectrum[k], plain[k], 1e-12 * largest(plain)) << "bin " << k;
    }
}

TEST(Fft, TooFewValuesGiveAnEmptySpectrum)
{
    const std::vector<double> values(8191, 1.0);
    fft_type fft;
    EXPECT_TRUE(fft.run(values.size(), values.data()).empty());
}

TEST(Fft, AConstantLandsInBinZero)
{
    const std::vector<double> values(12000, -1234.5);
    fft_type fft;
    const std::vector<double> spectrum = fft.run(values.size(), values.data());
    EXPECT_NEAR(spectrum[0], 1234.5, 1e-9);
    for (std::size_t k = 1; k < fft_type::half; ++k)
        ASSERT_LT(spectrum[k], 1e-6 * 1234.5) << k;
}

TEST(Fft, AFullScaleOneKilohertzTonePeaksInBin186)
{
    std::vector<double> tone;
    audiolib_type::make_sine(1000, 44100, 32767, tone, 12000);
    fft_type fft;
    const std::vector<double> spectrum = fft.run(tone.size(), tone.data());
    const auto peak = std::max_element(spectrum.begin(), spectrum.end());
    EXPECT_EQ(peak - spectrum.begin(), 186);
    EXPECT_NEAR(20.0 * std::log10(*peak), 89.47, 0.01);
}

TEST(Fft, TablesAreBuiltOnceWithTheirBitReversal)
{
    const double* first = fft_type::sin_table().data();
    fft_type one;
    fft_type two;
    EXPECT_EQ(fft_type::sin_table().data(), first);
    EXPECT_EQ(fft_type::bit_reverse()[1], 4096u);
    EXPECT_EQ(fft_type::bit_reverse()[6], 3072u);
    EXPECT_EQ(fft_type::bit_reverse()[8191], 8191u);
    // Stage 1 turns nothing; the last stage's second butterfly (element 2,
    // reversed 2048) turns by a quarter of the constant 6.283185, not of 2π.
    EXPECT_EQ(fft_type::sin_table()[0], 0.0);
    EXPECT_EQ(fft_type::cos_table()[4095], 1.0);
    EXPECT_EQ(fft_type::cos_table()[12 * 4096 + 1], std::cos(zvbttool::zvbtdev::two_pi_single * 2048 / 8192));
    EXPECT_NEAR(fft_type::cos_table()[12 * 4096 + 1], 7.55e-8, 1e-9);
}

}  // namespace
