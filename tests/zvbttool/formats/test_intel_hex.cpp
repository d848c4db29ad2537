/*
 * Checks the reading of Intel HEX lines into a list of 64 KiB banks, where an extended address
 * record picks the bank and data records fill it. Valid images are checked by bank count and
 * single bytes, malformed ones by the exact error text. The record and bank helpers build
 * well-formed lines, which some tests then damage by hand. Order matters in the inputs: a data
 * record goes to the bank named last before it.
 */
#include <gtest/gtest.h>

#include "support/intel_hex_records.h"
#include "zvbttool/formats/intel_hex.h"
#include "zvbttool/util/exception.h"

namespace test_intel_hex {

using zvbttool::read_intel_hex_image;

std::wstring record(std::uint8_t type, std::uint16_t address, const std::vector<std::uint8_t>& data)
{
    return zv_test::intel_hex_record(type, address, data);
}

std::wstring bank(std::uint16_t n) { return zv_test::intel_hex_bank(n); }

// A failed read must return no banks at all, even if earlier lines were good; this is checked here
// for every malformed case.
std::string failure(const std::vector<std::wstring>& lines)
{
    std::string error;
    const auto banks = read_intel_hex_image(lines, &error);
    EXPECT_TRUE(banks.empty());
    return error;
}

TEST(intel_hex, reads_banks_with_gaps_and_keeps_data_of_a_repeated_bank)
{
    // Bank 1 is never named, so it stays an empty vector between 0 and 2. Returning to bank 0 must
    // not reset it: the bytes at 0x10 survive the later write at 0x20. The type 5 record changes
    // nothing, and bytes no record wrote read as 0xFF.
    const auto banks = read_intel_hex_image({bank(0), record(0, 0x10, {1, 2, 3}), record(5, 0, {0, 0, 0, 0}), bank(2),
                                             record(0, 0xFFF0, std::vector<std::uint8_t>(16, 0xAB)), bank(0),
                                             record(0, 0x20, {9}), L":00000001FF"});
    ASSERT_EQ(banks.size(), 3u);
    ASSERT_EQ(banks[0].size(), 0x10000u);
    EXPECT_TRUE(banks[1].empty());
    EXPECT_EQ(banks[0][0x10], 1);
    EXPECT_EQ(banks[0][0x12], 3);
    EXPECT_EQ(banks[0][0x13], 0xFF);
    EXPECT_EQ(banks[0][0x20], 9);
    EXPECT_EQ(banks[2][0xFFFF], 0xAB);
    EXPECT_EQ(banks[2][0xFFEF], 0xFF);
}

TEST(intel_hex, blanks_and_lower_case_decode_alike)
{
    std::wstring line = record(0, 0x10, {0xab, 0xcd});
    std::wstring spaced = L":";
    // Starts at 1 to step over the colon, then takes two digits at a time, so blanks fall between
    // bytes and one trails at the end.
    for (std::size_t i = 1; i < line.size(); i += 2)
        spaced += line.substr(i, 2) + L" ";
    for (auto& c : spaced)
        c = static_cast<wchar_t>(towlower(c));
    const auto banks = read_intel_hex_image({bank(1), spaced});
    ASSERT_EQ(banks.size(), 2u);
    EXPECT_EQ(banks[1][0x11], 0xCD);
}

TEST(intel_hex, malformed_blocks_fail_with_their_line)
{
    std::wstring bad_sum = record(0, 0, {1});
    // Swaps the last digit for a different one, so the checksum is wrong whatever the right one
    // was.
    bad_sum.back() = bad_sum.back() == L'0' ? L'1' : L'0';
    std::wstring truncated = record(0, 0, {1, 2, 3});
    // Dropping two digits removes one whole byte, so the line disagrees with its own length field.
    truncated.resize(truncated.size() - 2);

    const struct {
        std::vector<std::wstring> lines;
        std::string error;
    } cases[] = {
        {{record(0, 0, {1})}, "bank id over bank size"},
        {{bank(17)}, "Bank ID Over MAX size"},
        {{bank(0), record(4, 2, {0, 1})}, "add != 0x0000"},
        {{bank(0), record(0, 0, {1}), record(0, 1, {1}), record(0, 0xFFF1, std::vector<std::uint8_t>(16))},
         "line 3: length over 0x10000"},
        {{bank(0), L":0000"}, "line 1: line length < 9"},
        {{bank(0), L"0000000000"}, "line 1: have no : symbol"},
        {{bank(0), truncated}, "line 1: length no match"},
        {{bank(0), L":03000000"}, "line 1: length no match"},
        {{bank(0), bad_sum}, "line 1: line CRC != 0"},
        {{bank(0), L":0100000G01"}, ""},  // non-hex: checked below by prefix
        {{record(4, 0, {1})}, "line 0: extended address needs 2 bytes"},
        // Bank 1 skipped by 0 and 2, named again later: it has no storage.
        {{bank(0), bank(2), bank(1), record(0, 0, {1})}, "bank id over bank size"},
        {{L":00000001FF"}, "no bank"},
        {{}, "no bank"},
    };
    for (const auto& c : cases) {
        const std::string error = failure(c.lines);
        if (c.error.empty())
            EXPECT_EQ(error.rfind("line 1: is not hexdigit", 0), 0u) << error;
        else
            EXPECT_EQ(error, c.error);
    }
}

TEST(intel_hex, edge_records_accepted)
{
    // Bank 16, a record ending exactly at 0x10000, an ELA record with 3 data
    // bytes read from its first two, other record types with wrong sums.
    const auto banks = read_intel_hex_image({record(4, 0, {0, 16, 0x77}), record(0, 0xFFF0, std::vector<std::uint8_t>(16, 1)),
                                             L":0400000300000000FF", L":020000021000EE", L":04000005000000000F"});
    ASSERT_EQ(banks.size(), 17u);
    EXPECT_EQ(banks[16][0xFFFF], 1);
}

TEST(intel_hex, hex_line_to_bytes_raises_for_other_characters)
{
    zvbttool::byte_vector bytes;
    // A blank ends a byte, so a lone digit counts as a full one: "1" gives 0x01 and "B" gives
    // 0x0B.
    zvbttool::hex_line_to_bytes(L"1 a2 B", bytes);
    EXPECT_EQ(bytes, (zvbttool::byte_vector{0x01, 0xA2, 0x0B}));
    EXPECT_THROW(zvbttool::hex_line_to_bytes(L"12x4", bytes), zvbttool::exception);
}

}  // namespace
