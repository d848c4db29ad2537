// The battery SAR offset and slope items of the power-management group:
// 1510 stores the difference between the SAR readings of channel 9 and of
// the battery channel 12 at 3.0 V (EEPROM item 6021); 1520 reads channel 9
// at 4.2 and 3.0 V, stores what the line through the two points gives for
// 4.05 and 3.15 V (items 6025 and 6026) and judges both and the slope. The
// slope is measured once per DUT and kept in the group.

#include <algorithm>
#include <cstdint>

#include "benchrun/core/tester.h"
#include "benchrun/instruments/links/station_link.h"
#include "benchrun/items/item_codes.h"
#include "benchrun/items/item_params.h"
#include "benchrun/items/item_template.h"
#include "benchrun/items/pmu/pmu_trim_items.h"
#include "benchrun/items/pmu/pmu_type.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

constexpr column_row offset_columns[] = {
    {kind_integer, "151000:ITEM NO"},      {kind_integer, "151012:SAR0_MIN_LIM"},  {kind_integer, "151014:SAR0_3V"},
    {kind_integer, "151016:SAR0_MAX_LIM"}, {kind_integer, "151025:SARBAT_3V"},     {kind_integer, "151032:DELTA_MIN_LIM"},
    {kind_integer, "151034:SAR_DELTA"},    {kind_integer, "151036:DELTA_MAX_LIM"}, {kind_integer, "151099:TIME"},
    {kind_end, ""},
};
// Item 1520 does not set these keys by name: read_sar_item_limits and report_sar_item are given a
// setter for them.
constexpr column_row slope_columns[] = {
    {kind_integer, "152000:ITEM NO"}, {kind_integer, "152003:MAXHV"},    {kind_integer, "152004:TRIMHV"},
    {kind_integer, "152005:HMAX"},    {kind_integer, "152006:HMIN"},     {kind_integer, "152007:DELTAHV"},
    {kind_integer, "152008:MINHV"},   {kind_integer, "152013:MAXLV"},    {kind_integer, "152014:TRIMLV"},
    {kind_integer, "152015:LMAX"},    {kind_integer, "152016:LMIN"},     {kind_integer, "152017:DELTALV"},
    {kind_integer, "152018:MINLV"},   {kind_integer, "152023:SARDELTA"}, {kind_integer, "152024:SLOPEMAX"},
    {kind_real, "152025:SLOPERES"},   {kind_integer, "152026:SLOPEMIN"}, {kind_integer, "152099:TIME"},
    {kind_end, ""},
};

// The one device key item 1510 accepts; a DUT with another key ends with code 97 before the supply
// is switched.
constexpr std::uint32_t offset_key = 0x0471A00F;
constexpr std::uint32_t offset_readings = 10;
// Shares the value range of a real mean, so a mean of exactly 65535 also counts as a failure.
constexpr std::uint16_t failed_average = 0xFFFF;
constexpr double volts_4v05 = 4.05;
constexpr double volts_3v15 = 3.15;
// These three go into sar_status, next to code_board, code_eeprom and the return of e2p2XMem.
// Status 52 is special: it is the failure after which the spread figures are still handed out.
constexpr int status_reading = 1;
constexpr int status_slope = 50;
constexpr int status_spread = 52;

std::string decimal(std::uint32_t v) { return format_string("%u", static_cast<unsigned>(v)); }


// Both ends belong to the window, so a value equal to a limit passes.
bool inside(std::uint32_t value, std::uint32_t low, std::uint32_t high) { return value >= low && value <= high; }

// A two-byte EEPROM item written high byte first with read-back; an item
// the DUT's model does not place is refused before any traffic.
int write_word(zvbtdev::dutbase_type& dut, int item, int value)
{
    const zvbtdev::item_location at = dut.eeprom_item_location(item);
    if (!at.has_address())
        return -1;
    // Only the low 16 bits are stored: 2748 is 0x0ABC and goes out as 0x0A, 0xBC.
    return dut.writeEEPROMCheckVec(
        static_cast<std::uint16_t>(at.address),
        byte_vector{static_cast<std::uint8_t>((value >> 8) & 0xFF), static_cast<std::uint8_t>(value & 0xFF)}, true,
        eeprom_timeout_ms);
}

}  // namespace

