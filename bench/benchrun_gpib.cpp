// The GPIB link's LAN form against the simulated MT8852 on 127.0.0.1:
//   - "*ESR?" round trips (write and read_line) beside a bare TCP exchange of
//     the same lines with an echo server (the floor the link cannot beat);
//   - write_verified commands (a command and its status query);
//   - one enable_script_tests that configures 20 tests.
// Each runs with the client and the simulator's thread on one processor and
// with the threads free (bench/link_placement.h). Goal: a round trip within
// 1.2x the floor.

#include <string>

#include <benchmark/benchmark.h>

#include "bench/gpib_floor.h"
#include "bench/link_placement.h"
#include "benchrun/instruments/can885x/can885x.h"
#include "sim/rfinst/instrument_core.h"
#include "sim/rfinst/mt885x_model.h"
#include "sim/rfinst/tcp_server.h"
#include "zvbttool/platform/settings_store.h"
#include "zvbttool/platform/sleep.h"

namespace {

namespace gp = zvbttool::platform;
using namespace zvbttool::zvbtdev;

// The simulated instrument with the driver opened on it.
struct instrument_rig : zvbench::instrument_rig<zvsim::rfinst::mt885x_model, Can885x> {
    instrument_rig() : zvbench::instrument_rig<zvsim::rfinst::mt885x_model, Can885x>(make_can885x()) {}
};

void BM_esr_round_trip(benchmark::State& state)
{
    const zvbench::link_placement place(0, state.range(0) == zvbench::one_core_per_link);
    instrument_rig rig;
    gpib_link& link = rig.driver->gpib();
    for (auto _ : state) {
        if (!link.write(gpib_link::command_timeout_ms, "*ESR?") || link.read_line() != "0") {
            state.SkipWithError("no ESR reply");
            break;
        }
    }
    zvbench::label_placement(state);
}
BENCHMARK(BM_esr_round_trip)->Apply(zvbench::each_placement)->UseRealTime();

void BM_write_verified(benchmark::State& state)
{
    const zvbench::link_placement place(0, state.range(0) == zvbench::one_core_per_link);
    instrument_rig rig;
    gpib_link& link = rig.driver->gpib();
    for (auto _ : state) {
        if (!link.write_verified(gpib_link::command_timeout_ms, "TXPWR 3,-40.0")) {
            state.SkipWithError("command refused");
            break;
        }
    }
    zvbench::label_placement(state);
}
BENCHMARK(BM_write_verified)->Apply(zvbench::each_placement)->UseRealTime();

// Every test with a writer, switched on with a frequency selection.
script_test_config twenty_tests()
{
    script_test_config tests;
    for (unsigned bit = 0x1; bit <= 0x100000; bit <<= 1) {
        if (bit == Can885x::test_epc) {
            continue;
        }
        tests[bit] = {{Can885x::CFG_ENABLE, "ON"}, {Can885x::CFG_LFREQSEL, "on"}, {Can885x::CFG_NUMPKTS, "100"}};
    }
    tests[Can885x::test_cd][Can885x::CFG_ONESLOT] = "true";
    tests[Can885x::test_lepri] = {{Can885x::CFG_ENABLE, "ON"}, {Can885x::CFG_NUMPKTS, "100"}};
    for (unsigned bit : {0x200u, 0x400u, 0x1000u, 0x2000u, 0x4000u}) {
        tests[bit].erase(Can885x::CFG_NUMPKTS);
    }
    return tests;
}

void BM_enable_script_tests(benchmark::State& state)
{
    const zvbench::link_placement place(0, state.range(0) == zvbench::one_core_per_link);
    instrument_rig rig;
    const script_test_config tests = twenty_tests();
    std::size_t commands = 0;
    for (auto _ : state) {
        rig.core.clear_log();
        std::string error;
        if (!rig.driver->enable_script_tests(error, 3, tests, 1.0)) {
            state.SkipWithError(error.c_str());
            break;
        }
        commands = rig.core.command_count();
    }
    state.counters["commands"] = static_cast<double>(commands);
    state.SetLabel(zvbench::placement_text(state.range(0)));
}
BENCHMARK(BM_enable_script_tests)->Apply(zvbench::each_placement)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
