#include "zvbttool/util/sha256.h"

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace zvbttool {

namespace {

constexpr std::uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::uint32_t initial_state[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

inline std::uint32_t rotr(std::uint32_t x, int n) noexcept { return (x >> n) | (x << (32 - n)); }

inline std::uint32_t load_be32(const std::uint8_t* p) noexcept
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

inline void store_be32(std::uint8_t* p, std::uint32_t v) noexcept
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

inline std::uint32_t big_sigma0(std::uint32_t x) noexcept { return rotr(x, 2) ^ rotr(x, 13) ^ rotr(x, 22); }
inline std::uint32_t big_sigma1(std::uint32_t x) noexcept { return rotr(x, 6) ^ rotr(x, 11) ^ rotr(x, 25); }
inline std::uint32_t small_sigma0(std::uint32_t x) noexcept { return rotr(x, 7) ^ rotr(x, 18) ^ (x >> 3); }
inline std::uint32_t small_sigma1(std::uint32_t x) noexcept { return rotr(x, 17) ^ rotr(x, 19) ^ (x >> 10); }

// One round. The sums are grouped so that what does not depend on e (h plus
// the scheduled word) is ready early, keeping the chain through e short.
// Maj(a, b, c) = ((a ^ b) & (b ^ c)) ^ b, where b ^ c is carried in bc: this
// round's a ^ b is the next round's b ^ c.
#define ZV_SHA256_ROUND(a, b, c, d, e, f, g, h, x)                                 \
    do {                                                                           \
        const std::uint32_t hx = (h) + (x);                                        \
        const std::uint32_t ch = (((f) ^ (g)) & (e)) ^ (g);                        \
        const std::uint32_t s1 = big_sigma1(e);                                    \
        const std::uint32_t t1 = s1 + (ch + hx);                                   \
        (d) += t1;                                                                 \
        const std::uint32_t ab_next = (a) ^ (b);                                   \
        const std::uint32_t maj = (ab_next & bc) ^ (b);                            \
        bc = ab_next;                                                              \
        (h) = (t1 + maj) + big_sigma0(a);                                          \
    } while (0)

#define ZV_SHA256_EIGHT_ROUNDS(wk, i)                                  \
    ZV_SHA256_ROUND(a, b, c, d, e, f, g, h, (wk)[(i) + 0]);            \
    ZV_SHA256_ROUND(h, a, b, c, d, e, f, g, (wk)[(i) + 1]);            \
    ZV_SHA256_ROUND(g, h, a, b, c, d, e, f, (wk)[(i) + 2]);            \
    ZV_SHA256_ROUND(f, g, h, a, b, c, d, e, (wk)[(i) + 3]);            \
    ZV_SHA256_ROUND(e, f, g, h, a, b, c, d, (wk)[(i) + 4]);            \
    ZV_SHA256_ROUND(d, e, f, g, h, a, b, c, (wk)[(i) + 5]);            \
    ZV_SHA256_ROUND(c, d, e, f, g, h, a, b, (wk)[(i) + 6]);            \
    ZV_SHA256_ROUND(b, c, d, e, f, g, h, a, (wk)[(i) + 7])

// The 64 rounds over one block whose schedule words, each with its round
// constant added, are in wk; between(i) runs after the rounds 8i to 8i + 7,
// so other work can be interleaved with the round chain. The working
// variables rotate by renaming, which keeps them in registers.
template <class Between>
[[gnu::always_inline]] inline void rounds(std::uint32_t state[8], const std::uint32_t* wk, Between between) noexcept
{
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    std::uint32_t bc = b ^ c;
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        ZV_SHA256_EIGHT_ROUNDS(wk, 8 * i);
        between(i);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

// Portable transform of count consecutive blocks: the schedule of a block is
// computed in full first, then the rounds run over it.
void process_blocks_portable(std::uint32_t state[8], const std::uint8_t* data, std::size_t count) noexcept
{
    for (; count > 0; --count, data += sha256_block_size) {
        std::uint32_t w[64];
        std::uint32_t wk[64];
        for (int i = 0; i < 16; ++i) {
            w[i] = load_be32(data + 4 * i);
            wk[i] = w[i] + round_constants[i];
        }
        for (int i = 16; i < 64; ++i) {
            w[i] = small_sigma1(w[i - 2]) + w[i - 7] + small_sigma0(w[i - 15]) + w[i - 16];
            wk[i] = w[i] + round_constants[i];
        }
        rounds(state, wk, [](int) {});
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define ZV_SHA256_X86 1

// The same transform for processors with AVX2 and BMI2: the schedules of two
// blocks are computed side by side in the two 128-bit lanes of AVX2 registers,
// four words at a time, interleaved with the scalar rounds of the two blocks
// before them; the rounds use BMI2's flag-free rotates.
__attribute__((target("avx2"))) inline __m256i rotr_epi32(__m256i x, int n)
{
    return _mm256_or_si256(_mm256_srli_epi32(x, n), _mm256_slli_epi32(x, 32 - n));
}

__attribute__((target("avx2"))) inline __m256i sigma0_epi32(__m256i x)
{
    return _mm256_xor_si256(_mm256_xor_si256(rotr_epi32(x, 7), rotr_epi32(x, 18)), _mm256_srli_epi32(x, 3));
}

__attribute__((target("avx2"))) inline __m256i sigma1_epi32(__m256i x)
{
    return _mm256_xor_si256(_mm256_xor_si256(rotr_epi32(x, 17), rotr_epi32(x, 19)), _mm256_srli_epi32(x, 10));
}

// Next four schedule words from the previous sixteen (x0 oldest ... x3 newest).
__attribute__((target("avx2"))) inline __m256i schedule4(__m256i x0, __m256i x1, __m256i x2, __m256i x3)
{
    __m256i w = _mm256_add_epi32(x0, sigma0_epi32(_mm256_alignr_epi8(x1, x0, 4)));
    w = _mm256_add_epi32(w, _mm256_alignr_epi8(x3, x2, 4));
    // Words 0 and 1 take sigma1 of the last two words of x3; words 2 and 3 of
    // the first two new words.
    w = _mm256_add_epi32(w, _mm256_srli_si256(sigma1_epi32(x3), 8));
    return _mm256_add_epi32(w, _mm256_slli_si256(sigma1_epi32(w), 8));
}

// Schedule of two blocks in flight: the last sixteen words of each, block one
// in the low lanes, block two in the high lanes.
struct schedule_pair {
    __m256i x[4];
};

__attribute__((target("avx2"))) inline void schedule_load(schedule_pair& s, const std::uint8_t* data)
{
    const __m256i byte_swap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,   //
                                               3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    for (int i = 0; i < 4; ++i) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i));
        const __m128i second =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + sha256_block_size + 16 * i));
        s.x[i] = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1), byte_swap);
    }
}

