#pragma once
// chip_model: what every chip model class is, over its firmware line. A model
// fixes the device key, the application class, the release level, the
// project and application names and the ROM record of one build, answers the
// catalogue questions from them, and inherits every device operation from
// its line. The constants come from the model's row of chip_model_rows; the
// named classes (chip_models.h) are one line each over this template.
//
// Members are set by the constructor and never change, so any thread may
// ask a model object it holds.

#include <cstdint>
#include <string>
#include <vector>

#include "zvbttool/base/refcount.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/catalogue/catalogue.h"
#include "zvbttool/catalogue/chip_model_table.h"
#include "zvbttool/chips/fw_audio_line.h"
#include "zvbttool/chips/fw_kw6303.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {

template <model_line Line> struct model_line_class;
template <> struct model_line_class<model_line::fw_kw6301_001_type> { using type = fw_kw6301_001_type; };
template <> struct model_line_class<model_line::fw_kw6301_002_type> { using type = fw_kw6301_002_type; };
template <> struct model_line_class<model_line::fw_kw6301_203_type> { using type = fw_kw6301_203_type; };
template <> struct model_line_class<model_line::fw_jx7204_type> { using type = fw_jx7204_type; };
template <> struct model_line_class<model_line::fw_jx7204_012_type> { using type = fw_jx7204_012_type; };
template <> struct model_line_class<model_line::fw_kw6303_001_type> { using type = fw_kw6303_001_type; };
template <> struct model_line_class<model_line::fw_kw6303_102_type> { using type = fw_kw6303_102_type; };
template <> struct model_line_class<model_line::fw_jx7203clga176> { using type = fw_jx7203clga176; };
template <> struct model_line_class<model_line::fw_jx7203mplga176> { using type = fw_jx7203mplga176; };

// Self: the named model class; Key: its row in chip_model_rows.
template <class Self, std::uint32_t Key>
class chip_model : public model_line_class<chip_model_rows[chip_model_index_of(Key)].base>::type {
    static constexpr const chip_model_row& row = chip_model_rows[chip_model_index_of(Key)];
    static constexpr model_kind kind = kind_of(row.base);
    static constexpr bool audio = kind == model_kind::audio;

public:
    using line_type = typename model_line_class<row.base>::type;
    static constexpr std::uint32_t key = Key;

    // A new model object on the port, link closed, held by its first handle.
    static handle<dutbase_type> create(const std::wstring& port_name, std::uint32_t baud)
    {
        return handle<dutbase_type>(new Self(port_name, baud));
    }

    chip_model(const std::wstring& port_name, std::uint32_t baud)
        : line_type(port_name, Key, baud),
          app_class_mask(row.app_class_mask),
          release_level(row.release_level),
          project_name(row.project_name),
          application_name(row.application_name),
          rom(model_rom_record(row))
    {
    }

    std::string device_version_name() override
    {
        return format_version_name(project_name.c_str(), application_name.c_str(), variant_suffix.c_str(),
                                   rom.version_major, rom.version_minor, release_level);
    }
    [[nodiscard]] int app_class_number() override { return model_app_class_number(app_class_mask); }

    std::uint32_t eeprom_size() override { return model_eeprom_size; }
    [[nodiscard]] bool has_ext_data() override { return true; }
    std::uint16_t eeprom_checksum_type() override { return model_eeprom_mask_id; }
    [[nodiscard]] int flash_type() override
    {
        if constexpr (audio)
            return line_type::flash_type();
        return 2;
    }
    [[nodiscard]] int fw_line_kind() override { return model_fw_line_kind(row); }
    [[nodiscard]] bool pmu_option() override { return true; }
    [[nodiscard]] bool audio_option() override
    {
        if constexpr (audio)
            return true;
        return line_type::audio_option();
    }
    [[nodiscard]] int eeprom_type() override { return row.eeprom_type; }

    [[nodiscard]] bool device_aux_flag() override { return false; }
    [[nodiscard]] bool device_is_known(bool released_only) override { return model_is_known(row, released_only); }
    [[nodiscard]] bool device_has_ic_version() override { return rom.has_ic_version != 0; }
    [[nodiscard]] bool device_uses_alt_txpower_item() override { return model_uses_alt_txpower_item(row); }
    rom_record device_rom_info() override { return rom; }
    [[nodiscard]] int device_rom_generation() override { return model_rom_generation(row); }
    std::uint32_t device_family_word() override { return model_family_word(row); }
    std::vector<std::string> device_rom_info_text() override
    {
        return model_rom_info_text(project_name, application_name, rom.rom_name, row.rom_version_text);
    }

    // mask with its top bit set: unreleased models count too.
    [[nodiscard]] bool has_app_class(int mask) override
    {
        if ((app_class_mask & static_cast<std::uint32_t>(mask)) == 0)
            return false;
        return mask < 0 || release_level >= 2;
    }
    [[nodiscard]] bool header_option() override { return true; }
    [[nodiscard]] bool app_ui_option() override { return true; }
    [[nodiscard]] bool auto_cal_pl3() override { return kind != model_kind::kw6303_eflash; }
    [[nodiscard]] bool manual_cal_vga() override { return false; }
    [[nodiscard]] bool manual_cal_mixer_dac() override { return kind != model_kind::kw6303_eflash; }
    [[nodiscard]] bool is_model_class() override
    {
        if constexpr (audio)
            return line_type::is_model_class();
        return true;
    }
    [[nodiscard]] bool uses_buck_mode() override { return row.uses_buck_mode; }

protected:
    const std::uint32_t app_class_mask;
    const std::uint32_t release_level;
    const std::string project_name;
    const std::string application_name;
    const std::string variant_suffix;
    const rom_record rom;
};

}  // namespace zvbttool::zvbtdev
