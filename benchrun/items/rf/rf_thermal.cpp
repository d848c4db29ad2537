/*
 * Sweeps the eight ISW settings, reads a thermal code at each, picks one and reports everything in
 * item 2050's columns. The item function reads the parameters and runs thermal_trim through
 * run_attempts. thermal_trim takes its starting words from the EEPROM or from fixed defaults,
 * measures with read_thermal_registers, chooses, and can write the chosen pair back. Results
 * travel in one thermal_trim_record, which a run without a match leaves as it was; device statuses
 * go through the group's last_status.
 */
#include "benchrun/items/rf/rf_thermal.h"

#include <algorithm>

#include "benchrun/core/result_columns.h"
#include "benchrun/items/item_params.h"
#include "benchrun/items/item_template.h"
#include "benchrun/items/rf/rf_groups.h"
#include "benchrun/items/rf/rf_item_frame.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/platform/sleep.h"

namespace zvbttool::benchrun {

namespace {

// The keys must equal those passed to set_result_value below, and the kind_end row closes the
// table. THMVAL columns are numbered 20 plus the setting, so setting 7 lands in 205027.
constexpr column_row thermal_columns[] = {
    {kind_integer, "205000:ITEM NO"},
    {kind_hex16, "205003:RF_0C"},
    {kind_hex16, "205004:RF_11"},
    {kind_hex8, "205005:THM_INIT"},
    {kind_hex16, "205006:TRIM_0C"},
    {kind_hex16, "205007:TRIM_11"},
    {kind_hex8, "205008:THM_SEL"},
    {kind_boolean, "205015:PARAM_WEEP"},
    {kind_hex8, "205020:THMVAL0"},
    {kind_hex8, "205021:THMVAL1"},
    {kind_hex8, "205022:THMVAL2"},
    {kind_hex8, "205023:THMVAL3"},
    {kind_hex8, "205024:THMVAL4"},
    {kind_hex8, "205025:THMVAL5"},
    {kind_hex8, "205026:THMVAL6"},
    {kind_hex8, "205027:THMVAL7"},
    {kind_integer, "205099:TIME"},
    {kind_end, ""},
};

// The codes a setting may meet, in the order they are tried.
constexpr std::uint32_t thermal_targets[] = {0x0C, 0x0D, 0x0B};
// The settings tried for each target, in order.
constexpr isw_index isw_choice_order[] = {5, 4, 0, 6, 1, 7, 2, 3};

// Keys that keep the default registers and have no EEPROM copy.
constexpr std::uint32_t default_register_keys[] = {0x01D19001, 0x03019002};
// As a pair the defaults encode setting 5: bit 12 of 0x1716 is 1 and bits 7..6 of 0xC072 are 01,
// giving binary 101.
constexpr std::uint16_t default_0c = 0x1716;
constexpr std::uint16_t default_11 = 0xC072;
// The EEPROM items of the two registers, and the keys that use the second pair.
constexpr int eeprom_ids[] = {3008, 3009};
constexpr int eeprom_ids_alt[] = {3024, 3025};
constexpr std::uint32_t alt_eeprom_keys[] = {0x01728201, 0x01738201, 0x01E28201};

constexpr std::uint16_t reg_0c = 0x0C;
constexpr std::uint16_t reg_11 = 0x11;
constexpr std::uint16_t reg_start = 0x12;
constexpr std::uint16_t reg_control = 0x00;
constexpr std::uint16_t control_thermal = 0x0052;
constexpr std::int32_t eeprom_status = 3;

// The registers' EEPROM addresses; false (last_status 3) when an item has no location.
bool thermal_eeprom_addresses(rf_type& group, std::uint16_t (&addresses)[2])
{
    const int* ids = std::ranges::count(alt_eeprom_keys, group.dut->device_key()) != 0 ? eeprom_ids_alt : eeprom_ids;
    for (int i = 0; i < 2; ++i) {
        const zvbtdev::item_location where = group.dut->eeprom_item_location(ids[i]);
        if (!where.has_address()) {
            group.last_status = eeprom_status;
            return false;
        }
        addresses[i] = where.address;
    }
    return true;
}

bool read_eeprom_word(rf_type& group, std::uint16_t address, std::uint16_t& value)
{
    byte_vector bytes;
    // The length check guards the two index accesses below: a call that reports success with a
    // short buffer still counts as a failure.
    if (group.dut->readEEPROM(address, 2, bytes, eeprom_timeout_ms) != 0 || bytes.size() < 2) {
        group.last_status = eeprom_status;
        return false;
    }
    // High byte first, as write_eeprom_word stores it: bytes 0x17, 0x16 give 0x1716.
    value = static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
    return true;
}

bool write_eeprom_word(rf_type& group, std::uint16_t address, std::uint16_t value)
{
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    if (group.dut->writeEEPROM(address, 2, bytes, eeprom_timeout_ms) != 0) {
        group.last_status = eeprom_status;
        return false;
    }
    return true;
}

}  // namespace

// Clearing bit 12 first lets a setting below 4 turn it off again: 0x1716 becomes 0x0716 for index
// 3 and stays 0x1716 for index 5.
std::uint16_t isw_register_0c(std::uint16_t current, isw_index index) noexcept
{
    return static_cast<std::uint16_t>((current & ~0x1000u) | ((index >> 2) & 1u) << 12);
}

// Only bits 7..6 change; bit 2 of the index is masked off. For 0xC072, index 5 gives 0xC072 and
// index 3 gives 0xC0F2.
std::uint16_t isw_register_11(std::uint16_t current, isw_index index) noexcept
{
    return static_cast<std::uint16_t>((current & ~0x00C0u) | (index & 3u) << 6);
}

bool read_thermal_registers(rf_type& group, std::uint16_t& value_0c, std::uint16_t& value_11, std::uint32_t& code)
{
    if (!group.note(group.dut->writeRf(reg_start, 0x0000)) || !group.note(group.dut->writeRf(reg_control, control_thermal)))
        return false;
    platform::sleep_ms(1);
    if (!group.note(group.dut->readRf(reg_11, value_11)) || !group.note(group.dut->readRf(reg_0c, value_0c)))
        return false;
    // The word is 16 bits wide, so the code lies in 0..15; 0xC072 gives 0x0C. After a failed call
    // code keeps its old value.
    code = value_11 >> 12;
    return true;
}

bool thermal_trim(rf_type& group, bool write_eeprom, thermal_trim_record& record)
{
    thermal_trim_record run;
    // Defaults or EEPROM words serve only as the reported starting values; the sweep builds on the
    // live registers read further down.
    const bool uses_eeprom = std::ranges::count(default_register_keys, group.dut->device_key()) == 0;
    std::uint16_t addresses[2] = {0, 0};
    if (!uses_eeprom) {
        run.initial_0c = default_0c;
        run.initial_11 = default_11;
    } else if (!thermal_eeprom_addresses(group, addresses) || !read_eeprom_word(group, addresses[0], run.initial_0c) ||
               !read_eeprom_word(group, addresses[1], run.initial_11)) {
        return false;
    }

    std::uint16_t current_0c = 0;
    std::uint16_t current_11 = 0;
    if (!read_thermal_registers(group, current_0c, current_11, run.initial_code))
        return false;

    std::uint16_t read_0c[8] = {};
    std::uint16_t read_11[8] = {};
    // Each write starts from the words read before the sweep, so settings do not pile up. Register
    // 0x0C is written once for settings 0..3 and once for 4..7, register 0x11 for each of the
    // eight; the sweep ends with setting 7 in place.
    for (isw_index high = 0; high < 2; ++high) {
        if (!group.note(group.dut->writeRf(reg_0c, isw_register_0c(current_0c, high << 2))))
            return false;
        for (isw_index low = 0; low < 4; ++low) {
            const isw_index index = high << 2 | low;
            if (!group.note(group.dut->writeRf(reg_11, isw_register_11(current_11, index))))
                return false;
            std::uint32_t code = 0;
            if (!read_thermal_registers(group, read_0c[index], read_11[index], code))
                return false;
            run.codes[index] = static_cast<std::uint16_t>(code);
        }
    }

    bool matched = false;
    // Targets form the outer loop, so a better target beats an earlier place in the setting order:
    // if setting 5 reads 0x0D and setting 3 reads 0x0C, setting 3 wins.
    for (const std::uint32_t target : thermal_targets) {
        for (const isw_index index : isw_choice_order) {
            if (run.codes[index] != target)
                continue;
            run.chosen_0c = read_0c[index];
            run.chosen_11 = read_11[index];
            run.chosen_code = target;
            matched = true;
            break;
        }
        if (matched)
            break;
    }
    if (!matched)
        return false;
    // Copied before the EEPROM writes, so a failed write still shows the chosen values in the
    // columns.
    record = run;

    // Keys on the default registers have no address to write to, so PARAM_WEEP stores nothing for
    // them. The reset follows only when both words were written, and its status decides the run.
    if (uses_eeprom && write_eeprom) {
        if (!write_eeprom_word(group, addresses[0], run.chosen_0c) || !write_eeprom_word(group, addresses[1], run.chosen_11))
            return false;
        group.last_status = group.dut->sendReset(reset_timeout_ms);
    }
    return group.last_status == 0;
}

errline_type rf_type::item_rf_thermal(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    item_params p(params);
    std::uint32_t retry = 0;
    std::uint32_t algorithm = 0;
    bool weep = false;
    if (auto early = open_test_item(*this, item_spec{"item_rf_thermal", thermal_columns}, item, incoming, [&] {
            if (!p.decimal("RETRY", retry) || !p.decimal("ALGORITHM", algorithm) || !p.flag("PARAM_WEEP", weep))
                return false;
            set_result_value("205015:PARAM_WEEP", format_string("%d", weep ? 1 : 0));
            return true;
        }))
        return *early;

    // Declared outside the attempts, so it holds the last run that matched; when none did, the
    // columns below show zeros.
    thermal_trim_record record;
    int elapsed = 0;
    const bool passed =
        run_attempts(*this, "205099:TIME", retry, [&] { return thermal_trim(*this, weep, record); }, elapsed);
    set_result_value("205003:RF_0C", format_string("%04X", static_cast<unsigned>(record.initial_0c)));
    set_result_value("205004:RF_11", format_string("%04X", static_cast<unsigned>(record.initial_11)));
    set_result_value("205005:THM_INIT", format_string("%X", record.initial_code));
    set_result_value("205006:TRIM_0C", format_string("%04X", static_cast<unsigned>(record.chosen_0c)));
    set_result_value("205007:TRIM_11", format_string("%04X", static_cast<unsigned>(record.chosen_11)));
    set_result_value("205008:THM_SEL", format_string("%X", record.chosen_code));
    for (std::size_t i = 0; i < record.codes.size(); ++i)
        set_result_value(format_string("2050%02d:THMVAL%d", static_cast<int>(20 + i), static_cast<int>(i)),
                         format_string("%X", static_cast<unsigned>(record.codes[i])));
    return finish(item, passed,
                  format_string("'TRF0C:0x%04X, TRF11:0x%04X, INIT:0x%X, CODE:0x%X' ", static_cast<unsigned>(record.chosen_0c),
                                static_cast<unsigned>(record.chosen_11), record.initial_code, record.chosen_code) +
                      format_string("'time:%d msec'", elapsed));
}

}  // namespace zvbttool::benchrun
