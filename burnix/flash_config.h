#pragma once
// The flash programmer's configuration record: the integer-keyed settings map,
// the loaded MP script and every image Apply prepared for the flash jobs.
//
// The main dialog owns one record; the configuration dialog edits a copy and
// hands it back when Apply succeeds; every flash job copies the record when it
// is created, so a running job never sees later changes.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "zvbttool/base/strings.h"
#include "zvbttool/formats/intel_hex.h"
#include "zvbttool/formats/msf_script.h"
#include "zvbttool/util/settings_map.h"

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

inline constexpr int device_slot_count = 8;
// Per-slot keys of device n (0..7).
constexpr int key_port(int n) noexcept { return 24 + 3 * n; }
constexpr int key_baudrate(int n) noexcept { return 25 + 3 * n; }
constexpr int key_enable(int n) noexcept { return 26 + 3 * n; }

// Write modes (key 2).
inline constexpr std::uint32_t write_mode_boot = 0;
inline constexpr std::uint32_t write_mode_vodx = 1;

// Stores "on" or "off" under key, replacing any text.
void settings_set_bool(settings_map& map, int key, bool value);
// Stores the signed decimal text of value under key, replacing any text.
void settings_set_int(settings_map& map, int key, std::int32_t value);

// The configuration of one embedded-flash item (9850 application code, 9870 UI).
struct item_config {
    std::uint8_t enabled = 0;
    std::string operation_mode;
    std::string verify_mode;
    std::string permission_status;
    byte_vector permission_key;      // the 8 typed characters, when the item has a permission
    flash_bank_list banks;
    std::int32_t ui_start_offset = -1;
    std::uint32_t ui_total_length = 0xFFFFFFFFu;

    std::string get_operation_mode() const { return operation_mode; }
    std::string get_verify_mode() const { return verify_mode; }
    byte_vector get_permission_key() const { return permission_key; }
    flash_bank_list get_banks() const { return banks; }
};

// One address/value/mask record of an EEPROM patch: the bits of mask take
// those of data, the others keep their value.
struct eeprom_bit_record {
    std::uint16_t address = 0;
    std::uint8_t data = 0;
    std::uint8_t mask = 0;
};

// EEPROM address -> the bytes that belong there, in ascending address order.
using eeprom_byte_map = std::map<int, byte_vector>;
using eeprom_bit_list = std::vector<eeprom_bit_record>;

struct flash_config {
    settings_map settings;
    settings_map defaults;
    msf_header_map script_header;
    msf_item_map script_items;
    msf_extdata_map script_extdata;
    flash_bank_list flash_banks;             // item 20
    std::map<int, byte_vector> eeprom_images;  // entry 0: item 500, cut to the EEPROM size
    eeprom_byte_map patch_bytes;             // item 550, address/data records
    eeprom_bit_list patch_bits;              // item 550, address/value/mask records in file order
    std::map<int, byte_vector> verify_images;  // entry 0: item 9705, cut to the EEPROM size
    std::map<int, item_config> item_configs;   // items 9850 and 9870

    // Empties every member but settings and defaults (a new script was chosen).
    void clear_script();
};

}  // namespace zvbttool
