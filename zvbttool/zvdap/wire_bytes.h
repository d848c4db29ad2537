#pragma once
// Little-endian fields and prefix checks of the debug-access wire bytes.

#include <algorithm>
#include <cstdint>

#include "zvbttool/util/strings.h"

namespace zvbttool::zvbtdev::zvbt_zvdap {

inline std::uint32_t get_u16(const byte_vector& bytes, std::size_t at)
{
    return bytes[at] | (static_cast<std::uint32_t>(bytes[at + 1]) << 8);
}

inline void put_u32(byte_vector& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

inline bool starts_with(const byte_vector& bytes, const byte_vector& prefix)
{
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace zvbttool::zvbtdev::zvbt_zvdap
