/*
 * Checks the station's text conversions: words and numbers read from text, and Bluetooth addresses
 * written, parsed and searched for. The table tests loop over rows with EXPECT_EQ, so one bad row
 * prints its text and the others still run. Failure is reported in-band with a value that differs
 * by function, such as false, -1, the caller's fallback, the limit, all ones or 0. Some valid
 * inputs therefore give the same result as a failure, and the rows pin those cases down. The
 * folder test changes an override shared by the whole process and has to put it back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "benchrun/base/conversions.h"
#include "support/trace_capture.h"
#include "zvbttool/platform/module.h"

namespace test_conversions {

using namespace zvbttool::benchrun;

TEST(conversions, to_bool_words)
{
    struct row {
        std::string text;
        bool expected;
    };
    // The last row has a NUL inside the text, which is why the column is a std::string built with
    // length 3. A reader that stopped at the NUL would see "1" and answer true.
    const row rows[] = {
        {"TRUE", true},   {"true", true},  {"PASS", true},   {"On", true},  {"1", true},
        {"yes", false},   {"", false},     {" true", false}, {"0", false},  {"false", false},
        {"enable", false}, {std::string("1\0x", 3), false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(to_bool(r.text), r.expected) << r.text;
}

TEST(conversions, to_int_or_needs_the_whole_text)
{
    // A sign is accepted, a space on either side is not. The text "-1" converts properly yet looks
    // the same as a failure, and 99999999999 does not fit an int, so it fails instead of wrapping.
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"2.0", -1}, {"12", 12}, {"-7", -7}, {"+7", 7},  {"", -1}, {" 7", -1},
        {"7 ", -1},  {"7x", -1}, {"-1", -1}, {"99999999999", -1}, {"2147483647", 2147483647},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_int_or(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(conversions, to_double_or_needs_the_whole_text)
{
    struct row {
        std::string text;
        double expected;
    };
    // The fallback 7.0 equals no valid row, so a 7.0 here means the text was refused. Text for NaN
    // or a value beyond double's range is refused too: "1e999" gives 7.0 and not infinity.
    const row rows[] = {
        {"12.5", 12.5}, {" 12.5", 7.0}, {"12.5dB", 7.0}, {"", 7.0},     {"-3", -3.0},
        {"1e2", 100.0}, {"12.5 ", 7.0}, {"nan", 7.0},    {"1e999", 7.0}, {".5", 0.5},
    };
    for (const auto& r : rows)
        EXPECT_EQ(to_double_or(7.0, r.text), r.expected) << r.text;
}

TEST(conversions, text_to_uint_gives_the_limit_for_anything_invalid)
{
    struct row {
        std::string text;
        int base;
        std::uint32_t limit;
        std::uint32_t minimum;
        std::uint32_t expected;
    };
    // The limit doubles as the error value, so "100" with limit 100 cannot be told from bad text.
    // 4294967296 is 2^32 and would wrap to 0 in 32 bits, so it has to be caught before narrowing.
    // The last literal is split because "\01" would be read as one octal escape; the pieces give
    // the three characters 7, NUL and 1.
    const row rows[] = {
        {"12x", 10, 100, 0, 100},
        {"", 10, 100, 0, 100},
        {"100", 10, 100, 0, 100},       // equal to the limit
        {"99", 10, 100, 0, 99},
        {"4", 10, 100, 5, 100},         // below the minimum
        {"5", 10, 100, 5, 5},
        {"1F", 16, 0xFFFFFFFF, 0, 0x1F},
        {"4294967296", 10, 0xFFFFFFFF, 0, 0xFFFFFFFF},
        {std::string("7\0" "1", 3), 10, 100, 0, 100},
    };
    for (const auto& r : rows)
        EXPECT_EQ(text_to_uint(r.text, r.base, r.limit, r.minimum), r.expected) << r.text;
}

TEST(conversions, text_to_uint64_gives_all_ones_for_anything_invalid)
{
    constexpr std::uint64_t all_ones = ~std::uint64_t{0};
    struct row {
        std::string text;
        int base;
        std::uint64_t expected;
    };
    // The largest 64-bit value is valid but reads the same as a failure, one more is out of range.
    // 4294967296 needs 33 bits, so it shows that nothing is cut to 32 on the way.
    const row rows[] = {
        {"FFFFFFFFFFFFFFFF", 16, all_ones},
        {"18446744073709551615", 10, all_ones},
        {"18446744073709551616", 10, all_ones},   // out of range
        {"", 10, all_ones},
        {"12abc", 10, all_ones},
        {"x", 10, all_ones},
        {"4294967296", 10, 4294967296ull},
        {"123456789ABC", 16, 0x123456789ABCull},
        {"20015998341120", 10, 20015998341120ull},
    };
    for (const auto& r : rows)
        EXPECT_EQ(text_to_uint64(r.text, r.base), r.expected) << r.text;
}

TEST(conversions, exe_directory_is_the_programs_folder)
{
    // The station's tests answer a scratch folder of their own; without it, the program's.
    const std::string installed = set_exe_directory("");
    const std::filesystem::path program = zvbttool::platform::executable_path();
    // This has to stop the test, since back() on an empty folder text further down would be
    // undefined.
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(exe_directory(), program.parent_path().string());
    EXPECT_NE(exe_directory().back(), '/');
    // The setter returns the override it replaces, not the folder in effect. That return value is
    // what lets a caller save and restore the setting.
    EXPECT_EQ(set_exe_directory("/tmp/elsewhere"), "");
    EXPECT_EQ(exe_directory(), "/tmp/elsewhere");
    // Puts back the folder found at the start, so later tests in this process keep writing where
    // they did before.
    EXPECT_EQ(set_exe_directory(installed), "/tmp/elsewhere");
}

TEST(conversions, bd_address_text)
{
    // The highest byte comes first, as two upper-case digits padded with a zero, so a low byte of
    // 0x0A is written "0A".
    EXPECT_EQ(bd_address_to_text(0x123456789ABCull, ":"), "12:34:56:78:9A:BC");
    EXPECT_EQ(bd_address_to_text(0x123456789ABCull, ""), "123456789ABC");
    EXPECT_EQ(bd_address_to_text(0xFFFF00000000000Aull, "-"), "00-00-00-00-00-0A");   // low 48 bits only
}

TEST(conversions, text_to_bd_address)
{
    struct row {
        std::string text;
        bool with_separators;
        std::uint64_t expected;
    };
    // The length must match exactly: 17 characters with separators (12 digits and 5 separators),
    // 12 without. A longer text is refused, not cut. Separators are judged by position, so they
    // may differ within one address.
    const row rows[] = {
        {"12:34:56:78:9A:BC", true, 0x123456789ABCull},
        {"12:34:56:78:9A:BC", false, 0},           // ":" is no hexadecimal digit
        {"123456789ABC", false, 0x123456789ABCull},
        {"123456789abc", false, 0x123456789ABCull},
        {"123456789ABC", true, 0},                 // separators asked for, none there
        {"12x34-56.78_9A/BC", true, 0x123456789ABCull},   // any separator character
        {"12:34:56:78:9A:BG", true, 0},
        {"12:34:56:78:9A:B", true, 0},
        {"123456789ABCD", false, 0},
        {"12345678 9ABC", false, 0},               // 13 characters
        {"000000000000", false, 0},                // the address 0 reads as a failure
        {"", false, 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(text_to_bd_address(r.text, r.with_separators), r.expected) << r.text << " " << r.with_separators;
}

TEST(conversions, find_bd_address)
{
    // Collects the trace lines; clear() before a step makes sure a later match comes from that
    // step.
    zv_test::trace_capture traces;
    std::uint64_t address = 1;

    // After a key token, the key in another case.
    EXPECT_TRUE(find_bd_address("SN 1234 MAC 123456789ABC", init_bd_address_search(0, "mac", "", 0, false), address));
    EXPECT_EQ(address, 0x123456789ABCull);
    EXPECT_TRUE(traces.contains("Prefix , Searched BD_ADDRESS: 123456789ABC"));
    // The key as the last token, or absent: nothing found, the address untouched.
    address = 7;
    // The start value 7 is no possible result here. It survives when the key gives no token to
    // read, whereas the other failures below write 0, so callers have to look at the returned
    // bool.
    EXPECT_FALSE(find_bd_address("SN 1234 MAC", init_bd_address_search(0, "MAC", "", 0, false), address));
    EXPECT_EQ(address, 7u);
    EXPECT_TRUE(traces.contains("[ERROR] Cannot search the BD ADDRESS"));

    // At a fixed position; past the end and before the start both fail alike.
    EXPECT_TRUE(find_bd_address("SN:123456789ABC", init_bd_address_search(1, "", "", 3, false), address));
    EXPECT_EQ(address, 0x123456789ABCull);
    traces.clear();
    // The reported 22 is position 10 plus the 12 digits wanted; the source has 3 + 12 = 15
    // characters.
    EXPECT_FALSE(find_bd_address("SN:123456789ABC", init_bd_address_search(1, "", "", 10, false), address));
    EXPECT_EQ(address, 0u);
    EXPECT_TRUE(traces.contains("[ERROR] total length (22) greater than source (15)"));
    address = 7;
    // With 15 characters the length alone would suffice (-1 + 12 = 11), so it is the negative
    // start that is refused.
    EXPECT_FALSE(find_bd_address("123456789ABCDEF", init_bd_address_search(1, "", "", -1, false), address));
    EXPECT_EQ(address, 0u);

    // A prefix leaves the rest to find: 8 digits, or 13 characters with separators.
    EXPECT_EQ(init_bd_address_search(1, "", "1234", 0, false).digits, 8);
    // A separated address has 17 characters and the prefix "12:3" takes 4, separator included,
    // which leaves 13.
    EXPECT_EQ(init_bd_address_search(1, "", "12:3", 0, true).digits, 13);
    // Position 2 skips "XX", the 8 characters "56789ABC" are read, and "1234" goes in front before
    // parsing.
    EXPECT_TRUE(find_bd_address("XX56789ABC", init_bd_address_search(1, "", "1234", 2, false), address));
    EXPECT_EQ(address, 0x123456789ABCull);
    // The prefix may end in the middle of a byte: "12:3" and "4:56:78:9A:BC" are joined first and
    // parsed as one text.
    EXPECT_TRUE(find_bd_address("4:56:78:9A:BC", init_bd_address_search(1, "", "12:3", 0, true), address));
    EXPECT_EQ(address, 0x123456789ABCull);

    // Not an address; an unknown mode.
    traces.clear();
    EXPECT_FALSE(find_bd_address("MAC 12345678", init_bd_address_search(0, "MAC", "", 0, false), address));
    EXPECT_EQ(address, 0u);
    EXPECT_TRUE(traces.contains("[ERROR] BD ADDRESS format error"));
    address = 7;
    EXPECT_FALSE(find_bd_address("MAC 123456789ABC", init_bd_address_search(2, "MAC", "", 0, false), address));
    EXPECT_EQ(address, 0u);
}

}  // namespace
