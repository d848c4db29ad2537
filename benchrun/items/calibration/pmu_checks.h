#pragma once
// The PMU checks: measuring routines that judge nothing and trim nothing.
// buck_check measures the buck output under load (the DUT idle, then in
// continuous receive) and line (the 4.2 V, then the 3.0 V supply) change;
// buck_check_kw6105 applies the stored buck trim and measures it on the two
// supplies its product uses; power_output_check reads the boost, the system
// power and the DUT's battery SAR channel against their limits;
// read_buck_1v8 takes one reading of the channel already selected. All run
// on the site's tester thread with the site's calibration_context and leave
// their fault code in its last_error.

#include <cstdint>

#include "benchrun/core/calibration_context.h"

namespace zvbttool::benchrun {

// buck_check's modes.
enum buck_check_mode : unsigned { buck_check_load = 0, buck_check_line = 1, buck_check_both = 2 };

// The four means of buck_check, volts; a point the mode does not measure
// keeps what the caller set.
struct buck_check_result {
    double hv_hl = 0.0;   // 4.2 V supply, DUT receiving
    double hv_ll = 0.0;   // 4.2 V supply, DUT idle
    double lv_hl = 0.0;   // 3.0 V supply, DUT receiving
    double lv_ll = 0.0;   // 3.0 V supply, DUT idle
};

// power_output_check's record: limits in, readings and flags out (a flag
// stays 1 when its reading is at or above its limit).
struct power_output_record {
    double boost_limit = 0.0;          // volts
    double syspwr_limit = 0.0;         // volts
    std::uint32_t battery_limit = 0;   // SAR counts
    double boost = 0.0;
    double syspwr = 0.0;
    std::uint32_t battery = 0;
    std::uint8_t boost_flag = 1;
    std::uint8_t syspwr_flag = 1;
    std::uint8_t battery_flag = 1;
};

// Readings per point of buck_check: n, or one when n is 0 or less (no mean
// of an empty sum).
int buck_check_readings(int n);

// Mode 0 load, 1 line, 2 both; the DUT ends on the 4.2 V supply with the
// adapter on and a freshly opened link (-2 when it does not open again).
bool buck_check(calibration_context& ctx, unsigned mode, int n, buck_check_result& out);

// The high- and low-battery load voltages in mV (the mean of n readings, one
// when n < 1, times 1000, truncated).
bool buck_check_kw6105(calibration_context& ctx, int n, int& high_mv, int& low_mv);

// True when all three readings were taken, whatever the flags say.
bool power_output_check(calibration_context& ctx, power_output_record& record);

bool read_buck_1v8(calibration_context& ctx, double& volts);

}  // namespace zvbttool::benchrun
