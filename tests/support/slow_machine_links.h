#pragma once
// Lengthens every time-out of every HCI link tenfold for as long as the
// object lives (devbase_type::set_time_limit_factor) and restores the factor
// before it. A simulator's thread held off the processor on a busy machine,
// or under a sanitizer, for longer than a register read's 500 ms then answers
// late instead of closing the link as after a lost reply; ten times covers a
// machine at load 20. For tests whose failure paths come from the
// simulators' faults (a refused status, a vanished line, an unknown command),
// never from a reply that does not come: that one waits ten times as long.
// One at a time.

#include "zvbttool/transport/devbase.h"

namespace zv_test {

class slow_machine_links {
public:
    slow_machine_links()
        : previous_factor(zvbttool::zvbtdev::devbase_type::set_time_limit_factor(slow_machine_factor))
    {
    }
    ~slow_machine_links() { zvbttool::zvbtdev::devbase_type::set_time_limit_factor(previous_factor); }
    slow_machine_links(const slow_machine_links&) = delete;
    slow_machine_links& operator=(const slow_machine_links&) = delete;

private:
    static constexpr unsigned slow_machine_factor = 10;

    unsigned previous_factor;
};

}  // namespace zv_test
