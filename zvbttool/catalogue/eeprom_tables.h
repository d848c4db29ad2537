#pragma once
// What the programs know about a device's EEPROM beyond the script: the
// EEPROM items that keep per-device values, the EEPROM size and the checksum
// mask identifier of a device key. A key these tables do not list is answered
// from its chip model row (chip_model_table.h), as its chip object would
// answer; a key with neither gets the neutral answer. Constant data.

#include <cstdint>
#include <vector>

namespace zvbttool::zvbtdev {

// The per-device EEPROM item ids of the device key's chip (low 16 bits).
std::vector<std::uint32_t> eeprom_items_by_chip(std::uint32_t device_key);
// EEPROM size in bytes; 0 for a key neither the table nor a chip model row knows.
std::uint32_t get_eeprom_size(std::uint32_t device_key);
// The mask identifier of an EEPROM without checksum.
inline constexpr std::uint16_t no_checksum_mask_id = 0xFFFF;
// Checksum mask identifier (0xFFFF: no checksum); 0xFFFF for an unknown key.
std::uint16_t get_eeprom_mask_id(std::uint32_t device_key);

// The EEPROM sizes of the small I2C and serial EEPROMs that some keys carry
// instead of what their tables say (EEPTYPE 1: a 24C08 of 1 KB; EEPTYPE 0: a
// 24C02 of 256 bytes, whose EEPROM access is also prepared with 8-byte pages).
inline constexpr std::uint32_t eeprom_size_24c08 = 1024;
inline constexpr std::uint32_t eeprom_size_24c02 = 256;
[[nodiscard]] bool has_24c08_eeprom(std::uint32_t device_key) noexcept;
[[nodiscard]] bool has_24c02_eeprom(std::uint32_t device_key) noexcept;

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

}  // namespace zvbttool::zvbtdev
