#pragma once
// Helpers of the flash-port tests: a port clock that the thread's message pump
// drives, and catching the library exception of an operation.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/eventually.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/platform/message_pump.h"
#include "zvbttool/util/exception.h"
#include "zvbttool/base/strings.h"

namespace flashport_test {

// The tick stands still except when a wait slice pumps the thread's messages:
// each pump moves it by `step` ms. A deadline of d ms thus passes after
// d / step + 1 slices, whatever the machine's speed. It starts just below
// the 32-bit wrap, which the port clock must step over.
class pumped_clock {
public:
    explicit pumped_clock(std::uint32_t step_ms = 1000)
        : previous_(zvbttool::platform::set_tick_source(&tick)),
          pump_([this] {
              now_ += step_;
              ++pumps_;
              if (on_pump)
                  on_pump();
              return quit ? zvbttool::platform::pump_result::pump_result_quit
                          : zvbttool::platform::pump_result::pump_result_idle;
          }),
          step_(step_ms)
    {
    }
    ~pumped_clock() { zvbttool::platform::set_tick_source(previous_); }

    void set_step(std::uint32_t ms) { step_ = ms; }
    static void advance(std::uint32_t ms) { now_ += ms; }
    int pumps() const { return pumps_; }
    void reset_pumps() { pumps_ = 0; }

    // Runs on every pump, after the clock moved.
    std::function<void()> on_pump;
    // The pump reports a quit request.
    bool quit = false;

private:
    static std::uint32_t tick() { return now_.load(); }
    static inline std::atomic<std::uint32_t> now_{0xFFFFF000u};

    zvbttool::platform::tick_source previous_;
    zvbttool::platform::scoped_message_pump pump_;
    std::uint32_t step_;
    int pumps_ = 0;
};

template <class F>
zvbttool::exception raised(F&& f)
{
    try {
        f();
    } catch (const zvbttool::exception& e) {
        return e;
    }
    ADD_FAILURE() << "no exception";
    return zvbttool::exception{};
}

inline std::string text_of(const zvbttool::exception& e) { return zvbttool::to_multibyte(e.description); }

}  // namespace flashport_test
