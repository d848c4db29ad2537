/*
 * Supplies a millisecond tick and a local date through two replaceable function pointers. Readers
 * load a pointer and call it at once; the installers swap it atomically and put the system
 * function in place of null, so there is always something to call.
 */
#include "zvbttool/platform/clock.h"

#include <atomic>
#include <ctime>

namespace zvbttool::platform {

namespace {
std::atomic<tick_source> current_source{&system_tick};
std::atomic<date_source> current_date_source{&system_local_date};
}

std::uint32_t system_tick() noexcept
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The 64-bit sum is cut only at the end: 5 s and 250000000 ns give 5250. The result wraps to 0
    // after 4294967295, about 49.7 days.
    const auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

std::uint32_t time_get_time() noexcept { return current_source.load(std::memory_order_acquire)(); }

tick_source set_tick_source(tick_source source) noexcept
{
    return current_source.exchange(source != nullptr ? source : &system_tick, std::memory_order_acq_rel);
}

local_date_type system_local_date() noexcept
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::time_t seconds = now.tv_sec;
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr)
        return {};
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
            local.tm_min,         local.tm_sec,    static_cast<int>(now.tv_nsec / 1000000)};
}

local_date_type local_date() noexcept { return current_date_source.load(std::memory_order_acquire)(); }

date_source set_date_source(date_source source) noexcept
{
    return current_date_source.exchange(source != nullptr ? source : &system_local_date, std::memory_order_acq_rel);
}

}  // namespace zvbttool::platform
