// EEPROM throughput of the HCI link: 64 KB read and written through
// devbase_type against the virtual DUT on a pseudo-terminal paced at 921600
// baud (8N1: 92160 bytes/s each way, one direction at a time as the exchange
// goes).
//
// Figures per direction:
// - payload rate and its share of the line rate (baud / 10 bytes per second);
// - the protocol's ceiling: payload bytes of one exchange over all bytes on
//   the wire for it, both directions (128 of 145 for a read);
// - the payload rate as a share of that ceiling (goal: at least 90%);
// - the mean command round trip against the pacing's own minimum (the
//   exchange's bytes at the line rate) and the time each command adds;
// - beside them, the simulator pacer's lateness (median and 90th percentile
//   of bytes put out after their due time) and the processor time of the
//   simulated line as a share of one core.
// Each runs with the link on one processor (one_core_per_link:1) and with its
// threads left to the scheduler (one_core_per_link:0); see link_placement.h.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "bench/eeprom_rig.h"
#include "bench/line_figures.h"
#include "bench/link_placement.h"

namespace {

using namespace zvbench;

// Mean seconds of one run of op (true when it succeeded) over the benchmark's iterations.
template <class Op>
double mean_seconds(benchmark::State& state, Op op, const char* failure)
{
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = op();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
        if (!ok)
            state.SkipWithError(failure);
    }
    return total / runs;
}

// Mean seconds of one 64 KB read.
double timed_reads(benchmark::State& state, eeprom_rig& rig)
{
    zvbttool::byte_vector out;
    return mean_seconds(state, [&] { return rig.read_all(out); }, "readEEPROM failed");
}

void report(benchmark::State& state, eeprom_rig& rig, const char* what, double seconds, double cpu_before,
            std::uint32_t command_bytes, std::uint32_t reply_bytes)
{
    const double payload_rate = eeprom_size / seconds;
    const double minimum_round_trip_us = 1e6 * (command_bytes + reply_bytes) / line_bytes_per_second;
    const double round_trip_us = 1e6 * seconds / exchanges;
    const double share = share_of_ceiling(payload_rate, command_bytes, reply_bytes);
    const double line_cpu = (rig.dut->pty()->cpu_seconds() - cpu_before) / (seconds * state.iterations());
    const auto late = rig.dut->pty()->lateness();
    state.counters["payload_B/s"] = payload_rate;
    state.counters["share_of_line_%"] = 100.0 * payload_rate / line_bytes_per_second;
    state.counters["ceiling_%"] = 100.0 * ceiling(command_bytes, reply_bytes);
    state.counters["share_of_ceiling_%"] = 100.0 * share;
    state.counters["round_trip_us"] = round_trip_us;
    state.counters["min_round_trip_us"] = minimum_round_trip_us;
    state.counters["added_per_cmd_us"] = round_trip_us - minimum_round_trip_us;
    state.counters["line_cpu_%"] = 100.0 * line_cpu;
    add_lateness(state, late);
    std::printf("EEPROM %s 64 KB at %u baud, %s: %.1f%% of the protocol ceiling, %.0f us added per command; "
                "simulated line %.1f%% of a core; %s\n",
                what, baud, placement_text(state.range(0)), 100.0 * share, round_trip_us - minimum_round_trip_us,
                100.0 * line_cpu, lateness_text(late).c_str());
}

void eeprom_read_64k(benchmark::State& state)
{
    const link_placement place(0, state.range(0) == one_core_per_link);
    eeprom_rig rig(line_bytes_per_second);
    const double cpu = rig.dut->pty()->cpu_seconds();
    const double seconds = timed_reads(state, rig);
    report(state, rig, "read", seconds, cpu, read_command_bytes, read_reply_bytes);
}

void eeprom_write_64k(benchmark::State& state)
{
    const link_placement place(0, state.range(0) == one_core_per_link);
    eeprom_rig rig(line_bytes_per_second);
    zvbttool::byte_vector data(eeprom_size);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 31 + 7);
    const double cpu = rig.dut->pty()->cpu_seconds();
    const double seconds = mean_seconds(
        state, [&] { return rig.host->writeEEPROMVec(0x0000, data, 1000) == 0; }, "writeEEPROM failed");
    report(state, rig, "write", seconds, cpu, write_command_bytes, write_reply_bytes);
}

// The same read on an unpaced line: the round trip of the host, the simulator
// and the pseudo-terminal alone, which the paced figures cannot go below.
void eeprom_read_64k_unpaced(benchmark::State& state)
{
    eeprom_rig rig(0);
    const double us = 1e6 * timed_reads(state, rig) / exchanges;
    state.counters["round_trip_us"] = us;
    std::printf("EEPROM read unpaced: %.0f us per command round trip (host, simulator and pseudo-terminal)\n", us);
}

BENCHMARK(eeprom_read_64k)->Apply(each_placement)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(eeprom_write_64k)->Apply(each_placement)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(eeprom_read_64k_unpaced)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
