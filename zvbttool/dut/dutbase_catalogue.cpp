// The DUT's catalogue questions: each asks the chip catalogue about the own
// device key and returns its answer unchanged. Until the catalogue is part of
// the library they give the catalogue's answers for an unknown key.

#include "zvbttool/dut/dutbase.h"

namespace zvbttool::zvbtdev {

std::string dutbase_type::device_version_name()
{
    return "Unknow device";
}

item_location dutbase_type::eeprom_item_location(int /*item_id*/)
{
    return {};
}

bool dutbase_type::device_aux_flag()
{
    return false;
}

bool dutbase_type::device_is_known(bool /*released_only*/)
{
    return false;
}

bool dutbase_type::device_has_ic_version()
{
    return false;
}

bool dutbase_type::device_uses_alt_txpower_item()
{
    return false;
}

rom_record dutbase_type::device_rom_info()
{
    return {};
}

int dutbase_type::device_rom_generation()
{
    return 0;
}

std::uint32_t dutbase_type::device_family_word()
{
    return 0;
}

std::vector<std::string> dutbase_type::device_rom_info_text()
{
    return {};
}

}  // namespace zvbttool::zvbtdev
