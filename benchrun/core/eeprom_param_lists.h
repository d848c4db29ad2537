#pragma once
// What the station's EEPROM steps know about a DUT model's EEPROM, chosen by
// the script's device key: the EEPROM items that hold values of the individual
// unit, the EEPROM size, the checksum kind and, for a checksum kind, the byte
// ranges the checksum steps blank. Keys the station's own tables do not cover
// are answered by the key's chip model object.

#include <cstdint>
#include <span>
#include <vector>

namespace zvbttool::benchrun {

// The checksum kind of an EEPROM without checksum.
inline constexpr std::uint16_t no_eeprom_checksum = 0xFFFF;

// One row of the station's EEPROM table; keys are compared whole.
struct chip_eeprom_row {
    std::uint32_t device_key;
    std::uint16_t checksum_kind;
    std::int32_t size;
};

// The table's rows, ended by a row with key 0xFFFFFFFF.
std::span<const chip_eeprom_row> chip_eeprom_table();

// One row of the per-chip list table: the chip ids (low 16 bits of the device
// key) sharing a list, then the list in the order it is built; 0 ends both.
struct eeprom_param_row {
    std::uint16_t chip_ids[12];
    std::uint32_t item_ids[44];
};
std::span<const eeprom_param_row> eeprom_param_table();

struct eeprom_region {
    std::uint32_t address;
    std::uint32_t length;
};

// The EEPROM items that hold the unit's own values; a chip id outside the
// table takes the list of the key's chip model object (empty for a key with
// no chip model).
std::vector<std::uint32_t> eeprom_param_ids(std::uint32_t device_key);
// EEPROM size in bytes (0 for a key neither the table nor a chip model knows).
std::int32_t chip_eeprom_size(std::uint32_t device_key);
// Checksum kind: 0xFFFF none, 1..4 a region set of eeprom_regions (0 for a key
// neither the table nor a chip model knows).
std::uint16_t chip_eeprom_checksum_kind(std::uint32_t device_key);
// The ranges blanked before a checksum of the kind is computed or verified;
// empty for a kind other than 1..4.
std::vector<eeprom_region> eeprom_regions(std::uint16_t checksum_kind);

}  // namespace zvbttool::benchrun
