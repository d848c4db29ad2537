#pragma once
// What a run of both sites on the station rig (site_rig.h) needs around it,
// for as long as the object lives: pauses recorded instead of waited out,
// ticks from 1000 at real time, the HCI links' time-outs ten times longer,
// the trace lines captured, and a tone player that plays nothing. One at a time.
//
// The ticks run at real time because every time-out of the station's DUT,
// board and instrument links is counted on them: on a faster tick a 500 ms
// register read lasts 100 ms of real time, which the simulators' threads
// miss on a loaded machine, and the link closes as after a lost reply. The
// HCI links (the DUTs' and the golden units') stand for a slow machine
// (slow_machine_links.h).

#include <cstdint>
#include <iostream>

#include "support/sleep_recorder.h"
#include "support/slow_machine_links.h"
#include "support/trace_capture.h"
#include "support/vdut_link.h"
#include "zvbttool/platform/tone.h"

namespace zv_test {

class rig_run_scope {
public:
    rig_run_scope()
        : previous_tone(zvbttool::platform::set_tone_player([](std::uint32_t, std::uint32_t) { return 0; }))
    {
        ticks.run_scaled(1000, 1);
    }
    ~rig_run_scope() { zvbttool::platform::set_tone_player(previous_tone); }
    rig_run_scope(const rig_run_scope&) = delete;
    rig_run_scope& operator=(const rig_run_scope&) = delete;

    // Prints the captured trace lines when the test failed.
    void show_traces_if(bool failed) const
    {
        if (!failed)
            return;
        for (const auto& line : traces.lines())
            std::cout << line << "\n";
    }

    sleep_recorder pauses;
    trace_capture traces;
    tick_control ticks;

private:
    slow_machine_links links;
    zvbttool::platform::tone_player previous_tone;
};

}  // namespace zv_test
