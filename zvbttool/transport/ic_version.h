#pragma once
// The IC version block a chip's firmware carries: read over the HCI link by
// the DUT's identity check and over the debug-access link from the embedded
// flash, and found in a firmware image.

#include <cstddef>
#include <cstdint>
#include <string>

#include "zvbttool/base/strings.h"

namespace zvbttool::zvbtdev {

// The 18-byte IC version block a chip's firmware carries.
struct ic_version_record {
    std::string body_name;          // the first 14 bytes, zero bytes included
    std::uint8_t version = 0xFF;    // byte 14
    std::uint8_t segment = 0xFF;    // byte 16
};

inline constexpr std::size_t ic_version_block_size = 18;

// A block of any length other than 18 gives the empty record.
ic_version_record parse_ic_version(const byte_vector& block);

}  // namespace zvbttool::zvbtdev
