/*
 * Keeps a thread-local count of slept milliseconds, from which the tick is computed as start plus
 * sleep plus stalled real time. The sleep and tick functions installed by the constructor both
 * reach that count through current(), which resets it when the generation has moved on. Thus a new
 * clock object restarts every thread's clock without touching other threads' storage.
 */
#include "support/thread_virtual_clock.h"

#include <atomic>
#include <chrono>

namespace zv_test {

namespace {

std::atomic<std::uint32_t> start{1000};
std::atomic<std::uint64_t> generation{0};

std::atomic<std::int64_t> stall_grace_ms{thread_virtual_clock::default_stall_grace_ms};

// Each thread's clock, restarted when a new clock object is made.
struct thread_clock {
    // The generation counts up from 0, so this value matches none in practice and a thread's first
    // use resets its clock.
    std::uint64_t made_in = ~0ull;
    std::uint64_t slept = 0;
    std::uint64_t stalled = 0;   // ms the tick followed real time in earlier stalls
    bool paused = false;
    std::chrono::steady_clock::time_point last_pause{};

    thread_clock& current()
    {
        const std::uint64_t now = generation.load(std::memory_order_acquire);
        if (made_in != now) {
            made_in = now;
            slept = 0;
            stalled = 0;
            paused = false;
        }
        return *this;
    }

    // Real milliseconds past the grace since the last pause (0 before any pause).
    std::uint64_t current_stall() const
    {
        if (!paused)
            return 0;
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                 last_pause).count();
        const std::int64_t grace = stall_grace_ms.load(std::memory_order_relaxed);
        // With a grace of 20000 ms, 20500 ms since the last pause give a stall of 500 ms.
        return since <= grace ? 0 : static_cast<std::uint64_t>(since - grace);
    }
};

thread_local thread_clock clock_of_thread;

void virtual_sleep(std::uint32_t milliseconds)
{
    thread_clock& c = clock_of_thread.current();
    // The running stall must be added before last_pause moves, as that sets the running part back
    // to 0.
    c.stalled += c.current_stall();   // the tick never runs back
    c.slept += milliseconds;
    c.paused = true;
    c.last_pause = std::chrono::steady_clock::now();
}

std::uint32_t virtual_tick()
{
    const thread_clock& c = clock_of_thread.current();
    return static_cast<std::uint32_t>(start.load(std::memory_order_relaxed) + c.slept + c.stalled + c.current_stall());
}

}  // namespace

thread_virtual_clock::thread_virtual_clock(std::uint32_t start_tick, ticks kind, std::chrono::milliseconds stall_grace)
{
    stall_grace_ms.store(stall_grace.count(), std::memory_order_relaxed);
    start.store(start_tick, std::memory_order_relaxed);
    // Raised after the grace and start are stored, so a thread that sees the new generation also
    // sees those values.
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
