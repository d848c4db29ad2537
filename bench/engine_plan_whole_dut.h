#pragma once
// Plan whole_dut: the whole-DUT run of the station's test (the system
// script with items 10, 500, 580, 595 and 9705, logging, dump and the
// calibration-flag check, every fixed step from 10 to 9999600) on paced
// virtual DUTs and the board and box doubles, with 1, 2 and 8 testers at
// once. The station's waits run on a virtual clock of each thread (a pause
// returns at once and moves that thread's tick on); the DUT lines are paced
// in real time like a 115200 baud link.
//
// Prints per DUT the run as the line sees it (virtual waits plus the wall
// time of the run, which holds the paced line time), the station's own time
// (processor time of the site thread and the view thread's making of the
// tester) and its share of the run, with the whole process's processor time
// (simulators included) as a bound; the line wall time of 2 and 8 testers
// against 1; and the simulator pacer's lateness. Goals: station time per DUT
// below 1% of the run; two sites at most 1.1x one.

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "bench/line_figures.h"
#include "benchrun/core/tester.h"
#include "benchrun/items/bt_address.h"
#include "benchrun/support/whole_dut_rig.h"
#include "support/thread_virtual_clock.h"
#include "zvbttool/platform/tone.h"

namespace whole_dut_plan {

namespace br = zvbttool::benchrun;

inline double thread_cpu_seconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// What one run's site thread measured of itself.
struct run_figures {
    double cpu_start = 0.0;
    double cpu_seconds = 0.0;
    std::uint64_t slept_ms = 0;
    bool passed = false;
};

struct round_figures {
    double wall_seconds = 0.0;
    double process_cpu_seconds = 0.0;   // the whole process: station, port readers, simulators
    double create_cpu_seconds = 0.0;
    std::vector<run_figures> runs;
};

// The first and last fixed steps note the site thread's processor time and
// its virtual waits around the run.
inline br::tester::registry_hook measuring_hook(run_figures* figures)
{
    return [figures](br::tester&, br::step_map& registry) {
        const br::step_function first = registry.at(10);
        registry[10] = [first, figures](std::uint32_t item, const std::string& params, const br::errline_type& in) {
            figures->cpu_start = thread_cpu_seconds();
            return first(item, params, in);
        };
        const br::step_function last = registry.at(9999600);
        registry[9999600] = [last, figures](std::uint32_t item, const std::string& params, const br::errline_type& in) {
            br::errline_type out = last(item, params, in);
            figures->cpu_seconds = thread_cpu_seconds() - figures->cpu_start;
            figures->slept_ms = zv_test::thread_virtual_clock::slept_ms();
            figures->passed = !out.failed;
            return out;
        };
    };
}

inline round_figures run_round(std::vector<std::unique_ptr<zv_test::whole_dut_site>>& sites, int count)
{
    round_figures round;
    round.runs.resize(static_cast<std::size_t>(count));
    for (int s = 0; s < count; ++s)   // every DUT starts erased
        sites[static_cast<std::size_t>(s)]->with_chip(
            [](zvsim::vdut::chip_state& chip) { std::fill(chip.eeprom.begin(), chip.eeprom.end(), std::uint8_t{0xFF}); });
    std::vector<zvbttool::handle<br::tester>> testers;
    timespec process_start{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &process_start);
    const auto start = std::chrono::steady_clock::now();
    const double create_start = thread_cpu_seconds();
    for (int s = 0; s < count; ++s) {
        br::site_run_config config;
        testers.push_back(br::tester::create_for_tests(s + 1, config, sites[static_cast<std::size_t>(s)]->instruments(),
                                                       measuring_hook(&round.runs[static_cast<std::size_t>(s)])));
    }
    round.create_cpu_seconds = thread_cpu_seconds() - create_start;
    for (auto& t : testers)
        t->join();
    round.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    timespec process_end{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &process_end);
    round.process_cpu_seconds = static_cast<double>(process_end.tv_sec - process_start.tv_sec) +
                                static_cast<double>(process_end.tv_nsec - process_start.tv_nsec) * 1e-9;
    testers.clear();
    return round;
}

inline double median_of(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace whole_dut_plan

inline int plan_whole_dut()
{
    using namespace whole_dut_plan;
    zv_test::thread_virtual_clock virtual_clock;
    const auto previous_tone = zvbttool::platform::set_tone_player([](std::uint32_t, std::uint32_t) { return 0; });
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / zvbttool::format_string("bench_whole_dut_%d", static_cast<int>(::getpid()));
    std::filesystem::create_directories(folder);

    constexpr int most_sites = 8;
    std::vector<std::unique_ptr<zv_test::whole_dut_site>> sites;
    for (int s = 0; s < most_sites; ++s)
        sites.push_back(std::make_unique<zv_test::whole_dut_site>());
    const auto image = zv_test::whole_dut_image(sites[0]->dut());
    zv_test::store_whole_dut_station(folder, image, *sites[0], *sites[1]);
    zvbttool::dc_set_size(br::SIZE_BTADDR_COUNT, 100000);
    br::bt_addresses_in_use() = 0;

    std::printf("whole-DUT run: items 10, 500, 580, 595, 9705 with log, dump and flag check; 1 KB EEPROM; "
                "lines paced at %u bytes/s\n",
                zv_test::whole_dut_line_rate);
    (void)run_round(sites, 1);   // warm-up
    for (auto& site : sites)
        site->line().reset_lateness();

    int failures = 0;
    double one_line_ms = 0.0;
    double one_virtual_ms = 0.0;
    for (const int count : {1, 2, 8}) {
        const int rounds = count == 8 ? 4 : 8;
        std::vector<double> walls, station_ms, virtual_ms, process_ms;
        for (int r = 0; r < rounds; ++r) {
            const round_figures round = run_round(sites, count);
            walls.push_back(round.wall_seconds * 1000.0);
            process_ms.push_back(round.process_cpu_seconds * 1000.0 / count);
            for (const run_figures& run : round.runs) {
                failures += run.passed ? 0 : 1;
                station_ms.push_back(run.cpu_seconds * 1000.0 + round.create_cpu_seconds * 1000.0 / count);
                virtual_ms.push_back(static_cast<double>(run.slept_ms));
            }
        }
        const double wall = median_of(walls);
        const double waits = median_of(virtual_ms);
        const double line_ms = waits + wall;
        const double station = median_of(station_ms);
        if (count == 1) {
            one_line_ms = line_ms;
            one_virtual_ms = waits;
        }
        std::printf("%d tester%s: run as the line sees it %.1f ms (virtual waits %.1f ms, wall %.1f ms); station "
                    "time per DUT %.3f ms, %.4f%% of the run (goal below 1%%)",
                    count, count == 1 ? "" : "s", line_ms, waits, wall, station, 100.0 * station / line_ms);
        if (count > 1)
            std::printf("; line wall %.3fx one tester%s", line_ms / one_line_ms, count == 2 ? " (goal at most 1.1)" : "");
        std::printf("\n  processor time of the whole process per DUT (station, port reader threads, simulators and "
                    "their lines): %.3f ms, %.4f%% of the run\n",
                    median_of(process_ms), 100.0 * median_of(process_ms) / line_ms);
    }
    (void)one_virtual_ms;
    for (int s = 0; s < 2; ++s)
        std::printf("site %d line: %s\n", s + 1, zvbench::lateness_text(sites[static_cast<std::size_t>(s)]->line().lateness()).c_str());
    if (failures != 0)
        std::printf("whole-DUT runs FAILED: %d\n", failures);
    sites.clear();
    std::filesystem::remove_all(folder);
    zvbttool::platform::set_tone_player(previous_tone);
    return failures == 0 ? 0 : 1;
}
