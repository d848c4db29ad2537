/*
 * Works out the raw register bytes that a station would convert back to a wanted level, offset or
 * DEVM. The model1_ functions invert fixed formulas, with LNA deltas that the EEPROM may replace,
 * while the block_ functions read calibration rows straight from the EEPROM image and run the
 * station's mapping backwards. No state is kept between calls, and results outside a register's
 * range are held at its limit instead of wrapping.
 */
#include "sim/board/gu_readings.h"

#include <algorithm>
#include <cmath>

namespace zvsim::board {
namespace {

// Model 1's EEPROM items (decimal addresses).
constexpr std::size_t vga_delta_address = 972;
constexpr std::size_t features_address = 975;
constexpr std::uint8_t features_none = 0xFF;
constexpr std::uint8_t feature_vga_delta = 0x02;
constexpr std::array<int, 3> default_deltas{{-18, 8, 26}};
constexpr int vga_max = 63;

// The calibration block at 0x400: RSSI rows at 512, frequency rows at 548.
constexpr std::size_t block_address = 0x400;
constexpr std::size_t rssi_rows_offset = 512;
constexpr std::size_t rssi_rows = 9;
constexpr std::size_t frequency_rows_offset = 548;
constexpr std::size_t le_rssi_rows_offset = 592;
constexpr double offset_step_hz = 4000.0;

// There is no bounds check, so the image must reach past at + 1. Bytes FC 18 give -1000.
int be16s(const std::vector<std::uint8_t>& m, std::size_t at)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(m[at] << 8 | m[at + 1]));
}

int be32s(const std::vector<std::uint8_t>& m, std::size_t at)
{
    // Each byte is widened to unsigned before its shift, since a promoted int shifted by 24 could
    // reach the sign bit.
    const std::uint32_t v = static_cast<std::uint32_t>(m[at]) << 24 | static_cast<std::uint32_t>(m[at + 1]) << 16 |
                            static_cast<std::uint32_t>(m[at + 2]) << 8 | m[at + 3];
    return static_cast<std::int32_t>(v);
}

int clamp_round(double v, int low, int high)
{
    return std::clamp(static_cast<int>(std::lround(v)), low, high);
}

}  // namespace

std::uint8_t model1_gain_byte(const std::vector<std::uint8_t>& eeprom, double level_dbm)
{
    std::array<int, 3> d = default_deltas;
    const std::uint8_t features = eeprom[features_address];
    if (features != features_none && (features & feature_vga_delta) != 0) {
        const int b0 = eeprom[vga_delta_address];
        const int b1 = eeprom[vga_delta_address + 1];
        const int b2 = eeprom[vga_delta_address + 2];
        // Bytes 19, 26 and 18 give -18, 8 and 26, the same as default_deltas.
        d = {1 - b0, b1 - b0 + 1, b2 - b0 + 1 + b1};
    }
    // The station reads loss - (delta + VGA): the gain stands for the level below 0 dBm.
    const int gain = static_cast<int>(std::lround(-level_dbm));
    // The first LNA step whose VGA gain fits wins. With the default deltas, -60 dBm means gain 60:
    // step 0 would need 78, step 1 needs 52, so the byte is 0x74.
    for (int lna = 0; lna < 3; ++lna) {
        const int vga = gain - d[static_cast<std::size_t>(lna)];
        if (vga >= 0 && vga <= vga_max)
            return static_cast<std::uint8_t>(lna << 6 | vga);
    }
    // Outside every step's reach: the nearest end.
    const auto lowest = static_cast<std::size_t>(std::min_element(d.begin(), d.end()) - d.begin());
    const auto highest = static_cast<std::size_t>(std::max_element(d.begin(), d.end()) - d.begin());
    if (gain < d[lowest])
        return static_cast<std::uint8_t>(lowest << 6);
    return static_cast<std::uint8_t>(highest << 6 | vga_max);
}

std::array<std::uint8_t, 2> model1_offset_bytes(double offset_hz)
{
    // The inverse of ((raw * 1000 / 8192) * 1.316 - 4.5) * 1000.
    const int raw = clamp_round((offset_hz / 1000.0 + 4.5) / 1.316 * 8.192, -16384, 16383);
    // Keeps the 15-bit two's complement form, sent low byte first. An offset of 0 Hz gives raw 28,
    // so the bytes are 0x1C and 0x00.
    const auto bits = static_cast<std::uint16_t>(raw) & 0x7FFF;
    return {static_cast<std::uint8_t>(bits & 0xFF), static_cast<std::uint8_t>(bits >> 8)};
}

