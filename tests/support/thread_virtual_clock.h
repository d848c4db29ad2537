#pragma once
// Replaces the library's sleep and tick for as long as the object lives with a
// clock of each thread's own: a pause returns at once and moves the calling
// thread's tick on by its length, so a step that waits 200 ms sees 200 ms
// pass without waiting, and two site threads' pauses do not add up. Each
// thread's tick starts at the value given when the object was made. With real
// ticks only the pauses are virtual: a link's time-outs still run on the
// library's tick, so a device that stops answering ends its wait. With
// virtual ticks a thread that paused and then goes a stall grace of real
// time (20 s) without pausing again sees its tick follow real time from then
// on: a link's read from a device that stays silent polls the tick and never
// pauses, so without this its time-out would never come and the run would
// hang. The grace is far beyond any step's work between two pauses on a
// loaded machine. One clock at a time.

#include <chrono>
#include <cstdint>

#include "zvbttool/platform/clock.h"
#include "zvbttool/platform/sleep.h"

namespace zv_test {

class thread_virtual_clock {
public:
    enum class ticks { virtual_ticks, real_ticks };

    static constexpr std::int64_t default_stall_grace_ms = 20000;

    explicit thread_virtual_clock(std::uint32_t start_tick = 1000, ticks kind = ticks::virtual_ticks,
                                  std::chrono::milliseconds stall_grace = std::chrono::milliseconds(default_stall_grace_ms));
    ~thread_virtual_clock();
    thread_virtual_clock(const thread_virtual_clock&) = delete;
    thread_virtual_clock& operator=(const thread_virtual_clock&) = delete;

    // The milliseconds the calling thread has slept on this clock.
    static std::uint64_t slept_ms();

private:
    zvbttool::platform::sleep_function previous_sleep;
    zvbttool::platform::tick_source previous_tick;
    bool tick_replaced = false;
};

}  // namespace zv_test
