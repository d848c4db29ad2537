// Writes and verifies one 64 KB bank through zvdap_type against the virtual
// DUT's debug-access agent on a line paced at 921600 baud (8N1: 92160 bytes/s)
// and reports the write's payload rate as a share of the line rate (goal: at
// least 90%), with the simulator pacer's lateness and the processor time of
// the simulated line beside it.

#include <chrono>
#include <cstdio>
#include <memory>

#include <benchmark/benchmark.h>

#include "bench/line_figures.h"
#include "sim/vdut/dap_agent_dut.h"
#include "zvbttool/zvdap/bthci_transport.h"
#include "zvbttool/zvdap/zvdap_type.h"

namespace {

using namespace zvbttool::zvbtdev::zvbt_zvdap;

constexpr std::uint32_t baud = 921600;
constexpr double line_bytes_per_second = baud / 10.0;
constexpr std::uint16_t acl_length = 1021;
constexpr std::uint16_t acl_count = 8;

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void bm_write_verify_bank(benchmark::State& state)
{
    zvsim::vdut::dap_agent_dut rig(static_cast<std::uint32_t>(line_bytes_per_second), {}, acl_length, acl_count);
    const auto properties = properties_info::create();
    if (!properties->set("PORT", rig.port_name()) || !properties->set("BAUDRATE", baud)) {
        state.SkipWithError("the link properties were refused");
        return;
    }
    auto client = create_zvdap_kw6303_001(create_bthci_transport(properties));
    bank_list image(1, zvbttool::byte_vector(0x10000));
    for (std::size_t i = 0; i < image[0].size(); ++i)
        image[0][i] = static_cast<std::uint8_t>(i * 31 + (i >> 9));
    if (!client->set_memory_type(3, 0) || !client->lock_memory(3000)) {
        state.SkipWithError("lock_memory failed");
        return;
    }

    double write_seconds = 0;
    double verify_seconds = 0;
    double write_cpu = 0;
    zvsim::vdut::pty_link& line = *rig.dut().pty();
    line.reset_lateness();
    for (auto _ : state) {
        if (!client->erase(0, 0x10000, 10000)) {
            state.SkipWithError("erase failed");
            return;
        }
        line.reset_lateness();
        const double cpu_before = line.cpu_seconds();
        auto start = std::chrono::steady_clock::now();
        if (!client->write_block(image, 0, 0x10000, 10000)) {
            state.SkipWithError("write_block failed");
            return;
        }
        write_seconds += seconds_since(start);
        write_cpu += line.cpu_seconds() - cpu_before;
        start = std::chrono::steady_clock::now();
        if (!client->verify_crc_block(image, 0, 0x10000, 10000)) {
            state.SkipWithError("verify_crc_block failed");
            return;
        }
        verify_seconds += seconds_since(start);
    }
    const double runs = static_cast<double>(state.iterations());
    const double write_rate = 0x10000 * runs / write_seconds;
    state.counters["write_share_of_line"] = write_rate / line_bytes_per_second;
    state.counters["write_ms"] = write_seconds * 1000 / runs;
    state.counters["crc_verify_ms"] = verify_seconds * 1000 / runs;
    state.counters["acl_length"] = acl_length;
    state.counters["line_cpu_%"] = 100 * write_cpu / write_seconds;
    // The lateness of the last write (reset before each), replies only: the
    // host's packets are what the write's rate measures.
    const auto late = line.lateness();
    zvbench::add_lateness(state, late);
    std::printf("write 64 KB at %u baud, ACL data length %u (%u buffers, 2 credits): %.0f bytes/s = %.1f%% of the "
                "line rate; CRC verify %.0f ms; simulated line %.1f%% of a core; %s\n",
                baud, acl_length, acl_count, write_rate, 100 * write_rate / line_bytes_per_second,
                verify_seconds * 1000 / runs, 100 * write_cpu / write_seconds, zvbench::lateness_text(late).c_str());
}

BENCHMARK(bm_write_verify_bank)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
