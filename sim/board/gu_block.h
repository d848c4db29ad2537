#pragma once
// The calibration block of board models 2 and 2.5 as the board EEPROM holds
// it (1024 bytes at 0x400, a backup at 0x800; numbers big-endian), written
// from rows: the simulator's own description of the block, so tests and the
// vboard program make good and broken blocks alike.

#include <array>
#include <cstdint>
#include <vector>

#include "zvbttool/base/strings.h"

namespace zvsim::board {

using zvbttool::byte_vector;

struct gu_block_sar_row {
    std::uint16_t voltage_mv = 0;
    std::uint16_t code = 0;
    std::uint16_t resistance_ohm = 0;
};

struct gu_block_rssi_row {
    std::int16_t ideal = 0;      // 0.01 dB
    std::int16_t measured = 0;   // 0.01 dB
};

struct gu_block_attenuation_row {
    std::uint8_t power_level = 0;   // 0..5 (not used in the BLE table)
    std::uint8_t level_code = 0;    // 0, 1, 2 for attenuator level 2, 4, 6
    std::int16_t attenuation = 0;   // 0.01 dB
};

struct gu_block_rows {
    std::uint16_t board_version = 0x0215;
    std::uint16_t format_version = 1;
    std::uint16_t value_4 = 0;
    std::uint8_t byte_6 = 0;
    std::uint8_t byte_7 = 0;
    std::array<std::uint8_t, 8> gu_key{{0x4B, 0x57, 0x47, 0x55, 0x31, 0x32, 0x33, 0x34}};
    // Up to 40 rows; the row after the last has code 0xFFFF (the table's end).
    std::vector<gu_block_sar_row> sar;
    std::array<std::uint8_t, 6> ps_bytes{{1, 1, 1, 1, 1, 1}};
    // Supply types 1, 2, 3, 5, 4, then the ADP offset (mV).
    std::array<std::int16_t, 6> supply_offsets_mv{{10, -20, 30, 50, -40, 120}};
    std::array<gu_block_rssi_row, 9> rssi{};
    // Frequency low ideal, low measured, high ideal, high measured, rough offset (Hz).
    std::array<std::int32_t, 5> frequencies{{-40000, -38000, 40000, 42000, 1500}};
    std::array<gu_block_rssi_row, 2> ble_rssi_40{};
    std::array<gu_block_rssi_row, 2> ble_rssi_60{};
    std::array<gu_block_attenuation_row, 16> edr_attenuation{};
    std::array<gu_block_attenuation_row, 3> ble_attenuation{};
    // The checksum written is the true one plus this (0: correct).
    std::uint32_t checksum_error = 0;
};

// A calibrated board's rows: model 2 (version 0x0215) or 2.5 (0x0250, with its tables).
gu_block_rows default_gu_block_rows(bool model_2_5);

// The 1024-byte block.
byte_vector make_gu_calibration_block(const gu_block_rows& rows);

}  // namespace zvsim::board
