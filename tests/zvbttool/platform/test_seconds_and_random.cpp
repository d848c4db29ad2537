/*
 * Checks that the time and the random bytes come from sources that can be replaced at run time.
 * Each test uses the source in place first, then installs a plain function and looks for its
 * predictable output. The setters return the source they replace, and each test puts that one back
 * at its end, since the setting outlives the test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ctime>

#include "zvbttool/platform/random_bytes.h"
#include "zvbttool/platform/seconds_clock.h"

namespace test_seconds_and_random {

using namespace zvbttool::platform;

std::int64_t fixed_clock() { return 42; }

void counting_bytes(std::uint8_t* out, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::uint8_t>(i + 1);
}

TEST(seconds_clock, system_source_and_injection)
{
    const std::int64_t before = std::time(nullptr);
    const std::int64_t now = unix_seconds();
    EXPECT_GE(now, before);
    EXPECT_LE(now, before + 5);

    const seconds_source previous = set_seconds_source(&fixed_clock);
    EXPECT_EQ(unix_seconds(), 42);
    EXPECT_EQ(set_seconds_source(nullptr), &fixed_clock);  // nullptr restores the system source
    // A system clock at 42 would mean 1970, so any other value shows the fixed clock is gone.
    EXPECT_NE(unix_seconds(), 42);
    set_seconds_source(previous);
}

TEST(random_bytes, system_source_and_injection)
{
    std::array<std::uint8_t, 32> first{};
    std::array<std::uint8_t, 32> second{};
    random_bytes(first.data(), first.size());
    random_bytes(second.data(), second.size());
    EXPECT_NE(first, second);  // 2^-256 to fail by chance

    const random_byte_source previous = set_random_byte_source(&counting_bytes);
    // Asks for 3 of the 32 bytes, which counting_bytes fills with 1, 2, 3.
    random_bytes(first.data(), 3);
    EXPECT_EQ(first[0], 1);
    EXPECT_EQ(first[2], 3);
    set_random_byte_source(previous);
}

}  // namespace
