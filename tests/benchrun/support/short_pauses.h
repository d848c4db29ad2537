#pragma once
// Cuts every pause to at most a few milliseconds of real time for as long as
// the object lives: settle and power waits pass at once, yet a simulator's
// line thread still gets to the bytes a real pause leaves it time for (a
// chip switching into its boot loader before the host reopens the port,
// whose opening discards what the line has not read yet). One at a time.

#include <algorithm>
#include <cstdint>

#include "zvbttool/platform/sleep.h"

namespace zv_test {

class short_pauses {
public:
    short_pauses() : previous(zvbttool::platform::set_sleep_function(&cut)) {}
    ~short_pauses() { zvbttool::platform::set_sleep_function(previous); }
    short_pauses(const short_pauses&) = delete;
    short_pauses& operator=(const short_pauses&) = delete;

private:
    static constexpr std::uint32_t longest_ms = 20;
    static void cut(std::uint32_t ms) { zvbttool::platform::system_sleep(std::min(ms, longest_ms)); }
    zvbttool::platform::sleep_function previous;
};

}  // namespace zv_test
