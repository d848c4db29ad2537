#pragma once
// Reading and appending fixed-width fields in a stated byte order. Wire
// protocols and file formats of the system mix both orders, so every field
// names its order at the point of use.

#include <cstddef>
#include <cstdint>

#include "zvbttool/base/strings.h"

namespace zvbttool {

inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
inline std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
inline std::uint32_t be32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

// The same at a position of a byte vector; the caller has checked the length.
inline std::uint16_t le16(const byte_vector& bytes, std::size_t at) { return le16(bytes.data() + at); }
inline std::uint16_t be16(const byte_vector& bytes, std::size_t at) { return be16(bytes.data() + at); }
inline std::uint32_t le32(const byte_vector& bytes, std::size_t at) { return le32(bytes.data() + at); }
inline std::uint32_t be32(const byte_vector& bytes, std::size_t at) { return be32(bytes.data() + at); }

inline void put_le16(byte_vector& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put_be16(byte_vector& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
inline void put_le32(byte_vector& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}
inline void put_be32(byte_vector& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}
// Overwrites four bytes in place (a length known only after what it counts).
inline void store_be32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

}  // namespace zvbttool
