/*
 * Checks the keyed digest, the signature summed from it and the fixed settings that supply their
 * texts. The digest is SHA-256 over the data followed directly by the key text, and the signature
 * adds up the digest's sixteen 16-bit words. The settings are state shared by the whole process,
 * so a test that sets one must reset it before it ends; otherwise later signatures would use the
 * changed key.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "zvbttool/util/digest.h"
#include "zvbttool/util/exception.h"
#include "zvbttool/util/fixed_settings.h"
#include "zvbttool/util/sha256.h"

namespace test_digest {

zvbttool::byte_vector plain_sha256(const std::string& bytes)
{
    const auto d = zvbttool::sha256_of(bytes);
    return {d.begin(), d.end()};
}

TEST(keyed_digest, is_sha256_of_data_then_suffix)
{
    const std::string abc = "abc";
    EXPECT_EQ(zvbttool::keyed_digest(abc.data(), abc.size(), ""), plain_sha256("abc"));
    EXPECT_EQ(zvbttool::keyed_digest(abc.data(), abc.size(), "key"), plain_sha256("abckey"));
    // A null pointer is accepted with length 0, and then only the suffix is hashed.
    EXPECT_EQ(zvbttool::keyed_digest(nullptr, 0, "key"), plain_sha256("key"));
    EXPECT_EQ(zvbttool::keyed_digest(nullptr, 0, ""), plain_sha256(""));
    const zvbttool::byte_vector data(100, 0xA5);
    EXPECT_EQ(zvbttool::keyed_digest(data, zvbttool::seal_constant()),
              plain_sha256(std::string(100, '\xA5') + zvbttool::seal_constant()));
}

// Sum of the sixteen big-endian words of the keyed digest.
int word_sum(const zvbttool::byte_vector& d)
{
    int sum = 0;
    // Takes two bytes at a time, high byte first, so the digest length must be even; 32 bytes give
    // 16 words.
    for (std::size_t i = 0; i < d.size(); i += 2)
        sum += d[i] * 256 + d[i + 1];
    return sum;
}

TEST(make_e2p_signature, sums_the_words_of_the_keyed_digest)
{
    std::vector<std::uint8_t> data;
    for (int length = 0; length < 64; ++length) {
        // With the 7-character key the hashed input runs from 7 to 70 bytes, past the 55 bytes
        // that fit one padded SHA-256 block.
        const int signature = zvbttool::make_e2p_signature(data.data(), data.size());
        EXPECT_EQ(signature, word_sum(zvbttool::keyed_digest(data.data(), data.size(), zvbttool::e2p_signature_key())));
        EXPECT_GE(signature, 0);
        // Sixteen words of at most 65535 add up to 16 * 65535 = 1048560.
        EXPECT_LE(signature, 1048560);
        data.push_back(static_cast<std::uint8_t>(length * 37));
    }
}

// Images signed by one station are verified by another: the built-in key must
// not change by accident.
TEST(make_e2p_signature, built_in_key_gives_a_fixed_signature)
{
    const std::string image = "EEPROM";
    // A literal is needed here: a value recomputed from the current key would still match after
    // the key changed.
    EXPECT_EQ(zvbttool::make_e2p_signature(image.data(), image.size()), 551380);
}

TEST(fixed_settings, built_in_texts_have_their_lengths)
{
    const std::string key = zvbttool::e2p_signature_key();
    const std::string seal = zvbttool::seal_constant();
    EXPECT_EQ(key.size(), 7u);
    EXPECT_EQ(seal.size(), 31u);
    for (char c : key + seal)
        EXPECT_TRUE(c > 0x20 && c < 0x7F) << int(c);
}

TEST(fixed_settings, set_and_reset)
{
    const std::string image = "EEPROM";
    const std::string original = zvbttool::e2p_signature_key();
    const int signature = zvbttool::make_e2p_signature(image.data(), image.size());

    // The checks up to the reset are EXPECT, so a failed one does not return early and leave the
    // changed key in place.
    zvbttool::fixed_setting_set(zvbttool::fixed_setting_e2p_signature_key, "Other7!");
    EXPECT_EQ(zvbttool::e2p_signature_key(), "Other7!");
    EXPECT_EQ(zvbttool::make_e2p_signature(image.data(), image.size()),
              word_sum(zvbttool::keyed_digest(image.data(), image.size(), "Other7!")));
    EXPECT_NE(zvbttool::make_e2p_signature(image.data(), image.size()), signature);

    zvbttool::fixed_setting_reset(zvbttool::fixed_setting_e2p_signature_key);
    EXPECT_EQ(zvbttool::e2p_signature_key(), original);
    EXPECT_EQ(zvbttool::make_e2p_signature(image.data(), image.size()), signature);
}

TEST(fixed_settings, unknown_keys_are_refused)
{
    EXPECT_FALSE(zvbttool::fixed_setting_known("no_such_setting"));
    EXPECT_TRUE(zvbttool::fixed_setting_known("seal_constant"));
    EXPECT_THROW(zvbttool::fixed_setting_get("no_such_setting"), zvbttool::exception);
    EXPECT_THROW(zvbttool::fixed_setting_set("no_such_setting", "x"), zvbttool::exception);
    EXPECT_THROW(zvbttool::fixed_setting_reset("no_such_setting"), zvbttool::exception);
}

TEST(fixed_settings, readers_and_writers_on_several_threads)
{
    const std::string seal = zvbttool::seal_constant();
    // As long as the seal, 31 characters, but with other content, so a half-written value would
    // show up as a mixture equal to neither text.
    const std::string other(31, 'x');
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                if (t == 0) {
                    zvbttool::fixed_setting_set(zvbttool::fixed_setting_seal_constant, (i % 2) ? other : seal);
                    continue;
                }
                const std::string value = zvbttool::seal_constant();
                if (value != seal && value != other)
                    ++bad;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // The writer's last round, i = 1999, is odd and leaves the other text set.
    zvbttool::fixed_setting_reset(zvbttool::fixed_setting_seal_constant);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(zvbttool::seal_constant(), seal);
}

}  // namespace
