#pragma once
// The thermal trim of item 2050: the ISW bias setting (0..7, spread over RF
// registers 0x0C and 0x11) is swept, the thermal code read for each, and the
// first setting whose code meets a target (0x0C, then 0x0D, then 0x0B, in a
// fixed order of settings) is chosen and can be stored in the EEPROM.

#include <array>
#include <cstdint>

namespace zvbttool::benchrun {

class rf_type;

// An ISW setting: bit 2 goes to register 0x0C bit 12, bits 1..0 to register
// 0x11 bits 7..6.
using isw_index = unsigned;
std::uint16_t isw_register_0c(std::uint16_t current, isw_index index) noexcept;
std::uint16_t isw_register_11(std::uint16_t current, isw_index index) noexcept;

struct thermal_trim_record {
    std::uint16_t initial_0c = 0;   // from the EEPROM, or the default
    std::uint16_t initial_11 = 0;
    std::uint16_t chosen_0c = 0;    // read back at the chosen setting
    std::uint16_t chosen_11 = 0;
    std::uint32_t initial_code = 0;   // before the sweep
    std::uint32_t chosen_code = 0;
    std::array<std::uint16_t, 8> codes{};   // per ISW setting
};

// Starts a thermal reading (register 0x12 = 0, 0x00 = 0x52, 1 ms) and reads
// registers 0x11 and 0x0C; the code is 0x11 >> 12. Statuses go to the
// group's last_status; false at the first failing call.
bool read_thermal_registers(rf_type& group, std::uint16_t& reg_0c, std::uint16_t& reg_11, std::uint32_t& code);

// One trim run; the record is handed back only when a setting matched. True
// when last_status is 0 at the end.
bool thermal_trim(rf_type& group, bool write_eeprom, thermal_trim_record& record);

}  // namespace zvbttool::benchrun
