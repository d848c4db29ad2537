#include "zvbttool/util/clock.h"

#include <boost/thread/mutex.hpp>
#include <boost/thread/lock_guard.hpp>

#include "zvbttool/platform/clock.h"

namespace zvbttool {

namespace {

struct process_clock {
    boost::mutex lock;
    std::uint64_t count = 1;
    std::uint32_t last_tick = 0;
    bool started = false;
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
    if (!c.started) {
        c.started = true;
        c.last_tick = platform::time_get_time();
    }
    const std::uint32_t now = platform::time_get_time();
    c.count += static_cast<std::uint32_t>(now - c.last_tick);
    c.last_tick = now;
    return c.count;
}

}  // namespace zvbttool
