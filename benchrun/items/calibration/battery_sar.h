#pragma once
// The battery SAR calibration: the DUT's SAR reading of its battery input
// measured at two board supplies gives the slope (counts per volt), from
// which BatCalibrate derives the readings the DUT must expect at its battery
// thresholds and stores them (EEPROM items 6001 and 6002, or the embedded
// flash's battery SAR record); adapter_detect converts the adapter input's
// reading with the same slope. The slope and both points live in the
// context's battery_sar record for the rest of the run. All run on the
// site's tester thread and leave their fault in last_error.

#include <cstdint>

#include "benchrun/core/calibration_context.h"

namespace zvbttool::benchrun {

// The SAR channels of the battery (a quarter of the supply) and of the second
// point, and the pause before the low point is read.
inline constexpr std::uint8_t battery_channel = 12;
inline constexpr std::uint8_t second_channel = 9;
inline constexpr std::uint32_t low_point_settle_ms = 300;

// One calibration plan: the supplies and SAR channels of its two points.
struct battery_sar_plan {
    int high_type;
    std::uint8_t high_channel;
    int low_type;
    std::uint8_t low_channel;
    int restore_type;
    double target_high;   // volts
    double target_low;
    bool quarter;         // a channel-12 point reads a quarter of the supply
    bool gpio_step;       // list C: GPIO set and read back, one channel 9 reading
};

// The plan of a device key (a later list wins over an earlier one).
battery_sar_plan battery_sar_plan_of(std::uint32_t device_key);

// The keys whose SAR reads take the battery SAR command (no channel) and
// whose values go into the embedded flash's battery SAR record.
bool battery_sar_eflash_key(std::uint32_t device_key);

// The statistics of both points.
struct battery_sar_outputs {
    int sar_high = 0;   // the SAR value at the high target
    int sar_low = 0;
    double slope = 0.0;
    int spread_high = 0;
    int spread_low = 0;
    int max_high = 0;
    int min_high = 0;
    int max_low = 0;
    int min_low = 0;
};

// Measures both points (M = (n, or 1 when n is 0) + 2 readings each) and
// the slope into the context's battery_sar record.
bool sar_hi_lo_check(calibration_context& ctx, int high_type, std::uint8_t high_channel, int low_type,
                     std::uint8_t low_channel, int restore_type, int largest_spread, unsigned n, bool quarter);

bool BatCalibrate(calibration_context& ctx, std::uint32_t device_key, int largest_spread, unsigned n,
                  battery_sar_outputs& out);

// converted: the adapter reading as the DUT would read it at target volts.
bool adapter_detect(calibration_context& ctx, double target, unsigned n, int& converted, int& real);

}  // namespace zvbttool::benchrun
