#pragma once
// Plan fixed_steps: a run's fixed steps on real devices (init, address check,
// box, power-on, connect, chip check, supply and power mode, address write,
// power-off, alarm, box) with the script's one item a pass-through, on one
// site and on two at once, against the board and box doubles with virtual
// DUTs on pseudo-terminals paced at 115200 baud (11520 bytes a second each
// way). Every deliberate wait (power-cycle pauses, settles) is virtual: it
// returns at once and counts on its thread's clock; the links' own time-outs
// keep the real tick, so a DUT that stops answering ends its wait.
//
// Prints per DUT the run as the line sees it (the deliberate waits plus the
// run's wall time), the line floor the wall time stands on (the bytes on the
// DUT's line x the byte time), the station's time (processor time of the
// tester's thread up to its last step, and of the view thread making the
// tester) and its share of the run (goal below 1%); and the wall time of two
// sites at once against one (goal at most 1.05x). Both with each site's link
// (its DUT's line threads and its tester thread) on one core and with the
// threads free (link_placement.h), the pacer's lateness and the load beside.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "bench/line_figures.h"
#include "bench/link_placement.h"
#include "bench/site_goals.h"
#include "benchrun/core/store_reset.h"
#include "benchrun/core/tester.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/fixed_steps_rig.h"
#include "support/thread_virtual_clock.h"
#include "zvbttool/platform/settings_store.h"
#include "zvbttool/platform/tone.h"

namespace zvbench::fixed_steps_plan {

namespace br = zvbttool::benchrun;
namespace fs = zv_test::fixed_steps;

constexpr int rounds = 20;
constexpr std::uint32_t address_write_key = 9999100;
constexpr std::uint32_t address_count = 0x00FFFFFF;   // the runs never run out of addresses

inline double thread_cpu_ms()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

inline double median_of(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

inline std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// What one site's run left: written by its tester thread at the last step,
// read after the join.
struct site_figures {
    double making_cpu_ms = 0;   // the view thread's, making the tester
    double thread_cpu_ms = 0;   // the tester thread's, up to the end of its last step
    double waits_ms = 0;        // deliberate waits, virtual
    double line_bytes = 0;      // on the DUT's line, both ways
    double address_write_ms = 0;   // the address write step's wall time, its lock's wait included

    double station_ms() const { return making_cpu_ms + thread_cpu_ms; }
};

// The runs that failed (a result with a code text), from every site's thread.
struct failure_log {
    std::mutex lock;
    int count = 0;
    std::string last;

    void add(const std::string& text)
    {
        const std::lock_guard<std::mutex> guard(lock);
        ++count;
        last = text;
    }
};

struct round_figures {
    double wall_ms = 0;
    std::vector<site_figures> sites;
};

// Runs the fixed steps on the first `count` sites at once.
inline round_figures run_round(std::vector<std::unique_ptr<fs::double_site>>& rigs, std::size_t count, bool pin,
                               failure_log& failures)
{
    round_figures out;
    out.sites.resize(count);
    std::vector<std::uint64_t> bytes_before(count);
    for (std::size_t s = 0; s < count; ++s) {
        const zvsim::vdut::pty_link& line = *rigs[s]->device.simulator().pty();
        bytes_before[s] = line.bytes_in() + line.bytes_out();
    }
    br::site_run_config config;
    config.callback = [&failures](const br::ui_info& info) {
        if (info.kind == br::ui_info::kind_result && !info.text.empty())
            failures.add(info.text);
    };
    std::vector<zvbttool::handle<br::tester>> testers;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t s = 0; s < count; ++s) {
        site_figures* figures = &out.sites[s];
        const br::registry_hook hook = [figures](br::tester&, br::step_map& registry) {
            registry[fs::item_key] = [](std::uint32_t, const std::string&, const br::errline_type& in) { return in; };
            const br::step_function write = registry.at(address_write_key);
            registry[address_write_key] = [figures, write](std::uint32_t item, const std::string& params,
                                                           const br::errline_type& in) {
                const auto began = std::chrono::steady_clock::now();
                br::errline_type result = write(item, params, in);
                figures->address_write_ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
                return result;
            };
            const br::step_function last = registry.at(fs::planned_keys().back());
            registry[fs::planned_keys().back()] = [figures, last](std::uint32_t item, const std::string& params,
                                                                  const br::errline_type& in) {
                br::errline_type result = last(item, params, in);
                figures->thread_cpu_ms = thread_cpu_ms();
                figures->waits_ms = static_cast<double>(zv_test::thread_virtual_clock::slept_ms());
                return result;
            };
        };
        // The tester's thread starts on its site's core, beside its DUT's line threads.
        const link_placement place(s, pin);
        const double made_from = thread_cpu_ms();
        testers.push_back(br::create_tester_for_tests(static_cast<int>(s) + 1, config, rigs[s]->instruments(), hook));
        figures->making_cpu_ms = thread_cpu_ms() - made_from;
    }
    for (auto& t : testers)
        t->join();
    out.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    testers.clear();
    for (std::size_t s = 0; s < count; ++s) {
        const zvsim::vdut::pty_link& line = *rigs[s]->device.simulator().pty();
        out.sites[s].line_bytes = static_cast<double>(line.bytes_in() + line.bytes_out() - bytes_before[s]);
    }
    return out;
}

// One placement: two sites made on their cores (or free), one site's runs,
// then two sites' runs at once. False when a run failed.
inline bool run_placement(bool pin)
{
    std::vector<std::unique_ptr<fs::double_site>> rigs;
    for (std::size_t s = 0; s < 2; ++s) {
        const link_placement place(s, pin);
        rigs.push_back(std::make_unique<fs::double_site>());
    }
    fs::publish_boxes(*rigs[0]->box, *rigs[1]->box);
    failure_log failures;

    (void)run_round(rigs, 1, pin, failures);   // warm-up
    for (auto& rig : rigs)
        rig->device.simulator().pty()->reset_lateness();
    std::vector<double> one_wall, one_station, one_waits, one_bytes, one_write, two_wall, two_station, two_waits,
        two_write_later;
    for (int n = 0; n < rounds; ++n) {
        const round_figures one = run_round(rigs, 1, pin, failures);
        one_wall.push_back(one.wall_ms);
        one_station.push_back(one.sites[0].station_ms());
        one_waits.push_back(one.sites[0].waits_ms);
        one_bytes.push_back(one.sites[0].line_bytes);
        one_write.push_back(one.sites[0].address_write_ms);
        const round_figures two = run_round(rigs, 2, pin, failures);
        two_wall.push_back(two.wall_ms);
        double waits = 0;
        for (const site_figures& f : two.sites) {
            two_station.push_back(f.station_ms());
            waits = std::max(waits, f.waits_ms);
        }
        two_waits.push_back(waits);
        two_write_later.push_back(std::max(two.sites[0].address_write_ms, two.sites[1].address_write_ms));
    }
    const double wall = median_of(one_wall);
    const double waits = median_of(one_waits);
    const double run = waits + wall;
    const double station = median_of(one_station);
    const double floor_ms = median_of(one_bytes) * 1000.0 / fs::line_bytes_per_second;
    const double run_two = median_of(two_waits) + median_of(two_wall);
    const double station_two = median_of(two_station);
    const double ratio = run_two / run;
    std::printf("%s, %d rounds of one site and of two:\n", placement_text(pin ? one_core_per_link : threads_free),
                rounds);
    std::printf("  per DUT: run as the line sees it %.1f ms: deliberate waits %.0f ms (virtual) and wall %.2f ms on a "
                "line floor of %.2f ms (%.0f bytes)\n",
                run, waits, wall, floor_ms, median_of(one_bytes));
    std::printf("  station time per DUT %.3f ms = %.4f%% of the run (goal below 1%%: %s); with two sites %.3f ms = "
                "%.4f%%\n",
                station, 100.0 * station / run, station < run / 100.0 ? "met" : "NOT met", station_two,
                100.0 * station_two / run_two);
    std::printf("  two sites at once: run as the line sees it %.1f ms, %.4fx one site (goal at most %.2fx: %s)\n",
                run_two, ratio, zvbench::two_site_goal, ratio <= zvbench::two_site_goal ? "met" : "NOT met");
    std::printf("  beyond the waits: wall %.2f ms, %.2fx one site's; the address write (one site at a time, under "
                "its lock) %.2f ms alone, %.2f ms for the later of two\n",
                median_of(two_wall), median_of(two_wall) / wall, median_of(one_write), median_of(two_write_later));
    for (std::size_t s = 0; s < rigs.size(); ++s) {
        const zvsim::lateness_figures late = rigs[s]->device.simulator().pty()->lateness();
        std::printf("  site %zu DUT line: %s\n", s + 1, lateness_text(late).c_str());
    }
    if (failures.count != 0)
        std::printf("  FAILED runs: %d (last: %s)\n", failures.count, failures.last.c_str());
    return failures.count == 0;
}

}  // namespace zvbench::fixed_steps_plan

