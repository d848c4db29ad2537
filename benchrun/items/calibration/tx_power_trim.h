#pragma once
// The transmit power trim of the low byte of RF register 0x0B, against the
// RF meter or the golden unit's RSSI, and the two checks of the stored trim.
// Levels and their EEPROM items: 0..4 -> 3001..3005, 10 -> 3003 with copies
// in 3004, 3005 and 3007; level 3 is copied to 3007 (ry34: 3023) and, on ROM
// 0x8007, to 3003. Levels 5 to 9 and items the DUT's model does not define
// fail as a refused EEPROM read (3, category 11) before any DUT command;
// limits that are not finite fail with 98 before any traffic.

#include <cstdint>

#include "benchrun/items/calibration/radio_common.h"

namespace zvbttool::benchrun {

// Bisection on the meter's power until MIN <= p <= MAX; algorithm 1 keeps the
// byte within 0..48, others within 0..127; algorithm 2 reads once and stores
// nothing. The last byte tried is stored even when the search failed. With
// compare set, a stored byte other than expected fails with 89 before
// anything is written.
[[nodiscard]] bool tx_power_trim(calibration_context& ctx, std::uint8_t level, float max_dbm, float min_dbm,
                                 int frequency, int algorithm, std::uint8_t& trim_value, float& power,
                                 bool compare = false, std::uint8_t expected = 0);

// The same search on the golden unit's RSSI (levels 0..4, 64 steps). A failed
// reading ends the search as failed and stores nothing (no packets: code 0,
// trim byte 0xFF). Level 4 also fills the TX power pre-read.
[[nodiscard]] bool tx_power_rssi_search(calibration_context& ctx, std::uint8_t level, float max_dbm, float min_dbm,
                                        int frequency, bool expect, std::uint8_t expected, std::uint8_t& trim_value,
                                        double& rssi);

// The stored trim against a lower power limit on the RF meter.
[[nodiscard]] bool _TxPowerVerify(calibration_context& ctx, float limit, int frequency, std::uint8_t& trim_value,
                                  float& power);

// The same through the golden unit; a valid pre-read is consumed instead,
// compared at four decimals, without DUT traffic.
[[nodiscard]] bool _GT_TxPowerVerify(calibration_context& ctx, float limit, int frequency, std::uint8_t& trim_value,
                                     double& rssi);

}  // namespace zvbttool::benchrun
