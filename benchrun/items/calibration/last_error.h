#pragma once
// The calibration algorithms' fault record: cleared when an algorithm
// starts, set with its code (and category: 11 EEPROM read, 10 EEPROM write)
// when it fails.

#include "benchrun/core/calibration_context.h"

namespace zvbttool::benchrun {

inline void clear_last_error(calibration_context& ctx)
{
    ctx.last_error.failed = false;
    ctx.last_error.category = 0;
    ctx.last_error.code = 0;
}

// Records the fault; false, for the failing algorithm to return.
inline bool fail_with(calibration_context& ctx, int code, int category = 0)
{
    ctx.last_error.failed = true;
    ctx.last_error.code = code;
    ctx.last_error.category = category;
    return false;
}

}  // namespace zvbttool::benchrun
