#pragma once
// The EEPROM item ids: one name for each item a program or a chip class acts
// on by id (the item location map, item_location.h, says where each lies).
// The groups: 1001 and up system fields, 3001 and up RF trims, 6001 and up
// power management, 30001 and up further fields. Constant tables (layouts,
// item lists) keep their numbers as data; code names the items from here.

namespace zvbttool::zvbtdev::eeprom_item {

inline constexpr int calibration_flag = 1001;
inline constexpr int device_name = 1002;
inline constexpr int device_address = 1003;        // Bluetooth device address, 6 bytes at address 0
inline constexpr int crystal_trim = 3006;          // crystal frequency trim, 2 bytes
inline constexpr int txpower_trim_line = 3030;     // the audio lines' TX power trim, one byte
inline constexpr int txpower_check_line = 3031;    // the audio lines' TX power check byte
inline constexpr int rf_records = 3032;            // RF record area (register values)
inline constexpr int output_power = 6005;          // output power calibration, one byte
inline constexpr int output_power_field = 6019;    // further output power calibration value, one byte
inline constexpr int pmu_03 = 6022;                // the audio lines' PMU trims
inline constexpr int pmu_05 = 6023;
inline constexpr int ldo_codes = 6024;
inline constexpr int eeprom_checksum = 30009;      // stored EEPROM checksum, 2 bytes
inline constexpr int checksum_mask_id = 30010;     // checksum mask id, 2 bytes

}  // namespace zvbttool::zvbtdev::eeprom_item
