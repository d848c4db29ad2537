#pragma once
// Item 2180: the TX power levels from one measured power-control curve. The
// curve (code -> dBm, ascending codes) must not fall by more than 0.3 dB;
// each target power gets the code that reaches it by linear interpolation,
// written to the DUT's EEPROM item of its level.

#include <cstdint>
#include <map>

namespace zvbttool::benchrun {

class rf_type;

using power_curve = std::map<std::uint8_t, double>;

// False when a power lies more than 0.3 dB below the one before it.
bool power_curve_rising(const power_curve& curve);

// The code reaching the target between the last point below it and the
// first at or above it (truncated estimate + 1) and its power on that line;
// false when no point reaches the target or the code exceeds highest_code.
// A target the first point of the curve already reaches gives that point's
// code and power.
bool vga_for_power(const power_curve& curve, std::uint32_t highest_code, double target, std::uint32_t& code,
                   double& power);

// Writes the code to the EEPROM item of the level (0..4: 3001, 3002, 3003,
// 3005, 3004; level 4 also 3007) with a read-back check; the status goes to
// last_status. An item without a location fails before any write (status 3).
bool write_vga_eeprom(rf_type& group, int level, std::uint8_t code);

}  // namespace zvbttool::benchrun
