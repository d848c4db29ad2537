#pragma once
// The golden unit's raw readings of a DUT it hears: the bytes its registers
// hold so that the station's own conversion, through the board's calibration
// in the board EEPROM, gives back the level and offset the golden unit
// received (to the registers' resolution).
//
// - Model 1: the gain byte at 0xB8B3 (LNA step in bits 7-6, VGA gain in
//   bits 5-0; the station reads the cable loss less the LNA's delta plus the
//   VGA gain, the deltas from EEPROM items 972 and 975) and the 15-bit
//   frequency-offset register at 0xB8B9 (sample = ((raw * 1000 / 8192) *
//   1.316 - 4.5) * 1000 Hz).
// - Models 2 and 2.5: the gain byte at 0xB8B3 (reading -(byte + step) * 100,
//   mapped through the block's RSSI rows, or for the LE receiver the two
//   LE rows of attenuator level 4, extended past them) and the offset byte at 0xB672 (a
//   signed step of 4 kHz, mapped through the block's frequency rows inside
//   their measured range, else with the rough offset added).

#include <array>
#include <cstdint>
#include <vector>

namespace zvsim::board {

std::uint8_t model1_gain_byte(const std::vector<std::uint8_t>& eeprom, double level_dbm);
std::array<std::uint8_t, 2> model1_offset_bytes(double offset_hz);

// step: the model's RSSI step (7 on model 2, 4 on model 2.5).
std::uint8_t block_gain_byte(const std::vector<std::uint8_t>& eeprom, double level_dbm, int step);
// The gain byte of the LE receiver (model 2.5): through the block's two
// LE RSSI rows of attenuator level 4, which the station's LE reading uses.
std::uint8_t block_le_gain_byte(const std::vector<std::uint8_t>& eeprom, double level_dbm, int step);
std::uint8_t block_offset_byte(const std::vector<std::uint8_t>& eeprom, double offset_hz);
// Model 2.5's DEVM word at 0xB688: the rms code in bits 4-0 and the peak
// code in bits 9-5, each -20 log10(percent / 100) rounded (0 to 31).
std::uint32_t devm_word(double rms_percent, double peak_percent);

}  // namespace zvsim::board
