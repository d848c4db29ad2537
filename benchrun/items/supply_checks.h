#pragma once
// The supply checks of the system group that the test board measures: the
// battery-input IC check (item 120, check_batin_once), the buck supply
// measurement (measure_buck_supply) behind the power verify item 50, and the
// 1.8 V LDO verify (item 57). The routines leave their status in the group's
// supply_check_code: 0 when every command succeeded, 99 after a failed board
// command, or the status of a failed DUT read.

#include <cstdint>

#include "benchrun/items/item_codes.h"

namespace zvbttool::benchrun {

class system_type;

// Board voltage modes used here.
inline constexpr int voltage_mode_buck = 1;        // "CB_BUCK"
inline constexpr int voltage_mode_ldo18 = 2;       // "CB_18V_LDO"
inline constexpr int voltage_mode_battery_in = 6;  // the battery-input mode

// SAR channels of the DUT's own converter.
inline constexpr std::uint8_t sar_channel_adapter = 10;
inline constexpr std::uint8_t sar_channel_battery = 12;

// One buck supply measurement: inputs, then what measure_buck_supply found.
struct buck_supply_rec {
    double voltage_limit = 0.0;        // volts
    std::uint16_t sar_limit = 0;       // SAR counts
    std::uint8_t read_flag = 0;        // read the chip status bit too
    double voltage = 0.0;
    std::uint8_t voltage_pass = 1;
    std::uint16_t sar = 0;
    std::uint8_t sar_pass = 1;
    std::uint8_t flag_value = 0;       // the status bit (0x02 of XMemory 0xA4F5)
    std::uint8_t flag_pass = 1;
};

// The board in buck mode: its voltage, the DUT's battery SAR channel and,
// when asked, the chip status bit. True when every command succeeded; the
// pass flags tell each comparison.
[[nodiscard]] bool measure_buck_supply(system_type& group, buck_supply_rec& rec);

// One battery-input attempt: the supply read from the adapter, then (after
// the delay) from the battery input. True when both reached min, compared in
// whole millivolts (truncated).
[[nodiscard]] bool check_batin_once(system_type& group, std::uint32_t delay_ms, double& adapter_volts, double min,
                                    double& battery_volts);

// Whole units of a value (volts x scale), truncated. The product is taken
// to the nearest billionth of a unit first, so a value written with that
// many decimals (0.3 V is 2999.9999999999995 x 10^-4 V as a double) lands
// on its own unit.
long long whole_units(double value, double scale);

// Volts at least the limit, in whole millivolts (each truncated).
bool reaches_millivolts(double volts, double limit);

}  // namespace zvbttool::benchrun
