/*
 * Builds Intel HEX lines through the simulator's writer and sums the SHA-256 digest bytes of a
 * list of lines.
 */
#include "support/intel_hex_records.h"

#include "sim/line/sim_line.h"
#include "zvbttool/util/sha256.h"

namespace zv_test {

std::wstring intel_hex_record(std::uint8_t type, std::uint16_t address, const zvbttool::byte_vector& data)
{
    return zvsim::intel_hex_record(type, address, data);
}

std::wstring intel_hex_bank(std::uint16_t n)
{
    // High byte first: bank 0x0012 gives data 00 12.
    return intel_hex_record(4, 0, {static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
}

std::uint32_t lines_digest_sum(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    // An empty list still sums the digest of empty text, not zero.
    std::uint32_t sum = 0;
    for (const std::uint8_t b : zvbttool::sha256_of(text))
        sum += b;
    return sum;
}

}  // namespace zv_test