std::uint8_t block_gain_byte(const std::vector<std::uint8_t>& eeprom, double level_dbm, int step)
{
    struct row {
        int ideal;
        int measured;
    };
    std::vector<row> rows;
    for (std::size_t i = 0; i < rssi_rows; ++i) {
        const std::size_t at = block_address + rssi_rows_offset + 4 * i;
        rows.push_back({be16s(eeprom, at), be16s(eeprom, at + 2)});
    }
    std::sort(rows.begin(), rows.end(), [](const row& a, const row& b) { return a.measured < b.measured; });
    // The measured value (0.01 dB) whose interpolation gives the level; the ends hold beyond the table.
    const double ideal = level_dbm * 100.0;
    double measured = ideal <= rows.front().ideal ? rows.front().measured : rows.back().measured;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const row& a = rows[i - 1];
        const row& b = rows[i];
        // Equal ideals would divide by zero below; a positive product means the level lies on the
        // same side of both rows.
        if (a.ideal == b.ideal || (ideal - a.ideal) * (ideal - b.ideal) > 0)
            continue;
        // Between rows (-6000, -6100) and (-5000, -5100), -55 dBm gives -5600, and with step 7 the
        // byte is 49.
        measured = a.measured + (ideal - a.ideal) * (b.measured - a.measured) / (b.ideal - a.ideal);
        break;
    }
    return static_cast<std::uint8_t>(clamp_round(-measured / 100.0 - step, 0, 255));
}

std::uint8_t block_le_gain_byte(const std::vector<std::uint8_t>& eeprom, double level_dbm, int step)
{
    const std::size_t at = block_address + le_rssi_rows_offset;
    const double ideal_a = be16s(eeprom, at);
    const double measured_a = be16s(eeprom, at + 2);
    const double ideal_b = be16s(eeprom, at + 4);
    const double measured_b = be16s(eeprom, at + 6);
    // The station's line through the two rows, read backwards.
    double measured = measured_a;
    // Rows with the same ideal define no line, so the first row's measured value stands. With
    // (-3000, -3100) and (-7000, -7200), -50 dBm gives -5150, and step 4 leaves 47.5, rounded to
    // 48.
    if (ideal_a != ideal_b)
        measured = measured_a + (level_dbm * 100.0 - ideal_a) * (measured_b - measured_a) / (ideal_b - ideal_a);
    return static_cast<std::uint8_t>(clamp_round(-measured / 100.0 - step, 0, 255));
}

std::uint8_t block_offset_byte(const std::vector<std::uint8_t>& eeprom, double offset_hz)
{
    const std::size_t at = block_address + frequency_rows_offset;
    const double low_ideal = be32s(eeprom, at);
    const double low_measured = be32s(eeprom, at + 4);
    const double high_ideal = be32s(eeprom, at + 8);
    const double high_measured = be32s(eeprom, at + 12);
    const double rough = be32s(eeprom, at + 16);
    double measured = offset_hz - rough;
    if (high_ideal != low_ideal) {
        const double inside =
            (offset_hz - low_ideal) * (high_measured - low_measured) / (high_ideal - low_ideal) + low_measured;
        // With the default frequencies, 10000 Hz maps to 12000, inside the range, and gives 3;
        // 50000 Hz maps to 52000, outside it, so 50000 - 1500 = 48500 gives 12.
        if (low_measured < inside && inside < high_measured)
            measured = inside;
    }
    return static_cast<std::uint8_t>(static_cast<std::int8_t>(clamp_round(measured / offset_step_hz, -128, 127)));
}

std::uint32_t devm_word(double rms_percent, double peak_percent)
{
    const auto code = [](double percent) {
        // Zero has no logarithm and takes the smallest error's code, 31; above 100 percent the
        // code is held at 0. An rms of 10 percent and a peak of 20 percent give 20 and 14, so the
        // word is 0x1D4.
        const double c = percent > 0.0 ? std::round(-20.0 * std::log10(percent / 100.0)) : 31.0;
        return static_cast<std::uint32_t>(std::clamp(c, 0.0, 31.0));
    };
    return code(rms_percent) | code(peak_percent) << 5;
}

}  // namespace zvsim::board
