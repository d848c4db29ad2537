#pragma once
// The facts of the chip model classes: one row per model, in ascending
// key order (the device factory's order), columns as the model list gives
// them: key, class, firmware line, project, application, application-class
// mask, release level, ROM name, ROM version major and minor, ROM segment,
// ROM version text, EEPROM access kind, buck converter in use.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zvbttool/catalogue/records.h"

namespace zvbttool::zvbtdev {

// The firmware line (or embedded-flash sub-line) a model derives from.
enum class model_line {
    fw_kw6301_001_type,
    fw_kw6301_002_type,
    fw_kw6301_203_type,
    fw_jx7204_type,
    fw_jx7204_012_type,
    fw_kw6303_001_type,
    fw_kw6303_102_type,
    fw_jx7203clga176,
    fw_jx7203mplga176,
};

struct chip_model_row {
    std::uint32_t device_key;
    const char* class_name;
    model_line base;
    const char* project_name;
    const char* application_name;
    std::uint32_t app_class_mask;
    std::uint32_t release_level;
    const char* rom_name;
    int version_major;
    int version_minor;
    int segment;
    const char* rom_version_text;   // four digits, only for the ROM information text
    int eeprom_type;
    bool uses_buck_mode;
};

inline constexpr chip_model_row chip_model_rows[] = {
    {0x06108A1C, "zv4502_001_mhs_v1_1_type",        model_line::fw_kw6301_001_type, "ZV4502S_001",    "MHS",      0x1,      1, "k301_SPK02",    1, 1, 7, "0106", 0, true},
    {0x06208A1C, "zv4505_001_1spk_v1_1_type",       model_line::fw_kw6301_001_type, "ZV4505S_001",    "1SPK",     0x10,     1, "k301_SPK02",    1, 1, 7, "0106", 0, false},
    {0x06308A1C, "zv4507_001_shs_v1_1_type",        model_line::fw_kw6301_001_type, "ZV4507S_001",    "SHS",      0x10,     1, "k301_SPK02",    1, 1, 7, "0106", 0, true},
    {0x06408A1C, "zv4510_001_2spk_v1_1_type",       model_line::fw_kw6301_001_type, "ZV4510S_001",    "2SPK",     0x10,     1, "k301_SPK02",    1, 1, 7, "0106", 0, true},
    {0x06708A1D, "zv4502_002_mhs_v2_1_type",        model_line::fw_kw6301_002_type, "ZV4502S_002",    "MHS",      0x1,      2, "k301_SPK02",    2, 1, 0, "0206", 0, true},
    {0x06808A1D, "zv4505_002_1spk_v2_1_type",       model_line::fw_kw6301_002_type, "ZV4505S_002",    "1SPK",     0x10,     2, "k301_SPK02",    2, 1, 0, "0206", 0, false},
    {0x06908A1D, "zv4507_002_shs_v2_1_type",        model_line::fw_kw6301_002_type, "ZV4507S_002",    "SHS",      0x10,     2, "k301_SPK02",    2, 1, 0, "0206", 0, true},
    {0x07008A1D, "zv4510_002_2spk_v2_1_type",       model_line::fw_kw6301_002_type, "ZV4510S_002",    "2SPK",     0x10,     2, "k301_SPK02",    2, 1, 0, "0206", 0, true},
    {0x07108A1D, "zv4509_002_i2s_v2_1_type",        model_line::fw_kw6301_002_type, "ZV4509S_002",    "I2S",      0x100000, 2, "k301_SPK02",    2, 1, 0, "0206", 0, true},
    {0x07208A1D, "zv4503_002_mhs_v2_1_type",        model_line::fw_kw6301_002_type, "ZV4503S_002",    "MHS",      0x100000, 2, "k301_SPK02",    2, 1, 0, "0206", 0, true},
    {0x07308A1D, "zv4506_002_1spk_v2_1_type",       model_line::fw_kw6301_002_type, "ZV4506S_002",    "1SPK",     0x10,     1, "k301_SPK02",    2, 1, 0, "0206", 0, false},
    {0x07408A1D, "zv4508_002_shs_v2_1_type",        model_line::fw_kw6301_002_type, "ZV4508S_002",    "SHS",      0x100000, 2, "k301_SPK02",    2, 1, 0, "0206", 0, true},
    {0x0771A015, "jx7203clga176_type",              model_line::fw_jx7203clga176,   "JX7203CLGA176",  "",         0x100000, 1, "k303_BLEDK",    2, 0, 0, "0201", 0, true},
    {0x0771A019, "jx7203mplga176_type",             model_line::fw_jx7203mplga176,  "JX7203MPLGA176", "",         0x100000, 1, "k303_BLEDK",    1, 0, 0, "0103", 0, true},
    {0x07808A1D, "zv4501_002_mhs_v2_1_type",        model_line::fw_kw6301_002_type, "ZV4501S_002",    "MHS",      0x1,      2, "k301_SPK02",    2, 1, 1, "0206", 0, true},
    {0x0791A017, "jx7204_spk02_v0_1_type",          model_line::fw_jx7204_type,     "JX7204",         "SPK02",    0x10,     1, "k304_SPK02",    0, 1, 0, "0005", 0, true},
    {0x07A08A1D, "zv4504_002_1spk_v2_1_type",       model_line::fw_kw6301_002_type, "ZV4504S_002",    "1SPK",     0x10,     2, "k301_SPK02",    2, 1, 1, "0206", 0, false},
    {0x07B1A018, "zv4512_001_spk02_v0_1_type",      model_line::fw_jx7204_type,     "ZV4512SM_001",   "SPK02",    0x10,     1, "k304_SPK02",    0, 1, 0, "0005", 0, true},
    {0x07C0A01C, "zv4304s_001a_type",               model_line::fw_kw6303_001_type, "ZV4304S_001A",   "",         0x100000, 1, "k303_BLEDK",    1, 0, 0, "0104", 0, true},
    {0x07C0A01E, "zv4304sf_102a_type",              model_line::fw_kw6303_102_type, "ZV4304SF_102A",  "",         0x100000, 2, "k303 102",      2, 0, 0, "0200", 0, true},
    {0x07E08A27, "zv4513s_012_spk02_v2_1_type",     model_line::fw_jx7204_012_type, "ZV4513S_012",    "SPK02",    0x10,     1, "k304_SPK02",    2, 1, 0, "0207", 0, true},
    {0x07E18A23, "zv4512gm_001_spk02_v1_1_type",    model_line::fw_jx7204_type,     "ZV4512GM_001",   "SPK02",    0x10,     2, "k304_SPK02",    1, 1, 0, "0100", 0, true},
    {0x07E18A28, "zv4512gm_002_nspk01_v0_1_type",   model_line::fw_jx7204_type,     "ZV4512GM_002",   "nSPK01",   0x10,     1, "k304_nSPK01",   0, 1, 0, "0005", 0, true},
    {0x07E18A29, "zv4513gm_012_nspk01_v0_1_type",   model_line::fw_jx7204_012_type, "ZV4513GM_012",   "nSPK01",   0x10,     1, "k304_nSPK01",   0, 1, 0, "0086", 0, true},
    {0x07E18A2A, "zv4512gm_002_nspk01_v1_1_type",   model_line::fw_jx7204_type,     "ZV4512GM_002",   "nSPK01",   0x10,     1, "k304_nSPK01",   1, 1, 0, "0100", 0, true},
    {0x07E1A018, "zv4512gm_001_spk02_v0_1_type",    model_line::fw_jx7204_type,     "ZV4512GM_001",   "SPK02",    0x10,     1, "k304_SPK02",    0, 1, 0, "0005", 0, true},
    {0x07E1A020, "zv4512gm_002_dual_spk_v0_1_type", model_line::fw_jx7204_type,     "ZV4512GM_002",   "DUAL_SPK", 0x10,     1, "k304_DUAL_SPK", 0, 1, 0, "0005", 0, true},
    {0x07F0A018, "zv4513s_001_spk02_v0_1_type",     model_line::fw_jx7204_type,     "ZV4513S_001",    "SPK02",    0x10,     1, "k304_SPK02",    0, 1, 0, "0005", 0, true},
    {0x0801A018, "zv4511gm_001_spk02_v0_1_type",    model_line::fw_jx7204_type,     "ZV4511GM_001",   "SPK02",    0x10,     1, "k304_SPK02",    0, 1, 0, "0005", 0, true},
    {0x0801A020, "zv4511gm_012_dual_spk_v0_1_type", model_line::fw_jx7204_type,     "ZV4511GM_012",   "DUAL_SPK", 0x10,     1, "k304_DUAL_SPK", 0, 1, 0, "0005", 0, true},
    {0x0801A022, "zv4511gm_012_spk01_v0_1_type",    model_line::fw_jx7204_type,     "ZV4511GM_012",   "SPK01",    0x10,     1, "k304_SPK01",    0, 1, 0, "0056", 0, true},
    {0x0801A023, "zv4511gm_012_spk01_v1_1_type",    model_line::fw_jx7204_type,     "ZV4511GM_012",   "SPK01",    0x10,     2, "k304_SPK01",    1, 1, 0, "0100", 0, true},
    {0x0801A024, "zv4511gm_012_dual_spk_v1_1_type", model_line::fw_jx7204_type,     "ZV4511GM_012",   "DUAL_SPK", 0x10,     1, "k304_DUAL_SPK", 1, 1, 0, "0100", 0, true},
    {0x08108A24, "zv4501_203_mhs_v3_1_type",        model_line::fw_kw6301_203_type, "ZV4501S_203",    "MHS",      0x1,      2, "k301_SPK02",    3, 1, 1, "0305", 2, true},
    {0x08208A24, "zv4502_203_mhs_v3_1_type",        model_line::fw_kw6301_203_type, "ZV4502S_203",    "MHS",      0x1,      2, "k301_SPK02",    3, 1, 0, "0305", 2, true},
    {0x08308A24, "zv4503_203_mhs_v3_1_type",        model_line::fw_kw6301_203_type, "ZV4503S_203",    "MHS",      0x100000, 1, "k301_SPK02",    3, 1, 0, "0305", 2, true},
    {0x08408A24, "zv4504_203_1spk_v3_1_type",       model_line::fw_kw6301_203_type, "ZV4504S_203",    "1SPK",     0x10,     2, "k301_SPK02",    3, 1, 1, "0305", 2, false},
    {0x08508A24, "zv4505_203_1spk_v3_1_type",       model_line::fw_kw6301_203_type, "ZV4505S_203",    "1SPK",     0x10,     1, "k301_SPK02",    3, 1, 0, "0305", 2, false},
    {0x08608A24, "zv4507_203_shs_v3_1_type",        model_line::fw_kw6301_203_type, "ZV4507S_203",    "SHS",      0x10,     2, "k301_SPK02",    3, 1, 0, "0305", 2, true},
    {0x08708A24, "zv4508_203_shs_v3_1_type",        model_line::fw_kw6301_203_type, "ZV4508S_203",    "SHS",      0x100000, 2, "k301_SPK02",    3, 1, 0, "0305", 2, true},
    {0x08808A24, "zv4509_203_i2s_v3_1_type",        model_line::fw_kw6301_203_type, "ZV4509S_203",    "I2S",      0x100000, 2, "k301_SPK02",    3, 1, 0, "0305", 2, true},
    {0x08908A24, "zv4510_203_2spk_v3_1_type",       model_line::fw_kw6301_203_type, "ZV4510S_203",    "2SPK",     0x10,     2, "k301_SPK02",    3, 1, 0, "0305", 2, true},
    {0x08B0A01E, "zv4305sf_102a_type",              model_line::fw_kw6303_102_type, "ZV4305SF_102A",  "",         0x100000, 2, "k303 102",      2, 0, 0, "0200", 0, true},
};

inline constexpr std::size_t chip_model_count = std::size(chip_model_rows);

static_assert(std::ranges::is_sorted(chip_model_rows, {}, &chip_model_row::device_key),
              "chip model rows in ascending key order");

// The three kinds of model, which differ in a few fixed answers.
enum class model_kind { audio, kw6303_eflash, jx7203_eflash };

// The rule that picks a model's kind from its firmware line.
constexpr model_kind kind_of(model_line line)
{
    switch (line) {
    case model_line::fw_kw6303_001_type:
    case model_line::fw_kw6303_102_type:
        return model_kind::kw6303_eflash;
    case model_line::fw_jx7203clga176:
    case model_line::fw_jx7203mplga176:
        return model_kind::jx7203_eflash;
    case model_line::fw_kw6301_001_type:
    case model_line::fw_kw6301_002_type:
    case model_line::fw_kw6301_203_type:
    case model_line::fw_jx7204_type:
    case model_line::fw_jx7204_012_type:
        return model_kind::audio;
    }
    return model_kind::audio;
}

// Every chip model's EEPROM: 64 KB, without a checksum (mask id 0xFFFF).
inline constexpr std::uint32_t model_eeprom_size = 0x10000;
inline constexpr std::uint16_t model_eeprom_mask_id = 0xFFFF;

// The fixed answers of a model, from its row alone. The chip model classes and
// the catalogue (for a key without a catalogue row) both answer through these.
constexpr bool is_audio_model(const chip_model_row& row)
{
    return kind_of(row.base) == model_kind::audio;
}
// The firmware-line kind: 1 for an audio firmware line, 2 for an embedded-flash line.
constexpr int model_fw_line_kind(const chip_model_row& row)
{
    return is_audio_model(row) ? 1 : 2;
}
constexpr int model_rom_generation(const chip_model_row& row)
{
    return is_audio_model(row) ? 3 : 2;
}
constexpr std::uint32_t model_family_word(const chip_model_row& row)
{
    return is_audio_model(row) ? 0x9E00 : 0xFFFF;
}
constexpr bool model_uses_alt_txpower_item(const chip_model_row& row)
{
    return !is_audio_model(row);
}
constexpr bool model_is_known(const chip_model_row& row, bool released_only)
{
    return !released_only || row.release_level >= 2;
}
// Every model carries an IC version record.
inline rom_record model_rom_record(const chip_model_row& row)
{
    return rom_record{row.rom_name, row.version_major, row.version_minor, row.segment, 1};
}

// The row of a key, or nullptr. Constant data: no allocation, no lock.
constexpr const chip_model_row* find_chip_model_row(std::uint32_t device_key) noexcept
{
    const auto found = std::ranges::lower_bound(chip_model_rows, device_key, {}, &chip_model_row::device_key);
    if (found == std::end(chip_model_rows) || found->device_key != device_key)
        return nullptr;
    return &*found;
}

// The three ROM information lines of a model; empty (with a trace line) without a project name.
std::vector<std::string> model_rom_info_text(const std::string& project, const std::string& application,
                                             const std::string& rom_name, const char* rom_version_text);

// The application class 1..6 of a one-bit mask, 0 for any other mask.
[[nodiscard]] int model_app_class_number(std::uint32_t app_class_mask);

// The index of a key's row, at compile time; a key without a row does not
// compile (the throw is not a constant expression).
constexpr std::size_t chip_model_index_of(std::uint32_t device_key)
{
    for (std::size_t i = 0; i < std::size(chip_model_rows); ++i) {
        if (chip_model_rows[i].device_key == device_key)
            return i;
    }
    throw "no chip model row for the key";
}

}  // namespace zvbttool::zvbtdev