// Words 4j to 4j + 3 of both schedules, with their round constants added,
// into wk (block one at wk[0 .. 63], block two at wk[64 .. 127]).
__attribute__((target("avx2"))) inline void schedule_step(schedule_pair& s, int j, std::uint32_t* wk)
{
    __m256i& x = s.x[j & 3];
    if (j >= 4)
        x = schedule4(x, s.x[(j + 1) & 3], s.x[(j + 2) & 3], s.x[(j + 3) & 3]);
    const __m256i k =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(round_constants + 4 * j)));
    const __m256i sum = _mm256_add_epi32(x, k);
    _mm_store_si128(reinterpret_cast<__m128i*>(wk + 4 * j), _mm256_castsi256_si128(sum));
    _mm_store_si128(reinterpret_cast<__m128i*>(wk + 64 + 4 * j), _mm256_extracti128_si256(sum, 1));
}

// The rounds of the two blocks whose schedule is in wk, while the schedule of
// the next two blocks (when next is not null) is computed into wk_next: the
// vector work fills the gaps of the scalar round chain.
__attribute__((target("avx2,bmi2"))) void rounds_pair(std::uint32_t state[8], const std::uint32_t* wk,
                                                      const std::uint8_t* next, std::uint32_t* wk_next) noexcept
{
    schedule_pair s;
    if (next != nullptr)
        schedule_load(s, next);
    for (int block = 0; block < 2; ++block) {
        rounds(state, wk + 64 * block, [&](int i) __attribute__((target("avx2"))) {
            if (next != nullptr)
                schedule_step(s, 8 * block + i, wk_next);
        });
    }
}

