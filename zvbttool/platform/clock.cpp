#include "zvbttool/platform/clock.h"

#include <atomic>
#include <ctime>

namespace zvbttool::platform {

namespace {
std::atomic<tick_source> current_source{&system_tick};
}

std::uint32_t system_tick() noexcept
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

std::uint32_t time_get_time() noexcept { return current_source.load(std::memory_order_acquire)(); }

tick_source set_tick_source(tick_source source) noexcept
{
    return current_source.exchange(source != nullptr ? source : &system_tick, std::memory_order_acq_rel);
}

}  // namespace zvbttool::platform
