/*
 * Pins down the string helpers with fixed inputs and expected results: formatting, UTF-8 and
 * UTF-16 conversion, case-insensitive comparison and hexadecimal parsing. Malformed input is
 * covered too: bad text becomes replacement characters, while bad hexadecimal gives an empty
 * result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zvbttool/base/strings.h"

namespace test_strings {

using zvbttool::byte_vector;

TEST(format_string, formats_and_truncates_at_65535_characters)
{
    EXPECT_EQ(zvbttool::format_string("%s-%04X-%d", "a", 0xBEEF, -3), "a-BEEF--3");
    // Longer than the limit, so the last 4465 characters must be cut off.
    const std::string big(70000, 'q');
    const std::string out = zvbttool::format_string("%s", big.c_str());
    EXPECT_EQ(out.size(), 65535u);
    EXPECT_EQ(out, big.substr(0, 65535));
    EXPECT_EQ(zvbttool::format_wstring("/dev/fbtusb%02d", 3), L"/dev/fbtusb03");
}

TEST(text_conversion, utf8_and_wide_round_trip)
{
    const std::wstring euro = L"\u20AC";
    EXPECT_EQ(zvbttool::to_multibyte(euro), "\xE2\x82\xAC");
    EXPECT_EQ(zvbttool::to_wide("\xE2\x82\xAC"), euro);

    const std::wstring outside_bmp = L"a\U0001F600z";
    const std::string utf8 = zvbttool::to_multibyte(outside_bmp);
    EXPECT_EQ(utf8, "a\xF0\x9F\x98\x80z");
    EXPECT_EQ(zvbttool::to_wide(utf8), outside_bmp);

    EXPECT_EQ(zvbttool::to_multibyte(L""), "");
    EXPECT_EQ(zvbttool::to_wide(""), L"");
}

TEST(text_conversion, invalid_utf8_becomes_replacement_characters)
{
    // The literal is split because b is a hexadecimal digit and would otherwise join the \xFF
    // escape.
    EXPECT_EQ(zvbttool::to_wide("a\xFF" "b"), L"a\uFFFDb");
    EXPECT_EQ(zvbttool::to_wide("\xE2\x82"), L"\uFFFD");          // cut sequence
    EXPECT_EQ(zvbttool::to_wide("\xC0\x80"), L"\uFFFD");          // overlong NUL
    EXPECT_EQ(zvbttool::to_wide("\xED\xA0\x80"), L"\uFFFD");      // encoded surrogate
}

TEST(text_conversion, utf16_surrogate_pairs_both_byte_orders)
{
    const std::wstring text = L"A\u20AC\U0001F600";
    const byte_vector le = zvbttool::to_utf16le(text);
    // U+1F600 less 0x10000 is 0xF600; its upper ten bits 0x3D give 0xD83D and its lower ten 0x200
    // give 0xDE00, each stored low byte first.
    EXPECT_EQ(le, (byte_vector{0x41, 0x00, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE}));
    EXPECT_EQ(zvbttool::from_utf16(le.data(), le.size(), false), text);
    const byte_vector be{0x00, 0x41, 0x20, 0xAC, 0xD8, 0x3D, 0xDE, 0x00};
    EXPECT_EQ(zvbttool::from_utf16(be.data(), be.size(), true), text);
    // A high surrogate followed by a plain A: only the surrogate is replaced, and the A is kept.
    const byte_vector lone{0x00, 0xD8, 0x41, 0x00};
    EXPECT_EQ(zvbttool::from_utf16(lone.data(), lone.size(), false), L"\uFFFDA");
}

TEST(comparison, case_insensitive_rules)
{
    EXPECT_TRUE(zvbttool::iequals("Com1", "COM1"));
    EXPECT_FALSE(zvbttool::iequals("COM1", "COM10"));
    // The explicit length 4 keeps the NUL and the differing last character in the strings.
    EXPECT_TRUE(zvbttool::iequals(std::string("ab\0x", 4), std::string("AB\0y", 4)));  // ends at NUL
    EXPECT_TRUE(zvbttool::istarts_with("ab", "ABC"));
    EXPECT_FALSE(zvbttool::istarts_with("abc", "ab"));
    EXPECT_TRUE(zvbttool::istarts_with("", "x"));
    // Only the ASCII letters change; the two UTF-8 bytes of the accented letter stay as they are.
    EXPECT_EQ(zvbttool::to_upper("abz\xC3\xA4!"), "ABZ\xC3\xA4!");
    EXPECT_EQ(zvbttool::compare_usb(L"USB"), 0);
    EXPECT_NE(zvbttool::compare_usb(L"usb"), 0);
    EXPECT_NE(zvbttool::compare_usb(L"USB0"), 0);
}

TEST(hex_to_bytes, table)
{
    struct row {
        const char* text;
        byte_vector bytes;
    };
    // Digits pair up from the left within each group, and a leftover digit forms a byte alone, so
    // 123 gives 0x12 and 0x03. Spaces separate groups, but a tab or other character empties the
    // whole result, even after valid bytes as in 01 zz.
    const row rows[] = {
        {"01 05 10 00", {0x01, 0x05, 0x10, 0x00}},
        {"0102 03", {0x01, 0x02, 0x03}},
        {"0102", {0x01, 0x02}},
        {"123", {0x12, 0x03}},
        {"1 a", {0x01, 0x0A}},
        {"F", {0x0F}},
        {"  ab  CD ", {0xAB, 0xCD}},
        {"0x01", {}},
        {"0G", {}},
        {"01 zz", {}},
        {"", {}},
        {"    ", {}},
        {"01\t02", {}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(zvbttool::hex_to_bytes(r.text), r.bytes) << '"' << r.text << '"';
}

}  // namespace
