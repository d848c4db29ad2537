#pragma once
// The RF group's golden-unit routines: the DUT's carrier offset as the site
// board's golden unit measures it, and the clean-ups the golden-unit items
// arm so the golden unit stops whenever an item ends (rf_type::stop_gu_rx_tx,
// rf_type::end_gu_ble_test). They reach the board through the group's
// rf_board, only trace their failures and leave last_status alone.

namespace zvbttool::zvbtdev {
class wendmark2_5;
}

namespace zvbttool::benchrun {

class rf_type;

// The DUT's frequency offset in Hz: RF register 0x14 read and traced, then
// on board model 1 one 16-read measurement; on models 2 and 2.5 a 3-read
// measurement, made once more when the first reports in range (the second
// offset kept). False on a failed read or measurement, or another board.
bool gu_measure_freqoffs(rf_type& group, float& offset_hz);

// The group's board as a model 2.5 board (type id 4, a checked cast); null otherwise.
zvbtdev::wendmark2_5* board_2_5(const rf_type& group);

}  // namespace zvbttool::benchrun
