#pragma once
// What the flash job knows about a device's EEPROM beyond the script: the
// EEPROM items that keep per-device values, the EEPROM size and the checksum
// mask identifier of a device key. Devices these tables do not list are asked
// through their chip object.

#include <cstdint>
#include <vector>

namespace zvbttool {

// The per-device EEPROM item ids of the device key's chip (low 16 bits).
std::vector<std::uint32_t> eeprom_items_by_chip(std::uint32_t device_key);
// EEPROM size in bytes; 0 for a key neither the table nor a chip object knows.
std::uint32_t get_eeprom_size(std::uint32_t device_key);
// Checksum mask identifier (0xFFFF: no checksum); 0xFFFF for an unknown key.
std::uint16_t get_eeprom_mask_id(std::uint32_t device_key);

// Where an EEPROM item lies for a device key: {0xFFFF, 0} when it has no place.
struct eeprom_item_place {
    std::uint16_t address = 0xFFFF;
    std::uint32_t length = 0;
};
eeprom_item_place eeprom_item_location_of(int item_id, std::uint32_t device_key);

// One row of the device EEPROM table.
struct device_eeprom_row {
    std::uint32_t device_key;
    std::uint16_t mask_id;
    std::uint16_t zero;
    std::uint32_t size;
};

// The device EEPROM table derived from the chip catalogue, ended by a row
// whose key is 0xFFFFFFFF.
const std::vector<device_eeprom_row>& device_eeprom_table();

}  // namespace zvbttool
