/*
 * Sends each sleep through one process-wide atomic pointer, which starts at the nanosleep version.
 */
#include "zvbttool/platform/sleep.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace zvbttool::platform {

namespace {
std::atomic<sleep_function> current_function{&system_sleep};
}

void system_sleep(std::uint32_t milliseconds)
{
    // 1500 ms gives 1 s and 500000000 ns, keeping tv_nsec under a full second.
    timespec remaining{static_cast<time_t>(milliseconds / 1000u), static_cast<long>(milliseconds % 1000u) * 1000000L};
    // The unslept time lands back in remaining, so a retry doesn't start over; other errors end
    // the wait early.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

void sleep_ms(std::uint32_t milliseconds) { current_function.load(std::memory_order_acquire)(milliseconds); }

sleep_function set_sleep_function(sleep_function function) noexcept
{
    // A sleep already under way finishes in the function it loaded.
    return current_function.exchange(function != nullptr ? function : &system_sleep, std::memory_order_acq_rel);
}

}  // namespace zvbttool::platform
