#pragma once
// The crystal calibration through the test board's golden unit: the DUT
// transmits packets, the golden unit reads their carrier offset, and the trim
// field of RF register 0x14 (always its low 5 bits) is searched until the
// offset lies within the tolerance. On a `wendmark2` board (models 2 and 2.5)
// the readings the golden unit flags as in range feed a two-point estimate.
// Also the TX power pre-read that rides on the calibration and the readings
// on up to three channels that follow it.

#include <cstdint>

#include "benchrun/items/calibration/radio_common.h"

namespace zvbttool::benchrun {

// The kw6103 form: bisection only, one byte into item 3006.
[[nodiscard]] bool frequency_calibration(calibration_context& ctx, int tolerance, int frequency, int algorithm,
                                         std::uint8_t& trim_value, float& offset, trim_trace& trace);

// Every other chip: the two-point estimate on a `wendmark2` board; two bytes
// into item 3006 (ry34: 3022) and e2p2XMem. With expect set, a start
// register value other than expected fails with 89 on ROMs whose field is
// not 5 bits; without it a start value above 0x1F fails with 88 there.
[[nodiscard]] bool frequency_calibration_two_point(calibration_context& ctx, int tolerance, int frequency,
                                                   int algorithm, bool expect, std::uint16_t expected,
                                                   std::uint8_t& trim_value, float& offset, trim_trace& trace);

// Only while txpower_preread.valid is set: clears it, programs the stored
// level 4 byte, reads the golden unit's RSSI and sets it again on success.
void tx_power_preread(calibration_context& ctx, int frequency);

// One channel of the readings after the calibration.
struct gu_channel {
    bool enabled = false;
    int frequency = 0;    // MHz
    double level = 0.0;   // dBm
    int offset = 0;       // Hz
};
struct gu_channel_record {
    gu_channel channels[3];
};

// Mode 1 offsets, 2 levels, 3 both, of every enabled channel; any other mode
// returns true without touching the record.
[[nodiscard]] bool gu_measure_channels(calibration_context& ctx, gu_channel_record& record, int mode);

// Whether the board is a `wendmark2` (model 2 or 2.5), whose offset readings
// carry the in-range flag the two-point estimate uses.
[[nodiscard]] bool is_wendmark2_board(const zvbtdev::test_board_type& board);

}  // namespace zvbttool::benchrun
