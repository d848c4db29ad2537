#pragma once
// Records shared by the DUT interface and the chip catalogue.

#include <cstdint>
#include <string>

namespace zvbttool::zvbtdev {

// Where an EEPROM item lies for a device. {0xFFFF, 0} means the item has no
// location; a valid address with length 0 marks a field of variable length.
struct item_location {
    std::uint16_t address = 0xFFFF;
    std::uint32_t length = 0;

    // True when the item has a location (an address other than 0xFFFF).
    [[nodiscard]] bool has_address() const noexcept { return address != 0xFFFF; }
    friend bool operator==(const item_location&, const item_location&) = default;
};

inline constexpr std::uint16_t no_item_address = 0xFFFF;

// The ROM a device key's firmware runs on; {"", -1, -1, -1, 0} when unknown.
struct rom_record {
    std::string rom_name;
    int version_major = -1;
    int version_minor = -1;
    int segment = -1;
    std::uint8_t has_ic_version = 0;

    friend bool operator==(const rom_record&, const rom_record&) = default;
};

}  // namespace zvbttool::zvbtdev
