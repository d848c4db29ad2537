#pragma once
// Plans whole_dut and whole_road (bench/engine_plan_whole_road.h) share this
// runner: a whole run of the station's tests (tests/benchrun/support/
// whole_dut_rig.h) on chips that run their firmware or boot loader on paced
// pseudo-terminals, with the board and box doubles, with 1, 2 (and 8)
// testers at once.
//
// Plan whole_dut: the system script with items 10, 500, 580, 595 and 9705,
// logging, dump and the calibration-flag check, every fixed step from 10 to
// 9999600. The station's waits run on a virtual clock of each thread (a
// pause returns at once and moves that thread's tick on); the DUT lines are
// paced in real time like a 115200 baud link.
//
// Prints per DUT the run as the line sees it (virtual waits plus the wall
// time of the run, which holds the paced line time), the station's own time
// (processor time of the site thread and the view thread's making of the
// tester) and its share of the run, with the whole process's processor time
// (simulators included) as a bound; the line wall time of 2 and 8 testers
// against 1; and the simulator pacer's lateness. Goals: station time per DUT
// below 1% of the run; two sites at most 1.05x one, eight at most 1.1x.
// Every run must pass, the warm-up's too: a failed one is printed with its
// result, its row of the result log and its site's trace (site_traces.h),
// and the plan fails.

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/engine_plan_rig.h"
#include "bench/line_figures.h"
#include "bench/serial_wakeups.h"
#include "bench/site_goals.h"
#include "bench/site_traces.h"
#include "benchrun/core/bt_address.h"
#include "benchrun/core/tester.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/whole_dut_rig.h"
#include "support/scratch_settings_store.h"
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
    std::string result;   // the run's failure code and text when it failed
    zvbench::wakeups start_wakeups;
    zvbench::wakeups wakeups;   // the site thread's serial wake-ups over the run
};

struct round_figures {
    double wall_seconds = 0.0;
    double process_cpu_seconds = 0.0;   // the whole process: station, port readers, simulators
    double create_cpu_seconds = 0.0;
    std::vector<run_figures> runs;
};

// The first and last fixed steps note the site thread's processor time and
// its virtual waits around the run.
inline br::registry_hook measuring_hook(run_figures* figures)
{
    return [figures](br::tester&, br::step_map& registry) {
        const br::step_function first = registry.at(10);
        registry[10] = [first, figures](std::uint32_t item, const std::string& params, const br::errline_type& in) {
            figures->cpu_start = thread_cpu_seconds();
            figures->start_wakeups = zvbench::wakeups::of_this_thread();
            return first(item, params, in);
        };
        const br::step_function last = registry.at(9999600);
        registry[9999600] = [last, figures](std::uint32_t item, const std::string& params, const br::errline_type& in) {
            br::errline_type out = last(item, params, in);
            figures->cpu_seconds = thread_cpu_seconds() - figures->cpu_start;
            figures->wakeups = zvbench::wakeups::of_this_thread() - figures->start_wakeups;
            figures->slept_ms = zv_test::thread_virtual_clock::slept_ms();
            figures->passed = !out.failed;
            figures->result = br::errline_code_text(out) + " " + out.message;
            return out;
        };
    };
}

// Prints the reason of each failed run of a round: its result, its row of the
// result log and its site's trace; the number of failed runs.
inline int report_failures(const round_figures& round, const zvbench::site_traces& traces,
                           const std::filesystem::path& log)
{
    int failures = 0;
    for (std::size_t s = 0; s < round.runs.size(); ++s) {
        if (round.runs[s].passed)
            continue;
        ++failures;
        const int site = static_cast<int>(s) + 1;
        std::printf("%s", zvbench::failed_run_text(site, round.runs[s].result, zvbench::site_log_row(log, site),
                                                   traces.of_site(site))
                              .c_str());
    }
    return failures;
}

