/*
 * Turns a gu_block_rows description into the 1024 bytes of a calibration block, and supplies
 * default rows for two board models. The builder appends fields strictly in address order to one
 * growing vector, so the vector's size is the current offset and pad_to bridges the gaps; a field
 * appended out of order would land at the wrong address. The checksum comes last because it sums
 * the bytes before it.
 */
#include "sim/board/gu_block.h"

#include "zvbttool/base/byte_order.h"

namespace zvsim::board {
namespace {

using zvbttool::put_be16;
using zvbttool::put_be32;

// The header and the full table fill bytes 0 to 255 exactly: 16 + 6 * 40 = 256.
constexpr std::size_t sar_rows_max = 40;
constexpr std::size_t checksum_at = 1020;

// Fills up to the field's offset (the bytes between fields are not read).
void pad_to(byte_vector& b, std::size_t offset, std::uint8_t fill = 0x00) { b.resize(offset, fill); }

template <std::size_t N>
void put_rssi_rows(byte_vector& b, const std::array<gu_block_rssi_row, N>& rows)
{
    for (const gu_block_rssi_row& row : rows) {
        put_be16(b, static_cast<std::uint16_t>(row.ideal));
        put_be16(b, static_cast<std::uint16_t>(row.measured));
    }
}

template <std::size_t N>
void put_attenuation_rows(byte_vector& b, const std::array<gu_block_attenuation_row, N>& rows)
{
    for (const gu_block_attenuation_row& row : rows) {
        b.push_back(row.power_level);
        b.push_back(row.level_code);
        put_be16(b, static_cast<std::uint16_t>(row.attenuation));
    }
}

}  // namespace

gu_block_rows default_gu_block_rows(bool model_2_5)
{
    gu_block_rows rows;
    rows.board_version = model_2_5 ? 0x0250 : 0x0215;
    // 0 V at code 0 up to 4.2 V at code 1000 through a divider of 0 to 600 ohm.
    rows.sar = {{0, 0, 0}, {1000, 250, 150}, {2000, 500, 300}, {3000, 750, 450}, {4200, 1000, 600}};
    rows.rssi = {{{-1000, -1200},
                  {-2000, -2150},
                  {-3000, -3200},
                  {-4000, -4150},
                  {-5000, -5100},
                  {-6000, -6100},
                  {-7000, -7050},
                  {-8000, -8000},
                  {-9000, -8950}}};
    if (model_2_5) {
        rows.ble_rssi_40 = {{{-3000, -3100}, {-7000, -7200}}};
        rows.ble_rssi_60 = {{{-5000, -5100}, {-9000, -9200}}};
        // The 16 entries run through power levels 0 to 5 within each level code: i = 7 gives level
        // 1, code 1 and 1000 + 250 * 7 = 2750, which is 27.50 dB.
        for (std::size_t i = 0; i < rows.edr_attenuation.size(); ++i)
            rows.edr_attenuation[i] = {static_cast<std::uint8_t>(i % 6), static_cast<std::uint8_t>(i / 6),
                                       static_cast<std::int16_t>(1000 + 250 * i)};
        rows.ble_attenuation = {{{0, 0, 2000}, {0, 1, 4000}, {0, 2, 6000}}};
    }
    return rows;
}

byte_vector make_gu_calibration_block(const gu_block_rows& rows)
{
    byte_vector b;
    put_be16(b, rows.board_version);
    put_be16(b, rows.format_version);
    put_be16(b, rows.value_4);
    b.push_back(rows.byte_6);
    b.push_back(rows.byte_7);
    b.insert(b.end(), rows.gu_key.begin(), rows.gu_key.end());
    // Rows past the fortieth are dropped here; pad_to could not make room for them, as resize also
    // shrinks.
    for (std::size_t i = 0; i < rows.sar.size() && i < sar_rows_max; ++i) {
        put_be16(b, rows.sar[i].voltage_mv);
        put_be16(b, rows.sar[i].code);
        put_be16(b, rows.sar[i].resistance_ohm);
    }
    // Unused SAR rows read as the table's end (code 0xFFFF).
    pad_to(b, 16 + 6 * sar_rows_max, 0xFF);
    pad_to(b, 256);
    b.insert(b.end(), rows.ps_bytes.begin(), rows.ps_bytes.end());
    pad_to(b, 264);
    for (const std::int16_t offset : rows.supply_offsets_mv)
        put_be16(b, static_cast<std::uint16_t>(offset));
    pad_to(b, 512);
    put_rssi_rows(b, rows.rssi);
    // The nine 4-byte RSSI rows end at 548, so the frequencies follow without padding.
    for (const std::int32_t frequency : rows.frequencies)
        put_be32(b, static_cast<std::uint32_t>(frequency));
    pad_to(b, 592);
    put_rssi_rows(b, rows.ble_rssi_40);
    put_rssi_rows(b, rows.ble_rssi_60);
    pad_to(b, 768);
    put_attenuation_rows(b, rows.edr_attenuation);
    pad_to(b, 864);
    put_attenuation_rows(b, rows.ble_attenuation);
    pad_to(b, checksum_at);
    // 1020 bytes of at most 255 add up to at most 260100, so the sum itself cannot overflow; a
    // checksum_error of 1 makes the stored value one too high.
    std::uint32_t sum = 0;
    for (const std::uint8_t byte : b)
        sum += byte;
    put_be32(b, sum + rows.checksum_error);
    return b;
}

}  // namespace zvsim::board
