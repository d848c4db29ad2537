/*
 * Reads calendar time through an atomically held function pointer that starts out at the system's
 * real-time clock.
 */
#include "zvbttool/platform/seconds_clock.h"

#include <atomic>
#include <ctime>

namespace zvbttool::platform {

namespace {
std::atomic<seconds_source> current_source{&system_unix_seconds};
}

std::int64_t system_unix_seconds() noexcept
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec);
}

std::int64_t unix_seconds() noexcept { return current_source.load(std::memory_order_acquire)(); }

seconds_source set_seconds_source(seconds_source source) noexcept
{
    // Null becomes the system source, so unix_seconds can call the pointer without a check.
    return current_source.exchange(source != nullptr ? source : &system_unix_seconds, std::memory_order_acq_rel);
}

}  // namespace zvbttool::platform