inline round_figures run_round(std::vector<std::unique_ptr<zv_test::whole_dut_site>>& sites, int count,
                               zvbench::site_traces& traces)
{
    traces.clear();
    round_figures round;
    round.runs.resize(static_cast<std::size_t>(count));
    for (int s = 0; s < count; ++s)   // every DUT starts erased
        sites[static_cast<std::size_t>(s)]->with_chip(
            [](zvsim::vdut::chip_state& chip) {
                std::fill(chip.eeprom.begin(), chip.eeprom.end(), std::uint8_t{0xFF});
            });
    std::vector<zvbttool::handle<br::tester>> testers;
    timespec process_start{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &process_start);
    const auto start = std::chrono::steady_clock::now();
    const double create_start = thread_cpu_seconds();
    for (int s = 0; s < count; ++s) {
        br::site_run_config config;
        testers.push_back(br::create_tester_for_tests(s + 1, config, sites[static_cast<std::size_t>(s)]->instruments(),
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

// Which run a plan measures.
struct plan_setup {
    std::string title;                  // what the run holds, printed first
    bool whole_road;                    // the whole road's script and station, else the whole-DUT script
    std::vector<int> tester_counts;     // testers at once, 1 first
    int rounds;                         // rounds per count (half of it for 8 testers)
};

inline int run_plan(const plan_setup& setup)
{
    // The station saves the next address and the addresses given as it runs:
    // into a scratch store, never the user's settings.
    const zv_test::scratch_settings_store store;
    zv_test::thread_virtual_clock virtual_clock;
    zvbench::site_traces traces;
    std::unique_ptr<zv_test::settling_pauses> settling;
    std::unique_ptr<zv_test::whole_road_tag_readers> tags;
    if (setup.whole_road)
        settling = std::make_unique<zv_test::settling_pauses>();
    const auto previous_tone = zvbttool::platform::set_tone_player([](std::uint32_t, std::uint32_t) { return 0; });
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         zvbttool::format_string("bench_whole_run_%d", static_cast<int>(::getpid()));
    std::filesystem::create_directories(folder);

    const int most_sites = std::max(2, *std::max_element(setup.tester_counts.begin(), setup.tester_counts.end()));
    std::vector<std::unique_ptr<zv_test::whole_dut_site>> sites;
    for (int s = 0; s < most_sites; ++s) {
        sites.push_back(std::make_unique<zv_test::whole_dut_site>());
        if (setup.whole_road)
            zv_test::prepare_whole_road_site(*sites.back());
    }
    if (setup.whole_road) {
        zv_test::store_whole_road_station(folder, zv_test::whole_road_image(sites[0]->dut()), *sites[0], *sites[1]);
        tags = std::make_unique<zv_test::whole_road_tag_readers>();
    } else {
        zv_test::store_whole_dut_station(folder, zv_test::whole_dut_image(sites[0]->dut()), *sites[0], *sites[1]);
    }
    zvbttool::dc_set_size(br::SIZE_BTADDR_COUNT, 100000);
    if (const std::string refusal = br::apply_bd_address_range(zv_test::whole_dut_first_address, 100000);
        !refusal.empty())
        throw std::runtime_error(refusal);
    br::bt_addresses_in_use() = 0;

    std::printf("%s; lines paced at %u bytes/s; %u processors, load %s\n", setup.title.c_str(),
                zv_test::whole_dut_line_rate, std::thread::hardware_concurrency(), rig_plan::load_average().c_str());
    const std::filesystem::path log = folder / "whole_dut.csv";
    int failures = report_failures(run_round(sites, 1, traces), traces, log);   // warm-up
    for (auto& site : sites)
        site->line().reset_lateness();

    double one_line_ms = 0.0;
    for (const int count : setup.tester_counts) {
        const int rounds = count > 2 ? std::max(1, setup.rounds / 2) : setup.rounds;
        std::vector<double> walls, station_ms, virtual_ms, process_ms;
        zvbench::wakeups wakeups;
        int runs = 0;
        for (int r = 0; r < rounds; ++r) {
            const round_figures round = run_round(sites, count, traces);
            failures += report_failures(round, traces, log);
            walls.push_back(round.wall_seconds * 1000.0);
            process_ms.push_back(round.process_cpu_seconds * 1000.0 / count);
            for (const run_figures& run : round.runs) {
                station_ms.push_back(run.cpu_seconds * 1000.0 + round.create_cpu_seconds * 1000.0 / count);
                virtual_ms.push_back(static_cast<double>(run.slept_ms));
                wakeups += run.wakeups;
                ++runs;
            }
        }
        const double wall = median_of(walls);
        const double waits = median_of(virtual_ms);
        const double line_ms = waits + wall;
        const double station = median_of(station_ms);
        if (count == 1)
            one_line_ms = line_ms;
        std::printf("%d tester%s, %d rounds: run as the line sees it %.1f ms (virtual waits %.1f ms, wall %.1f ms); "
                    "station time per DUT %.3f ms, %.4f%% of the run (goal below 1%%: %s)",
                    count, count == 1 ? "" : "s", rounds, line_ms, waits, wall, station, 100.0 * station / line_ms,
                    station < line_ms / 100.0 ? "met" : "NOT met");
        if (count > 1) {
            std::printf("; line wall %.3fx one tester", line_ms / one_line_ms);
            if (count == 2 || count == 8) {
                const double goal = count == 2 ? zvbench::two_site_goal : zvbench::eight_site_goal;
                std::printf(" (goal at most %.2f: %s)", goal, line_ms <= goal * one_line_ms ? "met" : "NOT met");
            }
        }
        std::printf("\n  processor time of the whole process per DUT (station, port reader threads, simulators and "
                    "their lines): %.3f ms, %.4f%% of the run\n",
                    median_of(process_ms), 100.0 * median_of(process_ms) / line_ms);
        std::printf("  %s\n", zvbench::wakeups_text(wakeups, runs).c_str());
    }
    for (int s = 0; s < 2; ++s)
        std::printf("site %d line: %s\n", s + 1,
                    zvbench::lateness_text(sites[static_cast<std::size_t>(s)]->line().lateness()).c_str());
    std::printf("load after: %s\n", rig_plan::load_average().c_str());
    if (failures != 0)
        std::printf("whole runs FAILED: %d\n", failures);
    sites.clear();
    tags.reset();
    std::filesystem::remove_all(folder);
    zvbttool::platform::set_tone_player(previous_tone);
    return failures == 0 ? 0 : 1;
}

}  // namespace whole_dut_plan

inline int plan_whole_dut()
{
    return whole_dut_plan::run_plan({"whole-DUT run: items 10, 500, 580, 595, 9705 with log, dump and flag check; "
                                     "1 KB EEPROM",
                                     false, {1, 2, 8}, 8});
}
