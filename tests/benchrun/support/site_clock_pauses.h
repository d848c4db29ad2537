#pragma once
// For as long as it lives, a pause of a thread bound to a site's fixture
// moves that fixture's clock by the pause (sim/fixture: what the DUT's
// receiver counts of the golden unit over that time), and no other site's;
// every pause then goes on to the sleep function installed before (a
// recorder, so nothing waits in real time). One at a time.

#include <cstdint>

#include "sim/fixture/site_fixture.h"
#include "zvbttool/platform/sleep.h"

namespace zv_test {

class site_clock_pauses {
public:
    site_clock_pauses() : before(zvbttool::platform::set_sleep_function(&pause)) { chained() = before; }
    ~site_clock_pauses() { zvbttool::platform::set_sleep_function(before); }
    site_clock_pauses(const site_clock_pauses&) = delete;
    site_clock_pauses& operator=(const site_clock_pauses&) = delete;

    // The calling thread's pauses move this fixture's clock from now on (null: none).
    static void bind_this_thread(zvsim::fixture::site_fixture* site) { bound() = site; }

private:
    static zvsim::fixture::site_fixture*& bound()
    {
        thread_local zvsim::fixture::site_fixture* site = nullptr;
        return site;
    }
    static zvbttool::platform::sleep_function& chained()
    {
        static zvbttool::platform::sleep_function previous = nullptr;
        return previous;
    }
    static void pause(std::uint32_t ms)
    {
        if (bound() != nullptr)
            bound()->advance_clock(ms);
        if (chained() != nullptr)
            chained()(ms);
        else
            zvbttool::platform::system_sleep(ms);
    }

    zvbttool::platform::sleep_function before;
};

}  // namespace zv_test
