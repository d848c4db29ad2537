/*
 * Checks the SHA-256 code against the standard's example digests and then against itself. The
 * one-shot sha256_of, the context functions and the sha256 object must give the same digest for
 * the same bytes, however the input is cut. The split and block tests compare raw digests with
 * each other, so they need no known answers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "zvbttool/util/sha256.h"

namespace test_sha256 {

// Lowercase and zero-padded, so byte 0x0a gives "0a" and the result can be compared with the table
// as text.
std::string hex(const zvbttool::sha256_digest& digest)
{
    std::string out;
    // Two digits and the null that snprintf adds.
    char pair[3];
    for (auto b : digest) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        out += pair;
    }
    return out;
}

// Other tests take entry 1, "abc", by its index, so new rows belong at the end of the table.
struct fips_vector {
    std::string message;
    const char* digest;
};

// The FIPS 180-4 example messages.
const fips_vector fips_vectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(sha256, fips_vectors_one_shot)
{
    for (const auto& v : fips_vectors)
        EXPECT_EQ(hex(zvbttool::sha256_of(v.message)), v.digest) << "length " << v.message.size();
}

TEST(sha256, context_functions_give_the_same_digest)
{
    zvbttool::sha256_context context;
    zvbttool::sha256_starts(context);
    zvbttool::sha256_update(context, "ab", 2);
    zvbttool::sha256_update(context, "c", 1);
    zvbttool::sha256_digest digest;
    zvbttool::sha256_finish(context, digest.data());
    EXPECT_EQ(hex(digest), fips_vectors[1].digest);
}

// Every split of messages around the block and padding boundaries (55, 56, 63,
// 64, 65 bytes ...) gives the digest of the whole.
TEST(sha256, incremental_splits_match_one_shot)
{
    // 7 is odd, so the values (3, 10, 17 ...) repeat only after 256 bytes and neighbouring blocks
    // differ.
    std::vector<std::uint8_t> data(300);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    // Padding needs one byte and the length eight: 55 + 1 + 8 = 64 just fits a block, while 56
    // needs a second one. 119 and 120 are the same edge one block later.
    for (std::size_t length : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 191u, 300u}) {
        const auto whole = zvbttool::sha256_of(data.data(), length);
        // Split 0 and split == length make one of the two updates empty, which must not change the
        // digest.
        for (std::size_t split = 0; split <= length; ++split) {
            zvbttool::sha256 hasher;
            hasher.update(data.data(), split).update(data.data() + split, length - split);
            ASSERT_EQ(hasher.finish(), whole) << "length " << length << " split " << split;
        }
        // Byte by byte.
        zvbttool::sha256 hasher;
        for (std::size_t i = 0; i < length; ++i)
            hasher.update(data.data() + i, 1);
        EXPECT_EQ(hasher.finish(), whole) << "length " << length;
    }
}

// Long messages go through the multi-block transform; fed one block at a time
// the same bytes go through the single-block one. Both must agree, for odd and
// even block counts.
TEST(sha256, multi_block_and_single_block_transforms_agree)
{
    std::vector<std::uint8_t> data(64 * 101 + 17);
    std::uint32_t seed = 99;
    for (auto& b : data) {
        // The fixed seed makes each run use the same bytes. The top byte is taken because the low
        // bits of such a generator repeat quickly.
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    for (std::size_t blocks : {2u, 3u, 4u, 5u, 8u, 101u}) {
        // The 17 extra bytes leave a partial last block: 2 blocks give 145 bytes, fed below as 64,
        // 64 and 17.
        const std::size_t length = std::min(data.size(), blocks * 64 + 17);
        zvbttool::sha256 by_block;
        for (std::size_t offset = 0; offset < length; offset += 64)
            by_block.update(data.data() + offset, std::min<std::size_t>(64, length - offset));
        EXPECT_EQ(zvbttool::sha256_of(data.data(), length), by_block.finish()) << blocks;
    }
}

TEST(sha256, finish_starts_the_object_again)
{
    zvbttool::sha256 hasher;
    hasher.update("xyz");
    (void)hasher.finish();
    // If anything of "xyz" stayed behind, this digest would not be that of "abc".
    hasher.update("abc");
    EXPECT_EQ(hex(hasher.finish()), fips_vectors[1].digest);
}

}  // namespace
