#pragma once
// The line a fixed step of the tester writes as it starts:
// "[site<n>][INFO] <step name> : <step key> ".

#include <cstdint>

#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

inline void trace_step(int site, const char* name, std::uint32_t key)
{
    get_trace_printer()("[site%d][INFO] %s : %d ", site, name, static_cast<int>(key));
}

}  // namespace zvbttool::benchrun
