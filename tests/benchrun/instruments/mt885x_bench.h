#pragma once
// A simulated GPIB instrument (the model type) on 127.0.0.1 reached through the LAN form of the GPIB
// seam: a scratch settings store lists it as board 0, primary address 1; the
// seam's time-outs can be shortened (a divisor; tests that wait for a
// time-out use a large one, the rest keep T3s so a loaded machine passes), pauses are recorded
// instead of waited, and the tick can be stepped on every read.

#include <atomic>
#include <cstdint>
#include <memory>

#include <boost/thread/lock_guard.hpp>

#include "sim/rfinst/instrument_core.h"
#include "sim/rfinst/mt885x_model.h"
#include "sim/rfinst/n4010_model.h"
#include "sim/rfinst/tcp_server.h"
#include "support/scratch_settings_store.h"
#include "support/sleep_recorder.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/platform/gpib.h"
#include "zvbttool/platform/settings_store.h"

namespace zv_test {

// A tick that moves by `step` ms on every read (0: the system tick).
struct stepped_tick {
    static inline std::atomic<std::uint32_t> now{1000};
    static inline std::atomic<std::uint32_t> step{0};
    static std::uint32_t read()
    {
        const std::uint32_t s = step.load();
        if (s == 0) {
            return zvbttool::platform::system_tick();
        }
        return now.fetch_add(s) + s;
    }
};

template <class Model>
class gpib_sim_bench {
public:
    static constexpr int board = 0;
    static constexpr int primary = 1;

    explicit gpib_sim_bench(std::uint32_t timeout_divisor = 1)
        : core(model), server(core), previous_tick(zvbttool::platform::set_tick_source(&stepped_tick::read))
    {
        stepped_tick::step = 0;
        if (zvbttool::platform::settings_write_string("GPIB0", "1", server.address()) != 0) {
            throw std::runtime_error("cannot write the scratch settings store");
        }
        lan = zvbttool::platform::make_lan_gpib_library(
            [](int b, int p) {
                return zvbttool::platform::settings_read_string("GPIB" + std::to_string(b), std::to_string(p), "");
            },
            timeout_divisor);
        previous_library = zvbttool::platform::set_gpib_library(lan.get());
    }

    ~gpib_sim_bench()
    {
        zvbttool::platform::set_gpib_library(previous_library);
        zvbttool::platform::set_tick_source(previous_tick);
        stepped_tick::step = 0;
        server.stop();
    }

    // Programs the model while the server may be answering.
    template <class F>
    void program(F&& change)
    {
        boost::lock_guard<boost::mutex> hold(core.mutex());
        change(model);
    }

    scratch_settings_store store;   // first: the server's address goes into it
    sleep_recorder sleeps;
    Model model;
    zvsim::rfinst::instrument_core core;
    zvsim::rfinst::tcp_server server;

private:
    zvbttool::platform::tick_source previous_tick;
    std::unique_ptr<zvbttool::platform::gpib_library> lan;
    zvbttool::platform::gpib_library* previous_library = nullptr;
};

using mt885x_bench = gpib_sim_bench<zvsim::rfinst::mt885x_model>;
using n4010_bench = gpib_sim_bench<zvsim::rfinst::n4010_model>;

}  // namespace zv_test