// The mean of count readings of a channel; 0xFFFF for a failed reading or a missing DUT.
std::uint16_t get_avg_sar(zvbtdev::dutbase_type* dut, std::uint32_t count, std::uint8_t channel)
{
    // The zero count is caught here because the mean below divides by it.
    if (dut == nullptr || count == 0)
        return failed_average;
    // 64 bits hold the sum for any 32-bit count of 16-bit readings.
    std::uint64_t sum = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint16_t value = 0;
        // One failed reading discards the whole mean; no average is formed from the readings that
        // worked.
        if (zvbtdev::read_sar_checked(channel, value, *dut) != 0) {
            get_trace_printer()("readSar error in get_avg_sar()");
            return failed_average;
        }
        sum += value;
    }
    // The division drops the fraction: 700, 701 and 701 sum to 2102 and give 700.
    return static_cast<std::uint16_t>(sum / count);
}

// ---- item 1510 ----------------------------------------------------------------------------------

errline_type pmu_type::item_pmu_sar_battery_offset(std::uint32_t item, const std::string& params,
                                                   const errline_type& incoming)
{
    std::uint32_t sar0_min = 0;
    std::uint32_t sar0_max = 0;
    std::uint32_t delta_min = 0;
    std::uint32_t delta_max = 0;
    const auto read = [&] {
        item_params in(params);
        std::uint32_t retry = 0;
        std::uint32_t algorithm = 0;
        // All six keys have to be readable before the first limit column is written, so a bad
        // parameter text leaves the four columns unset.
        if (!(in.decimal("LIMIT_MIN_SAR0", sar0_min) && in.decimal("LIMIT_MAX_SAR0", sar0_max) &&
              in.decimal("LIMIT_MIN_DELTA", delta_min) && in.decimal("LIMIT_MAX_DELTA", delta_max) &&
              in.decimal("RETRY", retry) && in.decimal("ALGORITHM", algorithm)))
            return false;
        set_result_value("151012:SAR0_MIN_LIM", decimal(sar0_min));
        set_result_value("151016:SAR0_MAX_LIM", decimal(sar0_max));
        set_result_value("151032:DELTA_MIN_LIM", decimal(delta_min));
        set_result_value("151036:DELTA_MAX_LIM", decimal(delta_max));
        return true;
    };
    if (auto early =
            open_test_item(*this, item_spec{"item_pmu_sar_battery_offset", offset_columns}, item, incoming, read))
        return *early;
    if (dut->device_key() != offset_key)
        return errline_type(item, 97, "Unsupported this IC");
    // The offset's two bytes must have their place before the supply is
    // switched or the DUT read: a DUT that cannot keep it is not measured.
    const zvbtdev::item_location at = dut->eeprom_item_location(6021);
    if (at.length != 2 || !at.has_address()) {
        get_trace_printer()("The E2P_PMU_SAR_BATTERY_OFFSET defined length ERROR");
        return errline_type(item, 97, "E2P_PMU_SAR_BATTERY_OFFSET define length");
    }

    // The time covers the supply switch and both sets of readings; it is taken before the limits
    // are judged and before the EEPROM write.
    const std::uint32_t started = platform::time_get_time();
    if (!board->PowerControl(2, true))
        return errline_type(item, 99, "Wendmark power control");
    const std::uint16_t sar0 = get_avg_sar(dut.get(), offset_readings, second_channel);
    const std::uint16_t sar_bat = get_avg_sar(dut.get(), offset_readings, battery_channel);
    if (sar0 == failed_average || sar_bat == failed_average)
        return errline_type(item, 1, "readSar() error in item_pmu_sar_bat_offset()");
    // The difference wraps in 16 bits when the battery channel reads higher: 700 - 705 gives
    // 65531. That wrapped number is what gets logged, and the explicit sar_bat > sar0 test below
    // rejects it whatever the delta limits are.
    const auto offset = static_cast<std::uint16_t>(sar0 - sar_bat);
    const auto elapsed = static_cast<int>(platform::time_get_time() - started);
    // Logged before the judgement, so readings outside the limits still show in the result.
    set_result_value("151014:SAR0_3V", decimal(sar0));
    set_result_value("151025:SARBAT_3V", decimal(sar_bat));
    set_result_value("151034:SAR_DELTA", decimal(offset));
    set_result_value("151099:TIME", format_string("%d", elapsed));
    output_msg(format_string("'SAR0:%d(%u~%u), SAR_BAT:%d, SAR_DELTA:%d(%u~%u), time:%d msec'", sar0, sar0_min,
                             sar0_max, sar_bat, offset, delta_min, delta_max, elapsed));
    // A value outside its limits returns code 0, unlike the 1, 97 and 99 of the other failures,
    // and returns before the EEPROM is written.
    if (!inside(sar0, sar0_min, sar0_max) || !inside(offset, delta_min, delta_max) || sar_bat > sar0)
        return errline_type(item, 0, "SAR_BAT or SAR0 is Out of Limitation");
    // High byte first, as in write_word: an offset of 300 is 0x012C and is stored as 0x01, 0x2C.
    const std::uint8_t bytes[] = {static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>(offset & 0xFF)};
    if (dut->writeEEPROM(static_cast<std::uint16_t>(at.address), 2, bytes, eeprom_timeout_ms) != 0)
        return errline_type(item, 1, "write EEPROM in item_pmu_sar_bat_offset()");
    // Switches back to supply 1 only after the offset was written.
    if (!board->PowerControl(1, true))
        return errline_type(item, 99, "Wendmark power control");
    return errline_type();
}

