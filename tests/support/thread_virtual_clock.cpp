#include "support/thread_virtual_clock.h"

#include <atomic>

namespace zv_test {

namespace {

std::atomic<std::uint32_t> start{1000};
std::atomic<std::uint64_t> generation{0};

// Each thread's clock, restarted when a new clock object is made.
struct thread_clock {
    std::uint64_t made_in = ~0ull;
    std::uint64_t slept = 0;

    thread_clock& current()
    {
        const std::uint64_t now = generation.load(std::memory_order_acquire);
        if (made_in != now) {
            made_in = now;
            slept = 0;
        }
        return *this;
    }
};

thread_local thread_clock clock_of_thread;

void virtual_sleep(std::uint32_t milliseconds) { clock_of_thread.current().slept += milliseconds; }

std::uint32_t virtual_tick()
{
    return static_cast<std::uint32_t>(start.load(std::memory_order_relaxed) + clock_of_thread.current().slept);
}

}  // namespace

thread_virtual_clock::thread_virtual_clock(std::uint32_t start_tick, ticks kind)
{
    start.store(start_tick, std::memory_order_relaxed);
    generation.fetch_add(1, std::memory_order_acq_rel);
    previous_sleep = zvbttool::platform::set_sleep_function(&virtual_sleep);
    tick_replaced = kind == ticks::virtual_ticks;
    if (tick_replaced)
        previous_tick = zvbttool::platform::set_tick_source(&virtual_tick);
}

thread_virtual_clock::~thread_virtual_clock()
{
    zvbttool::platform::set_sleep_function(previous_sleep);
    if (tick_replaced)
        zvbttool::platform::set_tick_source(previous_tick);
}

std::uint64_t thread_virtual_clock::slept_ms() { return clock_of_thread.current().slept; }

}  // namespace zv_test
