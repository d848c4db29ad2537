#pragma once
// The calibration block of board models 2 and 2.5: one 1024-byte block in the
// board EEPROM at 0x400 (a backup at 0x800) holding the SAR converter's table
// for the DUT supply, the golden unit's RSSI and frequency corrections, the
// supply offsets, the eight bytes that identify the golden unit to the board
// and (model 2.5) the BLE RSSI tables and the transmit attenuation tables.
// Multi-byte numbers in the block are big-endian; bytes 0..1019 sum to the
// 32-bit checksum at 1020.
//
// `gu_calibration` is the parsed record, one per board; the lookups turn raw
// golden-unit readings into calibrated values. Everything here is pure except
// load_calibration, which reads the board EEPROM over the board's link.

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "zvbttool/base/refcount.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/transport/devbase.h"

namespace zvbttool::zvbtdev {

// Which board the block belongs to (its version word).
enum class gu_block_model { model_2, model_2_5 };

inline constexpr std::size_t gu_block_size = 1024;
inline constexpr std::uint16_t gu_block_address = 0x400;
inline constexpr std::uint16_t gu_block_backup_address = 0x800;
inline constexpr std::uint16_t gu_block_version_model_2 = 0x0215;
inline constexpr std::uint16_t gu_block_version_model_2_5 = 0x0250;
inline constexpr std::uint16_t gu_block_format_version = 1;

// One SAR table row: the DUT supply in mV, the converter's code, the divider's resistance.
struct gu_sar_row {
    int voltage_mv = 0;
    int code = 0;
    int resistance_ohm = 0;
};

// One RSSI correction row, both in 0.01 dB.
struct gu_rssi_row {
    int ideal = 0;
    int measured = 0;
};

// One transmit attenuation row: the power level (-1 in the BLE table), the
// attenuator level (2, 4 or 6) and the attenuation in dB. The empty row is
// {-1, -1, 0.0}.
struct gu_attenuation {
    int power_level = -1;
    int attenuator_level = -1;
    double attenuation = 0.0;
    bool operator==(const gu_attenuation&) const = default;
};

struct gu_calibration {
    bool valid = false;
    std::uint16_t board_version = 0;
    std::uint16_t format_version = 0;
    int value_4 = 0;   // the unsigned value at offset 4, the bytes at 6 and 7: kept, not used
    int byte_6 = 0;
    int byte_7 = 0;
    byte_vector gu_key;
    // In block order: supply types 1, 2, 3, 5, 4, then the ADP offset (mV).
    std::array<std::int16_t, 6> supply_offsets_mv{};
    int freq_low_ideal = 0;
    int freq_low_measured = 0;
    int freq_high_ideal = 0;
    int freq_high_measured = 0;
    int freq_rough_offset = 0;
    std::uint32_t checksum = 0;
    std::map<int, gu_sar_row> sar;          // by code
    std::map<int, gu_rssi_row> rssi;        // by measured value
    std::map<int, gu_rssi_row> ble_rssi_40; // model 2.5, by measured value
    std::map<int, gu_rssi_row> ble_rssi_60; // model 2.5, by measured value
    std::map<double, gu_attenuation> edr_attenuation;  // model 2.5, by attenuation
    std::map<double, gu_attenuation> ble_attenuation;  // model 2.5, by attenuation

    // The ADP offset in mV.
    std::int16_t adp_offset_mv() const noexcept { return supply_offsets_mv[5]; }
};

// The board's record valid: true at once when it already is; else the block
// at 0x400 and, only when that one was read but did not parse, the backup at
// 0x800 (1000 ms each). False when the link is missing or closed.
[[nodiscard]] bool load_calibration(const handle<devbase_type>& link, gu_calibration& record, gu_block_model model);

// Checks a block and fills the record; on failure the record stays invalid.
// Each table's map is emptied when its table is read, so a block never mixes
// with rows of one refused before it.
[[nodiscard]] bool parse_calibration_block(gu_calibration& record, const byte_vector& block, gu_block_model model);

// The offset of supply type 1..5 in volts; 0 and false for any other type.
[[nodiscard]] bool voltage_offset_of(const gu_calibration& record, int type, double& volts);

// The DUT supply of a SAR code: interpolated in the SAR table (signed
// differences), with the divider's correction. 0 V and true below the table;
// 99.99 and false above it; -99.99 and false without a table.
[[nodiscard]] bool sar_to_voltage(const gu_calibration& record, int code, double& volts);

// The calibrated RSSI (dB) of a measured value in 0.01 dB. Below the table:
// -99.99, false on model 2 and true on model 2.5.
[[nodiscard]] bool rssi_from_table(const gu_calibration& record, double measured, double& db);

// The BLE RSSI (dB) through the 60-loss table for attenuator level 6, else the 40-loss one.
[[nodiscard]] bool ble_rssi_from_table(const gu_calibration& record, int attenuator_level, double measured,
                                       double& db);

// The ideal frequency (Hz) of a measured one by the two calibrated points;
// -99.99 and false when the record is not valid or the points coincide.
[[nodiscard]] bool ideal_frequency(const gu_calibration& record, int measured_hz, double& ideal_hz);

// The row of exactly that attenuation in the EDR (ble false) or BLE table; the empty row when none.
gu_attenuation find_attenuation_exact(const gu_calibration& record, bool ble, double db);
// The first row above that attenuation; the table's last row when none is; the empty row for an empty table.
gu_attenuation find_attenuation_above(const gu_calibration& record, bool ble, double db);
// Every attenuation of the table, ascending.
std::vector<double> attenuation_list(const gu_calibration& record, bool ble);

}  // namespace zvbttool::zvbtdev
