#pragma once
// The MP script's item numbers: one name for each item a program acts on.
// The test station, the flash programmer and the script editor all read MP
// scripts (msf_script.h); they name the items only through these constants.

namespace zvbttool::mp_item {

inline constexpr int eeprom_params = 10;     // EEPTYPE and the EEPROM's I2C parameters
inline constexpr int check_ram = 15;         // RAM check (boot mode)
inline constexpr int write_flash = 20;       // flash image (boot mode)
inline constexpr int write_eeprom = 500;     // EEPROM image
inline constexpr int patch_eeprom = 550;     // EEPROM patch (IPF records)
inline constexpr int eeprom_checksum = 580;  // EEPROM checksum verify
inline constexpr int verify_eeprom = 9705;   // EEPROM compare with an image
inline constexpr int write_app_code = 9850;  // embedded-flash application code
inline constexpr int write_app_ui = 9870;    // embedded-flash UI data

}  // namespace zvbttool::mp_item
