/*
 * Checks two table-driven CRC functions against slow bitwise versions written here, against fixed
 * check values and against their lookup tables. The conventions differ: crc16_ccitt gives the
 * usual XMODEM value only when two zero bytes follow the message, and crc16_nibble returns its
 * register with the bit order reversed. The tests therefore append zeros or call reverse16 before
 * they compare.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zvbttool/util/crc16.h"

namespace test_crc16 {

// Bitwise CRC-16/XMODEM (0x1021 MSB first, from 0): the reference the table form is checked against.
std::uint16_t xmodem_bitwise(const std::vector<std::uint8_t>& data)
{
    unsigned crc = 0;
    for (auto byte : data) {
        crc ^= unsigned{byte} << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000u) ? ((crc << 1) ^ 0x1021u) : (crc << 1);
        // Left shifts push bits above bit 15; the mask brings the register back to 16 bits before
        // the next byte. For the single byte 1 the last step gives 0x11021, kept as 0x1021.
        crc &= 0xFFFF;
    }
    return static_cast<std::uint16_t>(crc);
}

// Bitwise CRC-16/MCRF4XX (reflected 0x8408, from 0xFFFF, no final XOR).
std::uint16_t mcrf4xx_bitwise(const std::vector<std::uint8_t>& data)
{
    unsigned crc = 0xFFFF;
    for (auto byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? ((crc >> 1) ^ 0x8408u) : (crc >> 1);
    }
    return static_cast<std::uint16_t>(crc);
}

// Mirrors the 16 bits, so bit 0 lands in bit 15: 0x6F91 becomes 0x89F6, the nibble value expected
// for "123456789".
std::uint16_t reverse16(std::uint16_t v)
{
    std::uint16_t r = 0;
    for (int bit = 0; bit < 16; ++bit)
        if (v & (1u << bit))
            r = static_cast<std::uint16_t>(r | (0x8000u >> bit));
    return r;
}

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(crc16, check_values)
{
    struct crc_case {
        std::vector<std::uint8_t> message;
        std::uint16_t ccitt;
        std::uint16_t nibble;
    };
    const crc_case cases[] = {
        {{}, 0x0000, 0xFFFF},
        {bytes("123456789"), 0xBEEF, 0x89F6},
        // Two zero bytes appended: the augmented form then gives CRC-16/XMODEM of "123456789".
        {bytes(std::string("123456789") + std::string(2, '\0')), 0x31C3,
         reverse16(mcrf4xx_bitwise(bytes(std::string("123456789") + std::string(2, '\0'))))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zvbttool::crc16_ccitt(c.message.data(), c.message.size()), c.ccitt) << c.message.size();
        EXPECT_EQ(zvbttool::crc16_nibble(c.message.data(), c.message.size()), c.nibble) << c.message.size();
    }
    EXPECT_EQ(mcrf4xx_bitwise(bytes("123456789")), 0x6F91);
}

TEST(crc16, tables_match_their_definition)
{
    EXPECT_EQ(zvbttool::crc16_ccitt_table[0], 0x0000);
    EXPECT_EQ(zvbttool::crc16_ccitt_table[1], 0x1021);
    EXPECT_EQ(zvbttool::crc16_ccitt_table[255], 0x1EF0);
    for (unsigned i = 0; i < 256; ++i)
        EXPECT_EQ(zvbttool::crc16_ccitt_table[i], xmodem_bitwise({static_cast<std::uint8_t>(i)})) << i;
    // The multiples of 0x1081 all fit in 16 bits, the largest being 0xF78F.
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_EQ(zvbttool::crc16_nibble_table[i], 0x1081 * i) << i;
}

// Over arbitrary data: crc16_ccitt of m followed by two zero bytes is
// CRC-16/XMODEM of m, and crc16_nibble(m) is the MCRF4XX register reversed.
TEST(crc16, agree_with_bitwise_forms)
{
    // Starts empty and grows by one byte per round, so lengths 0 to 299 are checked.
    std::vector<std::uint8_t> data;
    std::uint32_t seed = 12345;
    for (int length = 0; length < 300; ++length) {
        std::vector<std::uint8_t> augmented = data;
        augmented.push_back(0);
        augmented.push_back(0);
        ASSERT_EQ(zvbttool::crc16_ccitt(augmented.data(), augmented.size()), xmodem_bitwise(data)) << length;
        ASSERT_EQ(zvbttool::crc16_nibble(data.data(), data.size()), reverse16(mcrf4xx_bitwise(data))) << length;
        // The generator wraps modulo 2^32 and starts from a fixed seed, so each run sees the same
        // data. Bits 16 to 23 become the next byte, 0xDC the first time.
        seed = seed * 1103515245 + 12345;
        data.push_back(static_cast<std::uint8_t>(seed >> 16));
    }
}

}  // namespace
