#pragma once
// The EEPROM item location map: where an EEPROM field, named by its item id,
// lies on a device build. Every EEPROM field access by item id goes through it.

#include <cstdint>

#include "zvbttool/catalogue/records.h"

namespace zvbttool::zvbtdev {

// An item without a location for the device.
inline constexpr item_location no_item_location{no_item_address, 0};

// Item 1003 (the device address) is {0, 6} for every key; item 6005 comes from
// its own table by the whole key; every other item from the layout of the key's
// ROM id (three keys have layouts of their own). A ROM id without a layout is
// answered by the audio lines' item map when the key is an audio chip model;
// any other key gets {0xFFFF, 0}. Constant data: reentrant, no lock, no
// allocation.
item_location eeprom_item_location(int item_id, std::uint32_t device_key);

// The layout (1 to 47) that answers for a key, or 0 when its ROM id has none.
[[nodiscard]] int eeprom_layout_of(std::uint32_t device_key) noexcept;

}  // namespace zvbttool::zvbtdev
