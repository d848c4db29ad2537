// The DUT's catalogue questions: each asks the chip catalogue about the own
// device key and returns its answer unchanged. Chip model classes replace them
// with their own constants; the audio firmware lines replace the item map.

#include "zvbttool/catalogue/catalogue.h"
#include "zvbttool/catalogue/item_location.h"
#include "zvbttool/catalogue/rom_info.h"
#include "zvbttool/dut/dutbase.h"

namespace zvbttool::zvbtdev {

std::string dutbase_type::device_version_name()
{
    return zvbtdev::device_version_name(device_key());
}

item_location dutbase_type::eeprom_item_location(int item_id)
{
    return zvbtdev::eeprom_item_location(item_id, device_key());
}

bool dutbase_type::device_aux_flag()
{
    return zvbtdev::device_aux_flag(device_key());
}

bool dutbase_type::device_is_known(bool released_only)
{
    return zvbtdev::device_is_known(device_key(), released_only);
}

bool dutbase_type::device_has_ic_version()
{
    return zvbtdev::device_has_ic_version(device_key());
}

bool dutbase_type::device_uses_alt_txpower_item()
{
    return zvbtdev::device_uses_alt_txpower_item(device_key());
}

rom_record dutbase_type::device_rom_info()
{
    return zvbtdev::device_rom_info(device_key());
}

int dutbase_type::device_rom_generation()
{
    return zvbtdev::device_rom_generation(device_key());
}

std::uint32_t dutbase_type::device_family_word()
{
    return zvbtdev::device_family_word(device_key());
}

std::vector<std::string> dutbase_type::device_rom_info_text()
{
    return zvbtdev::device_rom_info_text(device_key());
}

}  // namespace zvbttool::zvbtdev
