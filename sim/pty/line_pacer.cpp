/*
 * Turns byte counts into end times by carrying forward the moment the line falls free.
 */
#include "sim/pty/line_pacer.h"

#include <ctime>

namespace zvsim {

std::int64_t line_pacer::line_time(std::size_t n) const noexcept
{
    // Exact for any n: n bytes take n / rate seconds.
    return rate == 0 ? 0 : static_cast<std::int64_t>(static_cast<std::uint64_t>(n) * 1000000000ull / rate);
}

std::int64_t line_pacer::schedule(std::int64_t earliest, std::size_t n) noexcept
{
    // With line_free at 500 and earliest at 200, paced bytes start at 500; unpaced ones start at
    // 200, which moves line_free back.
    const std::int64_t start = rate == 0 || earliest > line_free ? earliest : line_free;
    line_free = start + line_time(n);
    return line_free;
}

std::int64_t monotonic_ns() noexcept
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace zvsim
