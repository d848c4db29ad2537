#pragma once
// Readings of the DUT's RF state through its RF registers: the band-pass
// filter value after resets (item 2025) and the TX power over the twelve
// power-control codes of register 0x0B read by the site's RF instrument
// (item 2298; item 2180 trims from the same sweep).

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace zvbttool::benchrun {

class rf_type;

// The power-control codes of the sweep, ascending.
inline constexpr std::array<std::uint8_t, 12> pch_codes = {0x00, 0x08, 0x10, 0x18, 0x20, 0x28,
                                                           0x30, 0x38, 0x40, 0x50, 0x60, 0x7F};

// MEASURE resets of the DUT, each followed by a reading of register 0x2D;
// true when at most one reading was bad (above 0x0F or 0x0E). MEASURE 0
// passes without a reading. Statuses go to last_status.
bool bpf_measure(rf_type& group, std::uint32_t measure, std::vector<std::uint16_t>& readings);

// The DUT transmits on the channel at each code (register 0x0B bits 6..0,
// ascending) and the RF instrument reads the power into powers. False at the
// first failing DUT call (its status in last_status) or power reading
// (last_status -1); powers then holds the codes measured before it.
bool measure_pch_power(rf_type& group, std::uint32_t frequency_mhz, const std::vector<std::uint8_t>& codes,
                       std::map<std::uint8_t, double>& powers);

}  // namespace zvbttool::benchrun
