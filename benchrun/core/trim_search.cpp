/*
 * Picks the next trim step from a value the caller has already measured, so the measuring loop and
 * the search state stay with the caller. The stepwise search first walks towards the target window
 * in a rough phase. From the first value inside it, the search lowers the value one step at a time
 * until it leaves the window or the range ends. The phase flag and the last good step must come
 * back unchanged on the following call. The halving routine keeps no state at all.
 */
#include "benchrun/core/trim_search.h"

#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

bool input_usable(const search_window& w)
{
    if (w.step_min >= w.step_max) {
        get_trace_printer()("[ERROR INPUT] STEP Min:%d >= Max:%d at step_close_to_lower_search",
                            static_cast<int>(w.step_min), static_cast<int>(w.step_max));
        return false;
    }
    if (w.value_min >= w.value_max) {
        get_trace_printer()("[ERROR INPUT] VALUE Min:%0.2f >= Max:%0.2f at step_close_to_lower_search", w.value_min,
                            w.value_max);
        return false;
    }
    const double width = w.value_max - w.value_min;
    // A window exactly as wide as minimum_width is refused too.
    if (width <= w.minimum_width) {
        get_trace_printer()("[ERROR INPUT] Trim range(%0.2f) small than %0.2f at step_close_to_lower_search", width,
                            w.minimum_width);
        return false;
    }
    return true;
}

}  // namespace

bool step_close_to_lower_search(const search_window& w, bool& fine_phase, std::uint32_t& last_good_step, bool& done,
                                bool& at_limit, std::uint32_t& next_step, double& final_value)
{
    at_limit = false;
    if (!input_usable(w))
        return false;

    // Unsigned arithmetic: down from step 0 wraps to the largest value, which
    // is step_min - 1 when step_min is 0, so it still reads as the lower end.
    const std::uint32_t down = w.direction == 1 ? w.current_step + 1 : w.current_step - 1;
    // Down and up refer to the measured value, not to the step number: with direction 1, up is
    // current_step - 1.
    const std::uint32_t up = w.direction == 1 ? w.current_step - 1 : w.current_step + 1;
    const std::uint32_t below_min = w.step_min - 1;
    const bool in_window = w.value >= w.value_min && w.value <= w.value_max;

    if (fine_phase) {
        // The value has left the window, so the step stored before is the answer. With direction 0
        // and a window of 1.0 to 2.0, step 9 at 1.6 is stored, step 8 at 0.8 ends up here, and 9
        // is returned.
        if (!in_window) {
            next_step = last_good_step;
            done = true;
            get_trace_printer()("[FINE DONE] last_step %d", static_cast<int>(last_good_step));
            return true;
        }
        last_good_step = w.current_step;
        next_step = down;
        get_trace_printer()("[INFO] next_step %d", static_cast<int>(next_step));
        if (next_step == w.step_max || next_step == below_min) {
            next_step = w.current_step;
            final_value = w.value;
            done = true;
        }
        return true;
    }

    if (in_window) {
        fine_phase = true;
        last_good_step = w.current_step;
        next_step = down;
        if (next_step == w.step_max || next_step == below_min) {
            // The caller measures the same step again; the next call is then in the fine phase
            // and, with the value still inside, sets final_value and done.
            next_step = w.current_step;
            return true;
        }
    } else if (w.value > w.value_max) {
        next_step = down;
        get_trace_printer()("[ROUGH DOWM] curr setp %d ", static_cast<int>(w.current_step));
    } else {
        next_step = up;
        get_trace_printer()("[ROUGH UP] curr setp %d ", static_cast<int>(w.current_step));
    }
    get_trace_printer()("[INFO] next_step %d", static_cast<int>(next_step));
    // An out-of-range next_step is still handed out with a true result, so the caller has to look
    // at at_limit before applying it.
    if (next_step == w.step_max + 1 || next_step == below_min)
        at_limit = true;
    return true;
}

bool binary_search(std::uint32_t low, std::uint32_t high, std::uint32_t& middle)
{
    if (low >= high) {
        get_trace_printer()("[ERROR] input Max:%d, Min:%d at binary_search", static_cast<int>(high),
                            static_cast<int>(low));
        return false;
    }
    // Adding half the distance to low cannot overflow, as low + high could for large bounds.
    const std::uint32_t center = low + (high - low) / 2;
    // Neighbouring bounds have nothing between them: 4 and 5 give 4, which equals low, while 4 and
    // 7 give 5.
    if (center == low || center == high) {
        get_trace_printer()("[ERROR] Can't search any more Max:%d, Center:%d, Min:%d at binary_search",
                            static_cast<int>(high), static_cast<int>(center), static_cast<int>(low));
        return false;
    }
    middle = center;
    return true;
}

}  // namespace zvbttool::benchrun
