#include "support/intel_hex_records.h"

namespace zv_test {

std::wstring intel_hex_record(std::uint8_t type, std::uint16_t address, const zvbttool::byte_vector& data)
{
    zvbttool::byte_vector bytes = {static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(address >> 8),
                                   static_cast<std::uint8_t>(address), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    std::uint8_t sum = 0;
    for (auto b : bytes)
        sum = static_cast<std::uint8_t>(sum + b);
    bytes.push_back(static_cast<std::uint8_t>(-sum));
    std::string text = ":";
    for (auto b : bytes)
        text += zvbttool::format_string("%02X", b);
    return zvbttool::to_wide(text);
}

std::wstring intel_hex_bank(std::uint16_t n)
{
    return intel_hex_record(4, 0, {static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
}

}  // namespace zv_test
