#pragma once
// The RAM test of a boot-mode device through its flash port: the RAM ranges
// (in test order), the area cleared first, the block size and the patterns
// each test mode writes. Constant data; the flash programmer's RAM check
// runs it, other programs may too.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zvbttool::zvbtdev {
class flashport;
}

namespace zvbttool::zvbtdev::flashport_ram {

struct ram_range {
    std::uint16_t first;
    std::uint16_t last;  // included
};

// Bytes a RAM request moves at most.
inline constexpr std::size_t ram_block = 192;

// The RAM ranges, both ends included, in test order (not address order).
inline constexpr ram_range ram_ranges[] = {
    {0x2150, 0x4E2F}, {0x0220, 0x1EBF}, {0x5440, 0x622F}, {0x6240, 0x766F}, {0x7D00, 0x878F},
    {0x7680, 0x7C7F}, {0x89B0, 0x8BCF}, {0x8C10, 0x8DFF}, {0x87A0, 0x891E},
};

// The area written with zeros before the ranges are read.
inline constexpr std::uint16_t cleared_start = 0x1ACA;
inline constexpr std::size_t cleared_length = 4662;

// The pattern types: 0 zeros, 1 0xAA, 2 0x55, 3 0xFF, 4 the fixed table.
inline constexpr int pattern_zeros = 0;
inline constexpr int pattern_last = 4;

// Writes zeros over the cleared area, ram_block bytes a request (the last
// one shorter), with the memory-write command. Raises what the port raises.
void clear_ram(flashport& port);

// One block of a pattern type; zeros for an unknown type.
std::array<std::uint8_t, ram_block> pattern_block(int type);

// The pattern types a TESTMODE writes in order: "Normal" {3, 0}, "Full"
// {3, 0, 4, 1, 2} (either case); none for any other mode.
std::vector<int> pattern_types(const std::string& mode);

}  // namespace zvbttool::zvbtdev::flashport_ram
