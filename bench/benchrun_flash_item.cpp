// The flash image item (20) writing one 64 KB bank to the simulated boot
// loader on a pseudo-terminal paced at 115200 baud (8N1: 11520 bytes a
// second each way), the rate the station opens its flash port at. Reports
// the burst's payload rate as a share of the line rate (goal: at least 95%,
// as the flash port's own burst goal: the item adds no waits of its own to
// the burst), and the wall time of two sites at once against one (goal:
// at most 1.05x). The simulator pacer's lateness stands beside the figures.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench/line_figures.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/tester.h"
#include "benchrun/registry/tester_registry.h"
#include "sim/bootloader/bootloader_uart.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/dut/dutbase.h"

namespace br = zvbttool::benchrun;
using clock_type = std::chrono::steady_clock;

namespace {

constexpr std::uint32_t baud = 115200;
constexpr std::uint32_t line_bytes_per_second = baud / 10;
constexpr std::uint32_t bank_size = 0x10000;
constexpr std::uint32_t device_key = 0x00010001;   // a flash chip without extra boot wait
constexpr const char* params = "PATH bench.hex VFYONLY 0 VERIFY 0 DELAY 0";

zvsim::bootloader_config one_bank()
{
    zvsim::bootloader_config c;
    c.bank_count = 1;
    return c;
}

// One site: its boot loader, DUT and tester, and when the burst ran.
struct site_rig {
    explicit site_rig(int site) : sim(one_bank(), line_bytes_per_second)
    {
        zvbttool::dc_set_string(site == 2 ? br::STRI_DUT2_COM_PORT : br::STRI_DUT1_COM_PORT, sim.path());
        auto dut = zvbttool::zvbtdev::dutbase_type::create(zvbttool::to_wide(sim.path()), baud, device_key);
        br::site_run_config config;
        auto* self = this;
        config.progress = [self](std::int32_t position) {
            const auto now = clock_type::now();
            // From the end of the erase (666) to the last 1000 before the
            // verify starts over at 0: the bank's select and burst, acknowledged.
            if (position == 666 && !self->burst_started)
                self->burst_start = now, self->burst_started = true;
            else if (position == 1000 && self->burst_started && !self->burst_ended)
                self->burst_end = now;
            else if (position == 0 && self->burst_started)
                self->burst_ended = true;
        };
        owner = zvbttool::handle<br::tester>(new br::tester(site, config, dut, {}, {}));
        br::register_items(*owner);
        owner->settings.device_key = device_key;
    }

    bool run()
    {
        burst_started = burst_ended = false;
        return !owner->registry.at(20000)(20, params, {}).failed;
    }
    double burst_seconds() const { return std::chrono::duration<double>(burst_end - burst_start).count(); }

    zvsim::bootloader_uart sim;
    zvbttool::handle<br::tester> owner;
    clock_type::time_point burst_start, burst_end;
    bool burst_started = false, burst_ended = false;
};

void flash_item_one_bank(benchmark::State& state)
{
    zvbttool::byte_vector bank(bank_size);
    for (std::size_t i = 0; i < bank.size(); ++i)
        bank[i] = static_cast<std::uint8_t>(i * 31 + (i >> 8));
    zvbttool::dc_set_bytes_vector(br::FLASH_IMAGES, {bank});
    zvsim::bootloader_core reference(one_bank());
    reference.set_bank(0, bank);
    zvbttool::dc_set_size(br::FLASH_CRC, reference.checksum(1));

    site_rig first(1);
    site_rig second(2);
    double share = 0, one_site = 0, two_sites = 0;
    for (auto _ : state) {
        auto start = clock_type::now();
        if (!first.run()) {
            state.SkipWithError("site 1 failed the item");
            return;
        }
        one_site = std::chrono::duration<double>(clock_type::now() - start).count();
        share = bank_size / first.burst_seconds() / line_bytes_per_second;

        std::atomic<bool> ok_first{false}, ok_second{false};
        start = clock_type::now();
        std::thread a([&] { ok_first = first.run(); });
        std::thread b([&] { ok_second = second.run(); });
        a.join();
        b.join();
        two_sites = std::chrono::duration<double>(clock_type::now() - start).count();
        if (!ok_first || !ok_second) {
            state.SkipWithError("a site failed the item with two sites running");
            return;
        }
        state.SetIterationTime(one_site);
    }
    if (first.sim.core().bank(0) != bank || second.sim.core().bank(0) != bank)
        state.SkipWithError("a bank read back differs from what was written");
    state.counters["line_share_pct"] = share * 100;
    state.counters["two_site_ratio"] = two_sites / one_site;
    const auto late = first.sim.line().lateness();
    zvbench::add_lateness(state, late);
    std::printf("item 20, one 64 KB bank at %u baud: burst payload %.1f%% of the line rate; one site %.2f s, "
                "two sites %.2f s (%.3fx); %s\n",
                baud, share * 100, one_site, two_sites, two_sites / one_site, zvbench::lateness_text(late).c_str());
}

BENCHMARK(flash_item_one_bank)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