// ---- item 1520 ----------------------------------------------------------------------------------

bool pmu_type::CalculateBatSlope(std::uint32_t count, std::uint32_t largest_spread)
{
    // Cleared first and set again only at the very end, so a failure on any path leaves no slope
    // that write_bat_sar_points could reuse.
    slope_valid = false;
    // Stores the status and gives false, so a step can fail in one return statement.
    const auto failed = [&](int status) {
        sar_status = status;
        return false;
    };
    // Offsets of supplies 1 and 2, added below to the nominal 4.2 and 3.0 V: an offset of 0.01
    // makes the high point 4.21 V.
    double offset_high = 0.0;
    double offset_low = 0.0;
    if (!board->GetVoltageOffset(1, offset_high) || !board->GetVoltageOffset(2, offset_low))
        return failed(code_board);
    if (!board->PowerControl(1, true))
        return failed(code_board);
    platform::sleep_ms(0);
    // A count of 0 gives 3 readings and 5 gives 7. Widening before the addition keeps the largest
    // 32-bit count from wrapping, and n is at least 3, so the mean never divides by zero.
    const std::uint64_t n = count == 0 ? 3 : static_cast<std::uint64_t>(count) + 2;
    struct point {
        std::int32_t mean = 0;
        std::int32_t largest = 0;
        std::int32_t smallest = 0;
    };
    const auto read_point = [&](point& p) {
        std::uint64_t sum = 0;
        for (std::uint64_t i = 0; i < n; ++i) {
            std::uint16_t value = 0;
            if (zvbtdev::read_sar_checked(second_channel, value, *dut) != 0)
                return failed(status_reading);
            // Each good reading clears the status, so a code left by an earlier try does not
            // outlive a successful one.
            sar_status = 0;
            sum += value;
            // The first reading sets both extremes; otherwise smallest would stay at its initial
            // 0.
            p.largest = i == 0 ? value : std::max<std::int32_t>(p.largest, value);
            p.smallest = i == 0 ? value : std::min<std::int32_t>(p.smallest, value);
        }
        p.mean = static_cast<std::int32_t>(sum / n);
        return true;
    };
    // A point's readings into the group's fields; a spread above the largest: 52.
    const auto take = [&](std::int32_t& mean, std::int32_t& largest, std::int32_t& smallest, std::int32_t& spread) {
        point p;
        if (!read_point(p))
            return false;
        // The fields are stored before the spread is judged, which is what lets
        // write_bat_sar_points report them after a status 52.
        mean = p.mean;
        largest = p.largest;
        smallest = p.smallest;
        spread = p.largest - p.smallest;
        // With a limit of 10, readings from 800 to 812 have a spread of 12 and fail; exactly 10
        // passes. The 64-bit cast keeps a limit above the signed 32-bit range from turning
        // negative.
        return spread <= static_cast<std::int64_t>(largest_spread) || failed(status_spread);
    };
    if (!take(sar_high, max_high, min_high, spread_high))
        return false;
    volt_high = 4.2 + offset_high;
    if (!board->PowerControl(2, true))
        return failed(code_board);
    platform::sleep_ms(low_point_settle_ms);
    if (!take(sar_low, max_low, min_low, spread_low))
        return false;
    volt_low = 3.0 + offset_low;
    // Returns to supply 1 before the slope is judged, so a status 50 leaves the board there too.
    if (!board->PowerControl(1, true))
        return failed(code_board);
    // Volts that do not rise (board offsets) give no slope, as readings that do not.
    if (sar_high <= sar_low || sar_low == 0 || volt_high <= volt_low)
        return failed(status_slope);
    // Readings per volt: 850 at 4.2 V and 600 at 3.0 V give 250 / 1.2, about 208.3. The test above
    // has made sure the divisor is positive.
    sar_slope = (sar_high - sar_low) / (volt_high - volt_low);
    slope_valid = true;
    return true;
}

