/*
 * Computes two CRC-16 forms by table lookup, one taking a whole byte per step and the other two
 * nibbles per byte.
 */
#include "zvbttool/util/crc16.h"

namespace zvbttool {

std::uint16_t crc16_ccitt(const void* data, std::size_t length) noexcept
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint16_t crc = 0;
    // The high byte shifted out picks the table entry, so a lone byte 0x31 meets entry 0 and gives
    // 0x0031.
    for (std::size_t i = 0; i < length; ++i)
        crc = static_cast<std::uint16_t>(((crc << 8) | bytes[i]) ^ crc16_ccitt_table[crc >> 8]);
    return crc;
}

std::uint16_t crc16_nibble(const void* data, std::size_t length) noexcept
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t b = bytes[i];
        // The register shifts right, so the byte's low nibble goes first and its high nibble next.
        const std::uint16_t c = static_cast<std::uint16_t>((crc >> 4) ^ crc16_nibble_table[(crc ^ b) & 0x0F]);
        crc = static_cast<std::uint16_t>((c >> 4) ^ crc16_nibble_table[((b >> 4) ^ c) & 0x0F]);
    }
    // The register's bits reversed: bit 0 becomes bit 15.
    std::uint16_t reversed = 0;
    for (int bit = 0; bit < 16; ++bit)
        if (crc & (1u << bit))
            reversed = static_cast<std::uint16_t>(reversed | (0x8000u >> bit));
    return reversed;
}

}  // namespace zvbttool