__attribute__((target("avx2,bmi2"))) void process_blocks_avx2(std::uint32_t state[8], const std::uint8_t* data,
                                                              std::size_t count) noexcept
{
    if (count >= 2) {
        alignas(32) std::uint32_t wk[2][128];
        schedule_pair s;
        schedule_load(s, data);
        for (int j = 0; j < 16; ++j)
            schedule_step(s, j, wk[0]);
        int current = 0;
        for (; count >= 2; count -= 2, data += 2 * sha256_block_size) {
            const std::uint8_t* next = (count >= 4) ? data + 2 * sha256_block_size : nullptr;
            rounds_pair(state, wk[current], next, wk[current ^ 1]);
            current ^= 1;
        }
    }
    if (count != 0)
        process_blocks_portable(state, data, count);
}
#endif

#undef ZV_SHA256_EIGHT_ROUNDS
#undef ZV_SHA256_ROUND

using process_function = void (*)(std::uint32_t[8], const std::uint8_t*, std::size_t) noexcept;

process_function select_process() noexcept
{
#if defined(ZV_SHA256_X86)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2"))
        return process_blocks_avx2;
#endif
    return process_blocks_portable;
}

// The transform for this processor, chosen on first use (also safe during
// other files' static initialisation).
void process_blocks(std::uint32_t state[8], const std::uint8_t* data, std::size_t count) noexcept
{
    static const process_function chosen = select_process();
    chosen(state, data, count);
}

}  // namespace

void sha256_starts(sha256_context& context) noexcept
{
    context.total[0] = 0;
    context.total[1] = 0;
    std::memcpy(context.state, initial_state, sizeof initial_state);
}

void sha256_process(sha256_context& context, const std::uint8_t block[sha256_block_size]) noexcept
{
    process_blocks(context.state, block, 1);
}

void sha256_update(sha256_context& context, const void* data, std::size_t length) noexcept
{
    if (length == 0)
        return;
    const auto* input = static_cast<const std::uint8_t*>(data);
    const std::size_t waiting = context.total[0] & (sha256_block_size - 1);

    // 64-bit byte count kept as two 32-bit words.
    const std::uint64_t total = ((std::uint64_t{context.total[1]} << 32) | context.total[0]) + length;
    context.total[0] = static_cast<std::uint32_t>(total);
    context.total[1] = static_cast<std::uint32_t>(total >> 32);

    if (waiting != 0) {
        const std::size_t fill = sha256_block_size - waiting;
        if (length < fill) {
            std::memcpy(context.buffer + waiting, input, length);
            return;
        }
        std::memcpy(context.buffer + waiting, input, fill);
        process_blocks(context.state, context.buffer, 1);
        input += fill;
        length -= fill;
    }
    const std::size_t blocks = length / sha256_block_size;
    process_blocks(context.state, input, blocks);
    input += blocks * sha256_block_size;
    length -= blocks * sha256_block_size;
    if (length != 0)
        std::memcpy(context.buffer, input, length);
}

void sha256_finish(sha256_context& context, std::uint8_t digest[sha256_digest_size]) noexcept
{
    const std::uint64_t bits = ((std::uint64_t{context.total[1]} << 32) | context.total[0]) << 3;
    const std::size_t waiting = context.total[0] & (sha256_block_size - 1);

    // 0x80, zeros up to 56 mod 64, then the bit length as a 64-bit big-endian number.
    std::uint8_t padding[2 * sha256_block_size] = {0x80};
    const std::size_t pad = (waiting < 56) ? (56 - waiting) : (120 - waiting);
    store_be32(padding + pad, static_cast<std::uint32_t>(bits >> 32));
    store_be32(padding + pad + 4, static_cast<std::uint32_t>(bits));
    sha256_update(context, padding, pad + 8);

    for (int i = 0; i < 8; ++i)
        store_be32(digest + 4 * i, context.state[i]);
}

sha256_digest sha256::finish() noexcept
{
    sha256_digest digest;
    sha256_finish(context, digest.data());
    sha256_starts(context);
    return digest;
}

sha256_digest sha256_of(const void* data, std::size_t length) noexcept
{
    sha256 hasher;
    hasher.update(data, length);
    return hasher.finish();
}

}  // namespace zvbttool
