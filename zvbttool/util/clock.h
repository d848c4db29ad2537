#pragma once
// The process-wide 64-bit millisecond clock: starts at 1 and never wraps,
// as long as it is read at least once per 49.7-day wrap of the 32-bit tick.

#include <cstdint>

namespace zvbttool {

// A 64-bit millisecond count built from the deltas of the 32-bit tick, so it
// keeps counting across the tick's wrap. It starts at 1 on its first read.
// Not thread-safe: each link owns one; tick_ms64 guards the process-wide one.
class tick_counter {
public:
    std::uint64_t read() noexcept;
    // The value of the last read (1 before the first).
    std::uint64_t value() const noexcept { return count; }

private:
    std::uint64_t count = 1;
    std::uint32_t last_tick = 0;
    bool started = false;
};

std::uint64_t tick_ms64();

}  // namespace zvbttool
