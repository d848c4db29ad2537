#pragma once
// The device catalogue: what the programs know about a chip build from its
// 32-bit device key alone, without talking to a device.
//
// One constant table holds a row per catalogued build. A key without a row is
// answered from the chip model rows (chip_model_table.h: the same facts the
// chip model classes carry); a key with neither gets a neutral answer. Every
// function is reentrant: the tables are read-only constant data.

#include <cstdint>
#include <span>
#include <string>

#include "zvbttool/catalogue/records.h"

namespace zvbttool::zvbtdev {

// One catalogue row, fields in table order.
struct device_catalogue_entry {
    std::uint32_t device_key;
    const char* project_name;      // chip model, package letters, firmware build, joined by "_"
    const char* application;       // firmware application type ("MHS", "HIDM", ...)
    const char* suffix;            // battery or variant suffix, may be empty
    const char* rom_name;          // body name in the ROM's IC version block, may be empty
    std::uint32_t family_word;
    std::uint32_t rom_generation;  // 0 to 3: chooses the IC check's procedure
    std::uint32_t app_class_mask;  // one application-class bit; no question returns it
    std::uint32_t release_level;   // 0 alpha, 1 beta, 2 released
    std::uint8_t has_ic_version;
    std::uint8_t version_major;
    std::uint8_t version_minor;
    std::uint8_t segment;          // 0 to 7: the ROM segment the IC check compares
    std::uint8_t aux_flag;
    std::uint8_t alt_txpower_item; // TX power in item 3007, full HCI start-up is a plain reset
    std::uint16_t reserved;
};

// Every row of the table (for reports, tests and benchmarks).
std::span<const device_catalogue_entry> catalogue_entries() noexcept;

// The row of a key, or nullptr. Constant data: no allocation, no lock.
const device_catalogue_entry* find_catalogue_entry(std::uint32_t device_key) noexcept;

// The question functions. A key with a row answers from the row; any other key
// from its chip model row; without one the neutral answer stands.
[[nodiscard]] bool device_aux_flag(std::uint32_t device_key);
// released_only false: every catalogued build; true: only released builds (level 2).
[[nodiscard]] bool device_is_known(std::uint32_t device_key, bool released_only);
// "<project>_<application>_V<major>.<minor>[_<suffix>][_ALPHA|_BETA]"; "Unknow device" without an answer.
std::string device_version_name(std::uint32_t device_key);
// The version name above from its parts; "_ALPHA" for release level 0, "_BETA" for 1.
// The catalogue's rows and the chip model classes both name themselves through it.
std::string format_version_name(const char* project, const char* application, const char* suffix,
                                int version_major, int version_minor, std::uint32_t release_level);
// False for every key with bit 16 clear, without any lookup.
[[nodiscard]] bool device_has_ic_version(std::uint32_t device_key);
[[nodiscard]] bool device_uses_alt_txpower_item(std::uint32_t device_key);
rom_record device_rom_info(std::uint32_t device_key);
[[nodiscard]] int device_rom_generation(std::uint32_t device_key);
std::uint32_t device_family_word(std::uint32_t device_key);
// The application class 1 to 6: by the key's ROM id (low 16 bits) from the ROM
// id table, the first match winning; else from the key's chip model row; 0 for
// neither.
[[nodiscard]] int device_app_class_number(std::uint32_t device_key);

// The text that stands for a device nobody knows (the programs compare with it).
inline constexpr const char* unknown_device_name = "Unknow device";

}  // namespace zvbttool::zvbtdev
