/*
 * Widens the platform's 32-bit millisecond tick to 64 bits by adding up the differences between
 * reads; one counter behind a mutex serves the whole process.
 */
#include "zvbttool/util/clock.h"

#include <boost/thread/mutex.hpp>
#include <boost/thread/lock_guard.hpp>

#include "zvbttool/platform/clock.h"

namespace zvbttool {

std::uint64_t tick_counter::read() noexcept
{
    const std::uint32_t now = platform::time_get_time();
    if (!started) {
        started = true;
        count = 1;
        last_tick = now;
    }
    // Unsigned subtraction stays right across one wrap: from 0xFFFFFFF0 to 0x10 it gives 0x20.
    count += static_cast<std::uint32_t>(now - last_tick);
    last_tick = now;
    return count;
}

namespace {

struct process_clock {
    boost::mutex lock;
    tick_counter counter;
};

process_clock& the_clock()
{
    static process_clock clock;
    return clock;
}

}  // namespace

std::uint64_t tick_ms64()
{
    process_clock& c = the_clock();
    boost::lock_guard<boost::mutex> guard(c.lock);
    return c.counter.read();
}

}  // namespace zvbttool
