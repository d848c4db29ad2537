#include "support/intel_hex_records.h"

#include "sim/line/sim_line.h"

namespace zv_test {

std::wstring intel_hex_record(std::uint8_t type, std::uint16_t address, const zvbttool::byte_vector& data)
{
    return zvsim::intel_hex_record(type, address, data);
}

std::wstring intel_hex_bank(std::uint16_t n)
{
    return intel_hex_record(4, 0, {static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
}

}  // namespace zv_test
