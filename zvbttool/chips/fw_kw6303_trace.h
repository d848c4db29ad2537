#pragma once
// Small pieces the embedded-flash firmware line's calibrations share: the
// failure lines (trace, then false) and the trim-range outputs.

#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev::kw6303 {

[[nodiscard]] inline bool fail(const char* message)
{
    get_trace_printer()("%s", message);
    return false;
}

template <class... Args>
[[nodiscard]] bool fail_format(const char* format, Args... args)
{
    get_trace_printer()(format, args...);
    return false;
}

// The init steps' outputs: maximum, minimum (always 0) and current code.
inline void set_range(int* max, int* min, int* current, int max_value, int current_value)
{
    if (max)
        *max = max_value;
    if (min)
        *min = 0;
    if (current)
        *current = current_value;
}

}  // namespace zvbttool::zvbtdev::kw6303
