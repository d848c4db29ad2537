#pragma once
// TX maximum-power calibration of the kw6301 line (items 2640 and 2641):
// the open-loop TX power trim is walked one step at a time into the power
// window [MIN, MAX] (the rough phase), then down while the power stays in it
// (the fine phase), so the DUT ends at the lowest step that still meets MIN.
// A higher step gives more power. Item 2640 measures with the RF
// instrument, item 2641 with the golden unit in a test link.

#include <cstdint>
#include <string>

#include "benchrun/core/step_result.h"

namespace zvbttool::benchrun {

class rf_type;

// One channel of a calibration: its window and its result columns.
struct rf_tx_power_record {
    int channel = 0;    // MHz
    double min = 0.0;   // dBm
    double max = 0.0;
    std::string power_key;
    std::string step_key;
    std::string channel_key;
};

// What the per-channel search keeps between the steps of the close-to-lower search.
struct search_state {
    int step = 0;
    bool fine = false;
    bool done = false;
    bool bound = false;
    int last = -1;        // the last step measured inside the window
    double result = 0.0;  // the power at the final step
};

// Rounds 0 to tx_max_power_last_round: the search must be done by then.
inline constexpr int tx_max_power_last_round = 11;

// One step of the close-to-lower search on the value measured at step, for
// the window [lo, hi] (inclusive) and the DUT's step bounds [smin, smax):
// the next step to set, the phase, done once the fine phase left the window
// (step back at the last in-window step) or hit a bound (result = value),
// bound when the rough phase reached smax or smin - 1. False, changing only
// bound, when smin >= smax (compared unsigned) or lo >= hi.
bool rf_kw6301_close_to_lower_search(int& step, bool& fine, int smax, bool& done, bool& bound, int smin, int& last,
                                     double& result, double value, double lo, double hi);

// The per-channel searches: init hook, rounds of measure / search / trim,
// finish hook. The incoming result on success, else the failure.
errline_type tx_max_power_search_mt8852(rf_type& group, std::uint32_t item, const errline_type& incoming,
                                        const rf_tx_power_record& record);
errline_type tx_max_power_search_gu(rf_type& group, std::uint32_t item, const errline_type& incoming,
                                    const rf_tx_power_record& record);

}  // namespace zvbttool::benchrun
