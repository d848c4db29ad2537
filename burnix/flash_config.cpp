/*
 * Stores booleans and integers in the settings map as text, adding a missing key, and empties what
 * a script brought into the record while its settings stay.
 */
#include "burnix/flash_config.h"

namespace zvbttool {

void settings_set_bool(settings_map& map, int key, bool value)
{
    map[key] = value ? "on" : "off";
}

void settings_set_int(settings_map& map, int key, std::int32_t value)
{
    map[key] = std::to_string(value);
}

void flash_config::clear_script()
{
    script_header.clear();
    script_items.clear();
    script_extdata.clear();
    flash_banks.clear();
    eeprom_images.clear();
    patch_bytes.clear();
    patch_bits.clear();
    verify_images.clear();
    item_configs.clear();
}

}  // namespace zvbttool
