#pragma once
// A seconds clock that only sleeps move: installs a seconds source starting at
// 0x65000000 and a sleep function that advances it by the milliseconds asked,
// for the life of the object (the previous ones come back after). Block key
// renewal then runs without waiting.

#include <cstdint>

#include "zvbttool/platform/seconds_clock.h"
#include "zvbttool/platform/sleep.h"

namespace zv_test {

class fake_seconds_clock {
public:
    fake_seconds_clock()
        : previous_clock_(zvbttool::platform::set_seconds_source(&seconds)),
          previous_sleep_(zvbttool::platform::set_sleep_function(&sleep))
    {
        reset();
    }
    ~fake_seconds_clock()
    {
        zvbttool::platform::set_seconds_source(previous_clock_);
        zvbttool::platform::set_sleep_function(previous_sleep_);
    }
    fake_seconds_clock(const fake_seconds_clock&) = delete;
    fake_seconds_clock& operator=(const fake_seconds_clock&) = delete;

    // Back to the first second.
    static void reset() { elapsed_ms = 0; }

private:
    static std::int64_t seconds() { return 0x65000000 + elapsed_ms / 1000; }
    static void sleep(std::uint32_t ms) { elapsed_ms += ms; }

    inline static std::int64_t elapsed_ms = 0;
    zvbttool::platform::seconds_source previous_clock_;
    zvbttool::platform::sleep_function previous_sleep_;
};

}  // namespace zv_test
