#pragma once
// The result codes the station's items and calibrations share: a failed item
// result, a calibration's last_error or a group's check status carries one of
// these when its failure is of this kind. Codes one item alone gives stay
// with that item.

namespace zvbttool::benchrun {

inline constexpr int code_dut = 1;      // a DUT operation refused or failed
inline constexpr int code_eeprom = 3;   // a read or write of the DUT's EEPROM failed
inline constexpr int code_board = 99;   // a test-board command failed
inline constexpr int code_board_step = 4;       // a test-board step of a power or LED item failed
inline constexpr int code_instrument = 9;       // the RF instrument did not answer or measure
inline constexpr int code_no_packet = 40;       // the golden unit received no packet of the DUT
inline constexpr int code_rounds = 96;          // a search used all its rounds without reaching its goal
inline constexpr int code_params = 98;          // the item's parameters are refused

}  // namespace zvbttool::benchrun
