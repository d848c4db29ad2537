#pragma once
// The trim searches: the trim items of the power-management and RF groups
// look for the trim register value ("step") that brings a measured value into
// a target window. They drive the DUT and the instruments themselves and ask
// one of these pure routines, once per measurement, for the next step. Neither
// touches a device; both only compute and trace.

#include <cstdint>

namespace zvbttool::benchrun {

// One measurement of step_close_to_lower_search and the limits it searches in.
struct search_window {
    double value = 0;             // measured at current_step
    std::uint32_t current_step = 0;
    double value_max = 0;         // the target window
    double value_min = 0;
    std::uint32_t step_max = 0;   // the step range
    std::uint32_t step_min = 0;
    double minimum_width = 0;     // the window must be wider than this
    std::uint8_t direction = 0;   // 1: a higher step lowers the value; 0: it raises it
};

// The stepwise search that ends at the step with the lowest measured value
// still inside the window. The caller keeps fine_phase (false at the start)
// and last_good_step between calls and measures again at next_step until done
// is set. at_limit is cleared on entry and set when next_step runs off the
// step range. False, with a trace line and the other outputs untouched, when
// the step range or the window is unusable.
[[nodiscard]] bool step_close_to_lower_search(const search_window& window, bool& fine_phase,
                                              std::uint32_t& last_good_step, bool& done, bool& at_limit,
                                              std::uint32_t& next_step, double& final_value);

// The middle of low..high (rounded down) when it lies strictly inside; else
// false, middle untouched and a trace line. The caller narrows low or high by
// its own measurement and stops on false.
[[nodiscard]] bool binary_search(std::uint32_t low, std::uint32_t high, std::uint32_t& middle);

}  // namespace zvbttool::benchrun
