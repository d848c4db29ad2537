#pragma once
// The clock of a simulated serial line: every byte takes 1/rate seconds and
// cannot start before the byte ahead of it on the same direction ended. Times
// are nanoseconds on CLOCK_MONOTONIC, shared by both directions of a line and
// by every writer of it. A rate of 0 means unpaced (every byte is due at once).

#include <cstddef>
#include <cstdint>

namespace zvsim {

class line_pacer {
public:
    explicit line_pacer(std::uint32_t bytes_per_second = 0) : rate(bytes_per_second) {}

    std::uint32_t bytes_per_second() const noexcept { return rate; }
    // Takes effect for bytes scheduled after the call.
    void set_rate(std::uint32_t bytes_per_second) noexcept { rate = bytes_per_second; }

    // Schedules n bytes that may start at `earliest`: returns when the last one ends.
    std::int64_t schedule(std::int64_t earliest, std::size_t n) noexcept;
    // End of the last scheduled byte.
    std::int64_t busy_until() const noexcept { return line_free; }
    // Nanoseconds n bytes take (0 unpaced).
    std::int64_t line_time(std::size_t n) const noexcept;
    // Nanoseconds one byte takes (0 unpaced).
    std::int64_t byte_ns() const noexcept { return line_time(1); }

private:
    std::uint32_t rate;
    std::int64_t line_free = 0;
};

// CLOCK_MONOTONIC now, in nanoseconds.
std::int64_t monotonic_ns() noexcept;

}  // namespace zvsim
