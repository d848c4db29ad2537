#pragma once
// The result codes the station's items and calibrations share: a failed item
// result, a calibration's last_error or a group's check status carries one of
// these when its failure is of this kind. Codes one item alone gives stay
// with that item.

namespace zvbttool::benchrun {

inline constexpr int code_dut = 1;      // a DUT operation refused or failed
inline constexpr int code_eeprom = 3;   // a read or write of the DUT's EEPROM failed
inline constexpr int code_board = 99;   // a test-board command failed

}  // namespace zvbttool::benchrun
