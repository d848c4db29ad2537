#pragma once
// The process-wide 64-bit millisecond clock: starts at 1 and never wraps,
// as long as it is read at least once per 49.7-day wrap of the 32-bit tick.

#include <cstdint>

namespace zvbttool {

std::uint64_t tick_ms64();

}  // namespace zvbttool
