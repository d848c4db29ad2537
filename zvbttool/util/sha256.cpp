#include "zvbttool/util/sha256.h"

#include <cstring>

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

// Transforms count consecutive blocks. The message schedule lives in a 16-word
// ring and the eight working variables rotate by renaming, so the compiler keeps
// everything in registers.
void process_blocks(std::uint32_t state[8], const std::uint8_t* data, std::size_t count) noexcept
{
    for (; count > 0; --count, data += sha256_block_size) {
        std::uint32_t w[16];
        for (int i = 0; i < 16; ++i)
            w[i] = load_be32(data + 4 * i);

        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];

#define ZV_SHA256_ROUND(a, b, c, d, e, f, g, h, k, x)                                      \
    do {                                                                                   \
        const std::uint32_t t1 = (h) + big_sigma1(e) + (((e) & (f)) ^ (~(e) & (g))) + (k) + (x); \
        const std::uint32_t t2 = big_sigma0(a) + (((a) & (b)) ^ ((a) & (c)) ^ ((b) & (c))); \
        (d) += t1;                                                                         \
        (h) = t1 + t2;                                                                     \
    } while (0)

#define ZV_SHA256_EIGHT(i, x0, x1, x2, x3, x4, x5, x6, x7)                       \
    ZV_SHA256_ROUND(a, b, c, d, e, f, g, h, round_constants[(i) + 0], x0);       \
    ZV_SHA256_ROUND(h, a, b, c, d, e, f, g, round_constants[(i) + 1], x1);       \
    ZV_SHA256_ROUND(g, h, a, b, c, d, e, f, round_constants[(i) + 2], x2);       \
    ZV_SHA256_ROUND(f, g, h, a, b, c, d, e, round_constants[(i) + 3], x3);       \
    ZV_SHA256_ROUND(e, f, g, h, a, b, c, d, round_constants[(i) + 4], x4);       \
    ZV_SHA256_ROUND(d, e, f, g, h, a, b, c, round_constants[(i) + 5], x5);       \
    ZV_SHA256_ROUND(c, d, e, f, g, h, a, b, round_constants[(i) + 6], x6);       \
    ZV_SHA256_ROUND(b, c, d, e, f, g, h, a, round_constants[(i) + 7], x7)

// Schedule word j (16 <= j < 64) in place in the ring.
#define ZV_SHA256_W(j) \
    (w[(j) & 15] += small_sigma1(w[((j) - 2) & 15]) + w[((j) - 7) & 15] + small_sigma0(w[((j) - 15) & 15]))

        ZV_SHA256_EIGHT(0, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
        ZV_SHA256_EIGHT(8, w[8], w[9], w[10], w[11], w[12], w[13], w[14], w[15]);
        for (int i = 16; i < 64; i += 16) {
            ZV_SHA256_EIGHT(i, ZV_SHA256_W(i + 0), ZV_SHA256_W(i + 1), ZV_SHA256_W(i + 2),
                            ZV_SHA256_W(i + 3), ZV_SHA256_W(i + 4), ZV_SHA256_W(i + 5),
                            ZV_SHA256_W(i + 6), ZV_SHA256_W(i + 7));
            ZV_SHA256_EIGHT(i + 8, ZV_SHA256_W(i + 8), ZV_SHA256_W(i + 9), ZV_SHA256_W(i + 10),
                            ZV_SHA256_W(i + 11), ZV_SHA256_W(i + 12), ZV_SHA256_W(i + 13),
                            ZV_SHA256_W(i + 14), ZV_SHA256_W(i + 15));
        }

#undef ZV_SHA256_W
#undef ZV_SHA256_EIGHT
#undef ZV_SHA256_ROUND

        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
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
