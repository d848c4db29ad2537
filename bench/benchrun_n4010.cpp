// The N4010A driver over the GPIB link's LAN form against the simulated
// N4010A on 127.0.0.1:
//   - queries ("*ESR?" through agi_4010::query) beside the bare TCP floor;
//   - checked commands (the command and its "*ESR?");
//   - GetResult over every instance of a fifteen-type plan (22 instances);
//   - one config_test_plan of that plan.
// Each runs with the client and the simulator's thread on one processor and
// with the threads free (bench/link_placement.h). Goal: a query within 1.2x
// the floor; a checked command costs one more exchange.

#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/gpib_floor.h"
#include "bench/link_placement.h"
#include "benchrun/instruments/agi_4010/agi_4010.h"
#include "sim/rfinst/instrument_core.h"
#include "sim/rfinst/n4010_model.h"
#include "sim/rfinst/tcp_server.h"
#include "zvbttool/platform/sleep.h"

namespace {

namespace gp = zvbttool::platform;
using namespace zvbttool::zvbtdev;

// The simulated instrument with the driver opened on it.
struct instrument_rig : zvbench::instrument_rig<zvsim::rfinst::n4010_model, agi_4010> {
    instrument_rig() : zvbench::instrument_rig<zvsim::rfinst::n4010_model, agi_4010>(make_agi_4010()) {}
};

// Every sequence type: basic-rate types with packets and limits, EDR types
// with both rates (two instances each).
n4010_test_plan fifteen_types()
{
    n4010_test_plan plan;
    for (int type = SEQ_OPOWER; type < SEQ_END; ++type) {
        std::string text = "PARAM_PACK_NUM 100 PARAM_HOPPING OFF";
        if (type >= SEQ_RPOWER) {
            text += " PARAM_PACK_TYPE_2M EDR_2DH5 PARAM_PACK_TYPE_3M EDR_3DH5 LIMIT_BER_UPP 0.1 LIMIT_LOW 1 LIMIT_UPP 2";
        } else {
            text += " PARAM_PACK_TYPE DH5 LIMIT_AVGUP 10 LIMIT_LOW -20 LIMIT_UPP 20 LIMIT_BER_UPP 0.1";
        }
        plan[type] = text;
    }
    return plan;
}

void BM_n4010_query(benchmark::State& state)
{
    const zvbench::link_placement place(0, state.range(0) == zvbench::one_core_per_link);
    instrument_rig rig;
    for (auto _ : state) {
        if (rig.driver->query(gpib_link::command_timeout_ms, "*ESR?") != "0") {
            state.SkipWithError("no ESR reply");
            break;
        }
    }
    zvbench::label_placement(state);
}
BENCHMARK(BM_n4010_query)->Apply(zvbench::each_placement)->UseRealTime();

void BM_n4010_checked_command(benchmark::State& state)
{
    const zvbench::link_placement place(0, state.range(0) == zvbench::one_core_per_link);
    instrument_rig rig;
    for (auto _ : state) {
        if (!rig.driver->set_center_frequency(2441)) {
            state.SkipWithError("command refused");
            break;
        }
    }
    zvbench::label_placement(state);
}
BENCHMARK(BM_n4010_checked_command)->Apply(zvbench::each_placement)->UseRealTime();

void BM_get_result_every_instance(benchmark::State& state)
{
    const zvbench::link_placement place(0, state.range(0) == zvbench::one_core_per_link);
    instrument_rig rig;
    if (!rig.driver->config_test_plan(fifteen_types())) {
        state.SkipWithError("plan refused");
        return;
    }
    std::size_t queries = 0;
    for (auto _ : state) {
        rig.core.clear_log();
        for (int type = SEQ_OPOWER; type < SEQ_END; ++type) {
            for (int n = 1; n <= (type >= SEQ_RPOWER ? 2 : 1); ++n) {
                n4010_result_map results;
                if (!rig.driver->GetResult(results, type, n)) {
                    state.SkipWithError("no results");
                    return;
                }
            }
        }
        queries = rig.core.command_count();
    }
    state.counters["queries"] = static_cast<double>(queries);
    state.counters["per_query_us"] = benchmark::Counter(
        static_cast<double>(queries) * static_cast<double>(state.iterations()) / 1e6,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(zvbench::placement_text(state.range(0)));
}
BENCHMARK(BM_get_result_every_instance)
    ->Apply(zvbench::each_placement)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_config_test_plan(benchmark::State& state)
{
    const zvbench::link_placement place(0, state.range(0) == zvbench::one_core_per_link);
    instrument_rig rig;
    const n4010_test_plan plan = fifteen_types();
    std::size_t commands = 0;
    for (auto _ : state) {
        rig.core.clear_log();
        if (!rig.driver->config_test_plan(plan)) {
            state.SkipWithError("plan refused");
            break;
        }
        commands = rig.core.command_count();
    }
    state.counters["commands"] = static_cast<double>(commands);
    state.SetLabel(zvbench::placement_text(state.range(0)));
}
BENCHMARK(BM_config_test_plan)->Apply(zvbench::each_placement)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
