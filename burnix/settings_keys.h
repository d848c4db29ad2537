#pragma once
// The keys of the flash programmer's settings map: one name for each, and the
// device slots' keys only through key_port, key_baudrate and key_enable. The
// programmer's engine and windows, and the simulated line that writes the
// programmer's settings file, all read them from here.

#include <cstdint>

namespace zvbttool {

// Keys of the settings map. Flags are stored "on"/"off", numbers as signed
// decimal text of a 32-bit value, the rest as plain text.
enum settings_key : int {
    key_product_name = 0,        // text: PRODUCTNAME of the script header
    key_device_key = 1,          // number: DUT of the script header
    key_write_mode = 2,          // number: 0 BOOT, 1 VODX
    key_msf_path = 3,            // text
    key_log_path = 4,            // text: log folder
    key_log_name = 5,            // text: log file name, set when a configuration is accepted
    key_log_enable = 6,          // flag
    key_alarm = 7,               // flag
    key_ram_check = 8,           // flag: item 15
    key_ram_testmode = 9,        // text: TESTMODE of item 15
    key_flash = 10,              // flag: item 20
    key_flash_checksum = 11,     // text: CHECKSUM of item 20
    key_flash_verify = 12,       // number: VERIFY of item 20
    key_flash_vfyonly = 13,      // number: VFYONLY of item 20
    key_flash_crc = 14,          // number: CRC-16 of the item-20 image
    key_eeprom = 15,             // flag: item 500
    key_eeprom_checksum = 16,    // text: CHECKSUM of item 500
    key_eeprom_vfyonly = 17,     // number: VFYONLY of item 500
    key_eeprom_size = 18,        // number: EEPROM size in bytes
    key_patch = 19,              // flag: item 550
    key_patch_vfyonly = 20,      // number: VFYONLY of item 550
    key_eeprom_chksum = 21,      // flag: item 580
    key_verify_eeprom = 22,      // flag: item 9705
    key_verify_checksum = 23,    // text: CHECKSUM of item 9705
    key_eeptype = 48,            // number: EEPTYPE of item 10
    key_i2c_enable = 49,         // number: PARAM_I2C_ENABLE of item 10, -1 when not given
    key_i2c_clock = 50,          // number: PARAM_I2C_CLOCK
    key_page_size = 51,          // number: PARAM_PAGE_SIZE
    key_eepsize_code = 52,       // number: PARAM_EEPSIZE
    key_end = 53,                // ends the tables that list keys
};

// The device slots of the programmer: devices 0 to device_slot_count - 1.
inline constexpr int device_slot_count = 8;
// Per-slot keys of device n: PORT, BAUDRATE_s ("baud:block") and ENABLE, three
// keys a slot from key 24 on.
inline constexpr int first_slot_key = 24;
constexpr int key_port(int n) noexcept { return first_slot_key + 3 * n; }
constexpr int key_baudrate(int n) noexcept { return first_slot_key + 1 + 3 * n; }
constexpr int key_enable(int n) noexcept { return first_slot_key + 2 + 3 * n; }
static_assert(key_enable(device_slot_count - 1) < key_eeptype, "the slot keys end before key 48");

// Write modes (key 2).
inline constexpr std::uint32_t write_mode_boot = 0;
inline constexpr std::uint32_t write_mode_vodx = 1;

}  // namespace zvbttool
