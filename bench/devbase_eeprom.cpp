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
//   exchange's bytes at the line rate) and the time each command adds.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "sim/vdut/vdut.h"
#include "zvbttool/transport/devbase.h"

namespace {

constexpr std::uint32_t baud = 921600;
constexpr std::uint32_t line_bytes_per_second = baud / 10;
constexpr std::uint32_t eeprom_size = 0x10000;
constexpr std::uint32_t chunk = 128;
constexpr std::uint32_t exchanges = eeprom_size / chunk;

// Bytes on the wire for one exchange of a full chunk (H4 indicators included).
// Read: 01 29 FC 03 a a n | 04 0E len 01 29 FC st a a n data.
constexpr std::uint32_t read_command_bytes = 1 + 3 + 3;
constexpr std::uint32_t read_reply_bytes = 1 + 2 + 3 + 4 + chunk;
// Write: 01 27 FC len a a n data | 04 0E 04 01 27 FC st.
constexpr std::uint32_t write_command_bytes = 1 + 3 + 3 + chunk;
constexpr std::uint32_t write_reply_bytes = 1 + 2 + 3 + 1;

struct bench_link {
    std::unique_ptr<zvsim::vdut::virtual_dut> dut;
    zvbttool::handle<zvbttool::zvbtdev::devbase_type> host;

    explicit bench_link(std::uint32_t bytes_per_second)
    {
        zvsim::vdut::pty_options options;
        options.bytes_per_second = bytes_per_second;
        dut = zvsim::vdut::virtual_dut::on_pty(options);
        host = new zvbttool::zvbtdev::devbase_type(dut->port_name(), baud);
        if (!host->open())
            throw std::runtime_error("cannot open the virtual DUT");
    }
};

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
double timed_reads(benchmark::State& state, bench_link& link)
{
    zvbttool::byte_vector out;
    return mean_seconds(
        state,
        [&] { return link.host->readEEPROM(0x0000, eeprom_size, out, 1000) == 0 && out.size() == eeprom_size; },
        "readEEPROM failed");
}

void report(benchmark::State& state, double seconds, std::uint32_t command_bytes, std::uint32_t reply_bytes)
{
    const double payload_rate = eeprom_size / seconds;
    const double ceiling = static_cast<double>(chunk) / (command_bytes + reply_bytes);
    const double minimum_round_trip_us = 1e6 * (command_bytes + reply_bytes) / line_bytes_per_second;
    const double round_trip_us = 1e6 * seconds / exchanges;
    state.counters["payload_B/s"] = payload_rate;
    state.counters["share_of_line_%"] = 100.0 * payload_rate / line_bytes_per_second;
    state.counters["ceiling_%"] = 100.0 * ceiling;
    state.counters["share_of_ceiling_%"] = 100.0 * payload_rate / (line_bytes_per_second * ceiling);
    state.counters["round_trip_us"] = round_trip_us;
    state.counters["min_round_trip_us"] = minimum_round_trip_us;
    state.counters["added_per_cmd_us"] = round_trip_us - minimum_round_trip_us;
}

void eeprom_read_64k(benchmark::State& state)
{
    bench_link link(line_bytes_per_second);
    report(state, timed_reads(state, link), read_command_bytes, read_reply_bytes);
}

void eeprom_write_64k(benchmark::State& state)
{
    bench_link link(line_bytes_per_second);
    zvbttool::byte_vector data(eeprom_size);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 31 + 7);
    const double seconds = mean_seconds(
        state, [&] { return link.host->writeEEPROMVec(0x0000, data, 1000) == 0; }, "writeEEPROM failed");
    report(state, seconds, write_command_bytes, write_reply_bytes);
}

// The same read on an unpaced line: the round trip of the host, the simulator
// and the pseudo-terminal alone, which the paced figures cannot go below.
void eeprom_read_64k_unpaced(benchmark::State& state)
{
    bench_link link(0);
    state.counters["round_trip_us"] = 1e6 * timed_reads(state, link) / exchanges;
}

BENCHMARK(eeprom_read_64k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(eeprom_write_64k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(eeprom_read_64k_unpaced)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
