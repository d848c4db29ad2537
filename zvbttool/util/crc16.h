#pragma once
// The library's two CRC-16 forms.
//
// crc16_ccitt: polynomial 0x1021, MSB first, register from 0, no reflection and
// no final XOR, in the augmented table form: each byte enters the register's
// low byte before it is divided, so it is not one of the catalogued CRC-16
// variants: crc16_ccitt of a message followed by two zero bytes equals
// CRC-16/XMODEM of the message. Over "123456789" it is 0xBEEF, over
// "123456789" 00 00 it is 0x31C3 (XMODEM of "123456789"). Flash-port frames,
// burst writes and the flash image check sum use it.
//
// crc16_nibble: the CRC-16/MCRF4XX register (reflected 0x8408, from 0xFFFF, no
// final XOR) updated four bits at a time, answered with its 16 bits reversed.
// The debug-access protocol verifies written memory with it. Over "123456789"
// it is 0x89F6; over nothing 0xFFFF.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zvbttool {

// T[i]: the register after shifting i (in the high byte) through eight steps of 0x1021.
constexpr std::array<std::uint16_t, 256> make_crc16_ccitt_table() noexcept
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000u) ? ((crc << 1) ^ 0x1021u) : (crc << 1);
        table[i] = static_cast<std::uint16_t>(crc);
    }
    return table;
}

inline constexpr std::array<std::uint16_t, 256> crc16_ccitt_table = make_crc16_ccitt_table();

// Entry i is 0x1081 * i: the reflected polynomial 0x8408 four bits at a time.
inline constexpr std::array<std::uint16_t, 16> crc16_nibble_table = {
    0x0000, 0x1081, 0x2102, 0x3183, 0x4204, 0x5285, 0x6306, 0x7387,
    0x8408, 0x9489, 0xA50A, 0xB58B, 0xC60C, 0xD68D, 0xE70E, 0xF78F,
};

std::uint16_t crc16_ccitt(const void* data, std::size_t length) noexcept;
std::uint16_t crc16_nibble(const void* data, std::size_t length) noexcept;

}  // namespace zvbttool
