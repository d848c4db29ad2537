#pragma once
// Constants the whole image builder shares: the keys under which the merge
// records the header values of an EEPROM text file, and where the
// extension-data blocks of a device start in its EEPROM.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace zvbttool::romsmith {

// Header keys of an EEPROM text file's header map (merge_plain.h).
inline constexpr std::string_view hdr_project_name = "Romsmith:ProjectName";
inline constexpr std::string_view hdr_rom_info = "Romsmith:ROMInfo";
inline constexpr std::string_view hdr_e2p_table_version = "Romsmith:E2PTableVer";
inline constexpr std::string_view hdr_data_version = "Romsmith:DataVersion";
inline constexpr std::string_view hdr_data_type = "Romsmith:DataType";
inline constexpr std::string_view hdr_brief = "Romsmith:Brief";

// The devices whose extension-data blocks start at 0x0A00 (and whose patch
// area starts at 0x0800); every other device has both at 0x0600.
inline constexpr std::uint32_t wide_ext_area_keys[] = {
    0x07E18A28, 0x0801A020, 0x07E08A27, 0x07E18A29, 0x0801A022,
    0x0801A023, 0x07E1A020, 0x0801A024, 0x07E18A2A,
};

// Where a device's extension data lives: the patch area P and the block
// stream E (the block base; the device-identity block stands there).
struct ext_area {
    std::uint32_t patch_base;
    std::uint32_t block_base;
};

constexpr ext_area ext_area_of(std::uint32_t device_key)
{
    const bool wide = std::find(std::begin(wide_ext_area_keys), std::end(wide_ext_area_keys), device_key) !=
                      std::end(wide_ext_area_keys);
    return wide ? ext_area{0x0800, 0x0A00} : ext_area{0x0600, 0x0600};
}

constexpr std::uint32_t ext_block_base(std::uint32_t device_key) { return ext_area_of(device_key).block_base; }

}  // namespace zvbttool::romsmith
