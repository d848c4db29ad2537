/*
 * Computes an in-place radix-2 transform that takes its input in natural order, leaves the result
 * bit-reversed and swaps it back into order before scaling it to amplitudes. The angles come from
 * tables filled by loops of the same shape as those in run, which reads them in sequence with one
 * running index. A change to the loop order in one place therefore needs the same change in the
 * other.
 */
#include "benchrun/items/audio/soundcard/fft.h"

#include <cmath>
#include <utility>

#include "benchrun/items/audio/soundcard/audiolib.h"

namespace zvbttool::benchrun {

namespace {

// Bits of value at or above position bits are dropped. With 13 bits, 1 becomes 4096 and 6 becomes
// 3072.
std::uint32_t reverse_bits(std::uint32_t value, unsigned bits)
{
    std::uint32_t reversed = 0;
    for (unsigned i = 0; i < bits; ++i)
        reversed |= ((value >> i) & 1u) << (bits - 1 - i);
    return reversed;
}

struct fft_tables {
    std::array<double, fft_type::stages * fft_type::half> sine{};
    std::array<double, fft_type::stages * fft_type::half> cosine{};
    std::array<std::uint32_t, fft_type::size> reverse{};

    fft_tables()
    {
        std::size_t t = 0;
        std::size_t span = fft_type::half;
        for (unsigned s = 1; s <= fft_type::stages; ++s, span /= 2) {
            for (std::size_t e = 0; e < fft_type::size; e += 2 * span) {
                for (std::size_t k = 0; k < span; ++k, ++t) {
                    // The shift removes k, so a whole group shares one angle. At s = 2 the second
                    // group starts at e = 4096: index is 4096 >> 11 = 2, which reverses to 2048,
                    // and theta is a quarter turn.
                    const auto index = static_cast<std::uint32_t>((e + k) >> (fft_type::stages - s));
                    const double theta =
                        zvbtdev::two_pi_single * reverse_bits(index, fft_type::stages) / static_cast<double>(fft_type::size);
                    sine[t] = std::sin(theta);
                    cosine[t] = std::cos(theta);
                }
            }
        }
        for (std::uint32_t j = 0; j < fft_type::size; ++j)
            reverse[j] = reverse_bits(j, fft_type::stages);
    }
};

const fft_tables& tables()
{
    // A function-local static is built by the first caller while other threads wait for it.
    static const fft_tables built;
    return built;
}

// One butterfly: element b times e^(-iθ) taken from a and added to it.
inline void butterfly(double* re, double* im, std::size_t a, std::size_t b, double c, double s)
{
    const double u = c * re[b] + s * im[b];
    const double v = c * im[b] - s * re[b];
    // Element b is written first because it still needs the old value of a.
    re[b] = re[a] - u;
    im[b] = im[a] - v;
    re[a] = re[a] + u;
    im[a] = im[a] + v;
}

}  // namespace

const std::array<double, fft_type::stages * fft_type::half>& fft_type::sin_table()
{
    return tables().sine;
}

const std::array<double, fft_type::stages * fft_type::half>& fft_type::cos_table()
{
    return tables().cosine;
}

const std::array<std::uint32_t, fft_type::size>& fft_type::bit_reverse()
{
    return tables().reverse;
}

fft_type::fft_type() : re(size), im(size)
{
    (void)tables();
}

std::vector<double> fft_type::run(std::size_t count, const double* values)
{
    if (count < size)
        return {};
    // With count = 20000 the step is 2 and the last value read is values[16382].
    const std::size_t step = count / size;
    for (std::size_t i = 0; i < size; ++i) {
        re[i] = values[i * step];
        im[i] = 0.0;
    }

    const fft_tables& t = tables();
    const double* sines = t.sine.data();
    const double* cosines = t.cosine.data();
    double* r = re.data();
    double* m = im.data();
    std::size_t twiddle = 0;
    for (std::size_t span = half; span >= 1; span /= 2) {
        for (std::size_t f = 0; f < size; f += 2 * span) {
            std::size_t k = 0;
            // Four butterflies at a time where the group holds that many.
            for (; k + 4 <= span; k += 4, twiddle += 4) {
                const std::size_t a = f + k;
                butterfly(r, m, a, a + span, cosines[twiddle], sines[twiddle]);
                butterfly(r, m, a + 1, a + 1 + span, cosines[twiddle + 1], sines[twiddle + 1]);
                butterfly(r, m, a + 2, a + 2 + span, cosines[twiddle + 2], sines[twiddle + 2]);
                butterfly(r, m, a + 3, a + 3 + span, cosines[twiddle + 3], sines[twiddle + 3]);
            }
            // Only spans 2 and 1 reach this loop, since the larger spans are multiples of four.
            for (; k < span; ++k, ++twiddle)
                butterfly(r, m, f + k, f + k + span, cosines[twiddle], sines[twiddle]);
        }
        if (span == 1)
            break;
    }

    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t j = t.reverse[i];
        // Reversal is its own inverse, so swapping on both visits would undo the exchange; 1 and
        // 4096 change places once, at i = 1.
        if (j > i) {
            std::swap(r[i], r[j]);
            std::swap(m[i], m[j]);
        }
    }

    std::vector<double> amplitudes(half);
    // Bin 0 has no mirror image in the upper half, so it is not doubled as the others are.
    amplitudes[0] = std::sqrt(r[0] * r[0] + m[0] * m[0]) / static_cast<double>(size);
    for (std::size_t k = 1; k < half; ++k)
        amplitudes[k] = 2.0 * std::sqrt(r[k] * r[k] + m[k] * m[k]) / static_cast<double>(size);
    return amplitudes;
}

}  // namespace zvbttool::benchrun
