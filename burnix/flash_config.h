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

#include "burnix/settings_keys.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/formats/intel_hex.h"
#include "zvbttool/formats/msf_script.h"
#include "zvbttool/util/settings_map.h"

namespace zvbttool {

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