// Reuses the group's slope when it is valid, and then count and largest_spread have no effect. A
// retry after a failed EEPROM write therefore repeats the calculation and the writes, not the
// measurement.
bool pmu_type::write_bat_sar_points(std::uint32_t largest_spread, std::uint32_t count, battery_sar_outputs& out)
{
    const auto statistics = [&] {
        out.spread_high = spread_high;
        out.spread_low = spread_low;
        out.max_high = max_high;
        out.min_high = min_high;
        out.max_low = max_low;
        out.min_low = min_low;
    };
    if (!slope_valid && (!CalculateBatSlope(count, largest_spread) || !slope_valid)) {
        if (sar_status == status_spread)
            statistics();
        get_trace_printer()("CalculateBatSlope failed: %d", sar_status);
        return false;
    }
    // Follows the line from the low point, then drops the fraction. With 600 at 3.0 V and a slope
    // of about 208.3, 4.05 V gives 818.75, stored as 818, and 3.15 V gives 631.25, stored as 631.
    out.sar_high = static_cast<int>(sar_low - (volt_low - volts_4v05) * sar_slope);
    out.sar_low = static_cast<int>(sar_low - (volt_low - volts_3v15) * sar_slope);
    out.slope = sar_slope;
    statistics();
    // The second word is not written if the first one fails.
    if (write_word(*dut, 6025, out.sar_high) != 0 || write_word(*dut, 6026, out.sar_low) != 0) {
        sar_status = code_eeprom;
        return false;
    }
    // Runs only after both words are written; a nonzero return becomes the status unchanged.
    const int status = dut->e2p2XMem();
    if (status != 0) {
        sar_status = status;
        return false;
    }
    return true;
}

errline_type pmu_type::item_pmu_sar_sk1(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    sar_item_limits limits;
    std::uint32_t retry = 0;
    const column_setter set = [this](const std::string& key, const std::string& value) { set_result_value(key, value); };
    const auto read = [&] {
        item_params in(params);
        return read_sar_item_limits(in, item, set, retry, limits);
    };
    if (auto early = open_test_item(*this, item_spec{"item_pmu_sar_sk1", slope_columns}, item, incoming, read))
        return *early;

    const std::uint32_t started = platform::time_get_time();
    battery_sar_outputs out;
    const bool succeeded = run_tries(owner, retry, [&] {
        // Each try starts from empty outputs, so figures from a failed try cannot end up in the
        // report of a later one.
        out = {};
        return write_bat_sar_points(limits.spread, limits.readings, out);
    });
    // Covers all tries together, not just the last one.
    const auto elapsed = static_cast<int>(platform::time_get_time() - started);
    return report_sar_item(item, set, [this](const std::string& text) { output_msg(text); }, limits, out, succeeded,
                           sar_status, elapsed);
}

}  // namespace zvbttool::benchrun
