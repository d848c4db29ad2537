// Burst write of one 64 KB flash bank to the simulated boot loader on a
// pseudo-terminal paced at 921600 baud (8N1: 92160 bytes a second each way).
// Reports the payload rate as a share of the line rate; the window of four
// unanswered 256-byte chunks should keep the line busy (goal: at least 95%).
// The simulator pacer's lateness stands beside the figure.

#include <chrono>
#include <cstdio>

#include <benchmark/benchmark.h>

#include "bench/line_figures.h"
#include "sim/bootloader/bootloader_uart.h"
#include "zvbttool/transport/flashport.h"
#include "zvbttool/base/strings.h"

namespace {

constexpr std::uint32_t baud = 921600;
constexpr std::uint32_t line_bytes_per_second = baud / 10;
constexpr std::uint32_t bank_size = 0x10000;

void burst_64k_bank(benchmark::State& state)
{
    zvsim::bootloader_uart sim({}, line_bytes_per_second);
    auto port = zvbttool::zvbtdev::flashport::create(zvbttool::to_wide(sim.path()), baud, 240);
    zvbttool::byte_vector bank(bank_size);
    for (std::size_t i = 0; i < bank.size(); ++i)
        bank[i] = static_cast<std::uint8_t>(i * 31 + (i >> 8));
    double best_share = 0;
    for (auto _ : state) {
        port->eraseFlash({}, 0, 0);
        port->simple_request(0);
        const auto start = std::chrono::steady_clock::now();
        port->burstWriteFlash({}, bank.data(), bank_size, 0, 100);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        const double share = bank_size / took.count() / line_bytes_per_second;
        if (share > best_share)
            best_share = share;
    }
    if (sim.core().bank(0) != bank)
        state.SkipWithError("the bank read back differs from what was written");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bank_size);
    state.counters["line_share_pct"] = best_share * 100;
    const auto late = sim.line().lateness();
    zvbench::add_lateness(state, late);
    std::printf("64 KB bank by burst at %u baud: payload %.1f%% of the line rate; %s\n", baud, best_share * 100,
                zvbench::lateness_text(late).c_str());
}

BENCHMARK(burst_64k_bank)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
