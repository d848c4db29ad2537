#pragma once
// The crystal frequency trim against the RF meter: the DUT transmits a
// continuous carrier, the meter reads its offset, and a bisection on the trim
// field of RF register 0x14 brings it within the tolerance; the result goes
// to the DUT's EEPROM. Every reading is gated by the carrier's power.
// Failures leave their code in the context's last_error; a failure that
// returns before the stop command leaves the carrier on (the run's power-off
// follows).

#include <cstdint>

#include "benchrun/items/calibration/radio_common.h"

namespace zvbttool::benchrun {

// Algorithm 0 searches within the tolerance; 1 within min (tolerance, 3000 Hz)
// by the offset's sign, and keeps the best reading for when the bisection
// stops; any other algorithm measures nothing and fails. highest_power
// (started at -99 by the caller) takes the strongest carrier read. With
// compare set, an EEPROM start value other than expected fails with 89
// before anything is written.
[[nodiscard]] bool frequency_trim(calibration_context& ctx, int tolerance, int frequency, int algorithm,
                                  std::uint8_t& trim_value, float& highest_power, float& offset, trim_trace& trace,
                                  bool compare = false, std::uint16_t expected = 0);

// The kw6103 form: the field starts at 15, one byte is stored without judging
// the offset, the carrier is left running and no average is kept.
[[nodiscard]] bool frequency_trim_kw6103(calibration_context& ctx, int tolerance, int frequency, int algorithm,
                                         std::uint8_t& trim_value, float& highest_power, float& offset,
                                         trim_trace& trace);

// The ry34 keys' extra transmit set-up on the channel (RF 0x00 <- 2 ch + 5,
// 0x12 <- 0, 0x00 again); true without traffic for every other key.
[[nodiscard]] bool ry34_tx_modify(calibration_context& ctx, int channel);

}  // namespace zvbttool::benchrun
