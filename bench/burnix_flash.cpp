// The flash job's flash step on a 256 KB image against the simulated boot
// loader on a pseudo-terminal paced at 460800 baud (8N1: 46080 bytes a second
// each way), the highest rate the flash programmer offers. Reports the write
// (erase, bank selects, bursts) as a share of the line rate (goal: at least
// 90%) and the rate of the full read-back verify in 240-byte requests.

#include <chrono>
#include <cstdio>

#include <benchmark/benchmark.h>

#include "burnix/tester.h"
#include "sim/bootloader/bootloader_uart.h"
#include "zvbttool/transport/flashport.h"

namespace {

constexpr std::uint32_t baud = 460800;
constexpr std::uint32_t line_bytes_per_second = baud / 10;
constexpr std::size_t banks = 4;
constexpr std::size_t image_size = banks * 0x10000;

zvbttool::flash_config bench_config(const std::string& port)
{
    zvbttool::flash_config config;
    config.settings[zvbttool::key_port(0)] = port;
    config.settings[zvbttool::key_baudrate(0)] = "460800:240";
    config.settings[zvbttool::key_write_mode] = "0";
    config.settings[zvbttool::key_flash_verify] = "1";
    config.flash_banks.resize(banks);
    for (std::size_t b = 0; b < banks; ++b) {
        config.flash_banks[b].resize(0x10000);
        for (std::size_t i = 0; i < 0x10000; ++i)
            config.flash_banks[b][i] = static_cast<std::uint8_t>(i * 31 + (i >> 8) + b);
    }
    return config;
}

void flash_write_and_verify_256k(benchmark::State& state)
{
    zvsim::bootloader_uart sim({}, line_bytes_per_second);
    const zvbttool::flash_config config = bench_config(sim.path());
    zvbttool::handle<zvbttool::tester> job(new zvbttool::tester(0, config, {}));
    if (!job->open_device().empty()) {
        state.SkipWithError("the flash port did not open");
        return;
    }
    auto& port = *job->flash_port();
    double best_write = 0;
    double best_verify = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::string written = zvbttool::tester::write_flash_banks(config.flash_banks, *job, port);
        const auto middle = std::chrono::steady_clock::now();
        const std::string verified = zvbttool::tester::verify_flash(config.flash_banks, *job, port);
        const auto end = std::chrono::steady_clock::now();
        if (!written.empty() || !verified.empty()) {
            state.SkipWithError((written + verified).c_str());
            return;
        }
        const std::chrono::duration<double> write_time = middle - start;
        const std::chrono::duration<double> verify_time = end - middle;
        state.SetIterationTime((end - start).count() / 1e9);
        best_write = std::max(best_write, image_size / write_time.count() / line_bytes_per_second);
        best_verify = std::max(best_verify, image_size / verify_time.count());
    }
    state.counters["write_line_share_pct"] = best_write * 100;
    state.counters["verify_bytes_per_s"] = best_verify;
    std::printf("256 KB at %u baud: write %.1f%% of the line rate; full verify %.0f bytes/s (%.1f%% of the line rate)\n",
                baud, best_write * 100, best_verify, best_verify / line_bytes_per_second * 100);
}

BENCHMARK(flash_write_and_verify_256k)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
