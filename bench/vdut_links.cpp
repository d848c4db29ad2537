// Many simulated slots at once: 64 KB EEPROM reads through devbase_type on 1
// and then on 8 virtual DUTs (pseudo-terminals paced at 921600 baud), each
// link driven by its own thread, all started together. Prints each run's
// per-link share of the protocol ceiling, the ratio of the 8-link share to
// the 1-link share (goal: at least 0.85), the pacer's lateness beside them,
// and the processor time the simulated lines used: per busy link and, before
// the runs, per idle link (goal for both: well under 5% of a core).
// It runs with each link on one processor, links spread round robin over the
// processors the process may use (one_core_per_link:1), and with the threads
// left to the scheduler (one_core_per_link:0); see link_placement.h.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "bench/eeprom_rig.h"
#include "bench/line_figures.h"
#include "bench/link_placement.h"

namespace {

using namespace zvbench;
using clock_type = std::chrono::steady_clock;

struct run_figures {
    double mean_share = 0;    // per-link share of the protocol ceiling, mean over the links
    double lowest_share = 0;
    double cpu_per_link = 0;  // share of a core per simulated line
    zvsim::lateness_figures worst_late;   // the link with the highest 90th percentile
};

// Each of `links` threads reads 64 KB `reads` times on its own link.
run_figures run_links(std::size_t links, int reads, bool pin)
{
    std::vector<std::unique_ptr<eeprom_rig>> rigs;
    for (std::size_t i = 0; i < links; ++i) {
        const link_placement place(i, pin);
        rigs.push_back(std::make_unique<eeprom_rig>(line_bytes_per_second));
    }
    std::vector<double> seconds(links, 0);
    std::vector<double> cpu_before(links, 0);
    for (std::size_t i = 0; i < links; ++i)
        cpu_before[i] = rigs[i]->dut->pty()->cpu_seconds();
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < links; ++i) {
        threads.emplace_back([&, i] {
            const link_placement place(i, pin);
            zvbttool::byte_vector out;
            const auto start = clock_type::now();
            for (int r = 0; r < reads; ++r)
                if (!rigs[i]->read_all(out))
                    std::fprintf(stderr, "link %zu: readEEPROM failed\n", i);
            seconds[i] = std::chrono::duration<double>(clock_type::now() - start).count();
        });
    }
    for (auto& t : threads)
        t.join();

    run_figures f;
    f.lowest_share = 1e9;
    for (std::size_t i = 0; i < links; ++i) {
        const double rate = static_cast<double>(eeprom_size) * reads / seconds[i];
        const double share = share_of_ceiling(rate, read_command_bytes, read_reply_bytes);
        f.mean_share += share / static_cast<double>(links);
        f.lowest_share = std::min(f.lowest_share, share);
        f.cpu_per_link += (rigs[i]->dut->pty()->cpu_seconds() - cpu_before[i]) / seconds[i] / static_cast<double>(links);
        const auto late = rigs[i]->dut->pty()->lateness();
        if (late.p90_us >= f.worst_late.p90_us)
            f.worst_late = late;
    }
    return f;
}

// Processor time of one paced link left idle for a second.
double idle_cpu()
{
    eeprom_rig rig(line_bytes_per_second);
    const double before = rig.dut->pty()->cpu_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return rig.dut->pty()->cpu_seconds() - before;
}

void links_1_and_8(benchmark::State& state)
{
    constexpr int reads = 3;
    run_figures one;
    run_figures eight;
    double idle = 0;
    const bool pin = state.range(0) == one_core_per_link;
    for (auto _ : state) {
        idle = idle_cpu();
        one = run_links(1, reads, pin);
        eight = run_links(8, reads, pin);
    }
    const double ratio = eight.mean_share / one.mean_share;
    state.counters["share_1_link_%"] = 100 * one.mean_share;
    state.counters["share_8_links_%"] = 100 * eight.mean_share;
    state.counters["ratio"] = ratio;
    state.counters["busy_line_cpu_%"] = 100 * eight.cpu_per_link;
    state.counters["idle_line_cpu_%"] = 100 * idle;
    add_lateness(state, eight.worst_late);
    std::printf("%s:\n", placement_text(state.range(0)));
    std::printf("idle simulated line: %.2f%% of a core\n", 100 * idle);
    std::printf("1 link : %.1f%% of the protocol ceiling; line %.1f%% of a core; %s\n", 100 * one.mean_share,
                100 * one.cpu_per_link, lateness_text(one.worst_late).c_str());
    std::printf("8 links: %.1f%% of the protocol ceiling per link (lowest %.1f%%); line %.1f%% of a core each; "
                "worst link %s\n",
                100 * eight.mean_share, 100 * eight.lowest_share, 100 * eight.cpu_per_link,
                lateness_text(eight.worst_late).c_str());
    std::printf("ratio 8 links / 1 link: %.3f (goal >= 0.85)\n", ratio);
}

BENCHMARK(links_1_and_8)->Apply(each_placement)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