inline int plan_fixed_steps()
{
    namespace p = zvbench::fixed_steps_plan;
    namespace br = zvbttool::benchrun;
    br::reset_station_store_for_tests();
    // The address range's next address goes to the settings store: a scratch folder.
    const std::filesystem::path settings =
        std::filesystem::temp_directory_path() / ("bench_fixed_steps_" + std::to_string(::getpid()));
    std::filesystem::create_directories(settings);
    const std::filesystem::path previous_root = zvbttool::platform::set_settings_store_root(settings);
    const auto previous_tone = zvbttool::platform::set_tone_player([](std::uint32_t, std::uint32_t) { return 0; });
    bool passed = true;
    {
        const zv_test::thread_virtual_clock pauses(1000, zv_test::thread_virtual_clock::ticks::real_ticks);
        zv_test::publish_test_run_settings();
        p::fs::publish_run(p::address_count);
        std::printf("fixed steps (%zu keys) against the board and box doubles, virtual DUTs at 115200 baud; "
                    "load %s\n",
                    p::fs::planned_keys().size(), p::load_average().c_str());
        for (const bool pin : {true, false})
            passed = p::run_placement(pin) && passed;
        std::printf("load after: %s\n", p::load_average().c_str());
    }
    zvbttool::platform::set_tone_player(previous_tone);
    zvbttool::platform::set_settings_store_root(previous_root);
    std::filesystem::remove_all(settings);
    br::reset_station_store_for_tests();
    return passed ? 0 : 1;
}
