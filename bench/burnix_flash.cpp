// The flash job's flash step on a 256 KB image against the simulated boot
// loader on a pseudo-terminal paced at 460800 baud (8N1: 46080 bytes a second
// each way), the highest rate the flash programmer offers. Reports the write
// (erase, bank selects, bursts) as a share of the line rate (goal: at least
// 90%) and the rate of the full read-back verify in 240-byte requests (the
// median of three verifies), with its turnaround: the verify's time less the
// line time of every byte it puts on the line either way (requests, replies
// and both acknowledgements, in turn), per exchange, and the serial reads,
// empty reads (nothing there yet) and polls of the verifies per exchange.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "burnix/tester.h"
#include "sim/bootloader/bootloader_uart.h"
#include "zvbttool/transport/flashport.h"
#include "zvbttool/transport/flashport_frame.h"
#include "zvbttool/platform/serial_port.h"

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

namespace wire = zvbttool::zvbtdev::flashport_wire;

// The bytes a full verify puts on the line, both ways, and its exchanges:
// per bank the select and its echo, per block the read request and its
// reply; each frame answered with "<3".
struct verify_line {
    std::size_t bytes = 0;
    std::size_t exchanges = 0;
};
verify_line verify_line_bytes(const zvbttool::flash_config& config, std::uint32_t block)
{
    verify_line line;
    const auto exchange = [&line](const zvbttool::byte_vector& request, const zvbttool::byte_vector& reply) {
        line.bytes += wire::encode_frame(request).size() + 2 + wire::encode_frame(reply).size() + 2;
        ++line.exchanges;
    };
    for (std::size_t b = 0; b < config.flash_banks.size(); ++b) {
        const zvbttool::byte_vector select{wire::command_select_bank, static_cast<std::uint8_t>(b)};
        exchange(select, select);
        const auto& bank = config.flash_banks[b];
        for (std::size_t offset = 0; offset < bank.size(); offset += block) {
            const std::size_t n = std::min<std::size_t>(block, bank.size() - offset);
            const zvbttool::byte_vector request{wire::command_read_flash, static_cast<std::uint8_t>(offset >> 8),
                                                static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(n)};
            zvbttool::byte_vector reply(request.begin(), request.begin() + 3);
            reply.insert(reply.end(), bank.begin() + static_cast<std::ptrdiff_t>(offset),
                         bank.begin() + static_cast<std::ptrdiff_t>(offset + n));
            exchange(request, reply);
        }
    }
    return line;
}

std::string load_average()
{
    std::ifstream file("/proc/loadavg");
    std::string line;
    std::getline(file, line);
    return line;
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
    std::vector<double> verify_seconds;
    zvbttool::platform::serial_thread_counts verify_counts{};
    std::printf("load before: %s\n", load_average().c_str());
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::string written = zvbttool::tester::write_flash_banks(config.flash_banks, *job, port);
        const auto middle = std::chrono::steady_clock::now();
        if (!written.empty()) {
            state.SkipWithError(written.c_str());
            return;
        }
        for (int n = 0; n < 3; ++n) {
            const auto from = std::chrono::steady_clock::now();
            const auto counts_before = zvbttool::platform::serial_counts_of_this_thread();
            const std::string verified = zvbttool::tester::verify_flash(config.flash_banks, *job, port);
            const auto counts_after = zvbttool::platform::serial_counts_of_this_thread();
            verify_counts.reads += counts_after.reads - counts_before.reads;
            verify_counts.empty_reads += counts_after.empty_reads - counts_before.empty_reads;
            verify_counts.polls += counts_after.polls - counts_before.polls;
            verify_counts.write_calls += counts_after.write_calls - counts_before.write_calls;
            if (!verified.empty()) {
                state.SkipWithError(verified.c_str());
                return;
            }
            verify_seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count());
        }
        const auto end = std::chrono::steady_clock::now();
        const std::chrono::duration<double> write_time = middle - start;
        state.SetIterationTime((end - start).count() / 1e9);
        best_write = std::max(best_write, image_size / write_time.count() / line_bytes_per_second);
    }
    std::sort(verify_seconds.begin(), verify_seconds.end());
    const double verify = verify_seconds[verify_seconds.size() / 2];
    const verify_line line = verify_line_bytes(config, port.block_size());
    const double line_seconds = static_cast<double>(line.bytes) / line_bytes_per_second;
    const double turnaround_ms = (verify - line_seconds) * 1000.0 / static_cast<double>(line.exchanges);
    state.counters["write_line_share_pct"] = best_write * 100;
    state.counters["verify_bytes_per_s"] = image_size / verify;
    std::printf("256 KB at %u baud: write %.1f%% of the line rate; full verify %.0f bytes/s (%.1f%% of the line "
                "rate; median of 3, %.3f to %.3f s), %zu exchanges of %.0f line bytes on average: turnaround "
                "%.3f ms per exchange (%.1f byte times)\n",
                baud, best_write * 100, image_size / verify, image_size / verify / line_bytes_per_second * 100,
                verify_seconds.front(), verify_seconds.back(), line.exchanges,
                static_cast<double>(line.bytes) / static_cast<double>(line.exchanges), turnaround_ms,
                turnaround_ms * line_bytes_per_second / 1000.0);
    const double verifies_exchanges = static_cast<double>(verify_seconds.size() * line.exchanges);
    std::printf("verify per exchange: %.2f reads, %.3f empty reads, %.2f polls, %.2f writes\n",
                static_cast<double>(verify_counts.reads) / verifies_exchanges,
                static_cast<double>(verify_counts.empty_reads) / verifies_exchanges,
                static_cast<double>(verify_counts.polls) / verifies_exchanges,
                static_cast<double>(verify_counts.write_calls) / verifies_exchanges);
    std::printf("load after: %s\n", load_average().c_str());
}

BENCHMARK(flash_write_and_verify_256k)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
