#pragma once
// Plan "rig": the station's two sites on simulators (tests/benchrun/support/
// site_rig.h). Both sites are bound through the fake sysfs tree (model 1 on
// the USB driver, model 2.5 behind the second FT232H, a board of no site
// before it), their DUTs made on paced virtual DUTs, the simulated MT8852B
// published; then a tester per site runs the fixed steps with the real
// board and MT885x drivers: power on, connect, chip check, the RF lock, the
// cable loss into cw_power_offset, one CW power reading on the MT8852B as
// the RF item, the unlock, system supply, power mode, power off, alarm. The
// shielding boxes stay out (their reads wait on the real clock); every
// deliberate wait is on each thread's virtual clock, so the wall clock
// holds the station and the lines' byte times alone.
//
// Prints the time of attaching both sites; per DUT the run as the line sees
// it (the waits plus the wall time), the station's own time (its site
// thread's processor time and the making of its tester) and their ratio; the wall time of one site alone
// (each site, the longer taken as one) against both at once. Goals: the
// station's time per DUT under 1% of the run; two sites at most 1.05x the
// wall time of one (site_goals.h).

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

#include "bench/site_goals.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/msf_records.h"
#include "benchrun/core/shared_resource_lock.h"
#include "benchrun/core/tester.h"
#include "benchrun/instruments/shielding_box_base.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/sites/site_binding.h"
#include "benchrun/support/site_rig.h"
#include "support/thread_virtual_clock.h"
#include "zvbttool/platform/tone.h"

namespace rig_plan {

namespace br = zvbttool::benchrun;
using steady = std::chrono::steady_clock;

// The fixed steps run as built; every other step passes its result on.
inline const std::set<std::uint32_t> real_steps = {10,      10100,   39050,   39200,   2079100, 2079200, 2999200,
                                                   1499200, 1499300, 9999200, 9999500};

// Per run of a site: processor time of the site thread, its virtual waits, failures.
struct run_figures {
    std::mutex lock;
    std::vector<double> cpu_ms;
    std::vector<double> waited_ms;
    std::vector<double> create_ms;   // making a tester, per site
    int failures = 0;
    int rf_readings = 0;
};

inline double thread_cpu_ms()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

inline br::step_function passing()
{
    return [](std::uint32_t, const std::string&, const br::errline_type& incoming) { return incoming; };
}

inline br::registry_hook hook(run_figures& figures)
{
    return [&figures](br::tester& owner, br::step_map& registry) {
        const br::step_map built = registry;
        for (const auto& row : br::registry_table())
            if (row.key % 1000 != 0 || row.key < 1000)
                registry[row.key] = passing();
        for (const std::uint32_t key : real_steps)
            registry[key] = built.at(key);
        registry[50000] = passing();
        // The RF item: one CW power reading under the lock, the site's loss included.
        registry[2080000] = [&owner, &figures](std::uint32_t, const std::string&, const br::errline_type& incoming) {
            float power = 0.0f;
            const zvbttool::zvbtdev::rf_param_map params{{zvbttool::zvbtdev::_RfIn_Freq, 2441.0f},
                                                         {zvbttool::zvbtdev::_RfIn_Cw_Gate, 1.0f}};
            const bool read = owner.instruments.rf && owner.instruments.rf->GetPower(params, power);
            const std::lock_guard<std::mutex> guard(figures.lock);
            figures.rf_readings += read ? 1 : 0;
            return incoming;
        };
        // First and last steps: the site thread's processor time and waits.
        const br::step_function first = registry.at(10);
        const auto started = std::make_shared<double>(0.0);
        registry[10] = [first, started](std::uint32_t item, const std::string& params, const br::errline_type& in) {
            *started = thread_cpu_ms();
            return first(item, params, in);
        };
        const br::step_function last = registry.at(9999500);
        registry[9999500] = [last, started, &figures](std::uint32_t item, const std::string& params,
                                                      const br::errline_type& in) {
            const br::errline_type result = last(item, params, in);
            const double cpu = thread_cpu_ms() - *started;
            const double waited = static_cast<double>(zv_test::thread_virtual_clock::slept_ms());
            const std::lock_guard<std::mutex> guard(figures.lock);
            figures.cpu_ms.push_back(cpu);
            figures.waited_ms.push_back(waited);
            if (result.failed)
                ++figures.failures;
            return result;
        };
    };
}

// The wall time of one round: the sites' testers at once until all ended.
// Making the testers (the view thread's share) counts as station time.
inline double round_seconds(const std::vector<int>& sites, run_figures& figures)
{
    std::vector<zvbttool::handle<br::tester>> testers;
    const auto start = steady::now();
    for (const int site : sites)
        testers.push_back(br::create_tester_for_tests(site, {}, zv_test::station_rig::instruments(site), hook(figures)));
    const double create_ms = std::chrono::duration<double, std::milli>(steady::now() - start).count();
    {
        const std::lock_guard<std::mutex> guard(figures.lock);
        figures.create_ms.push_back(create_ms / static_cast<double>(sites.size()));
    }
    for (auto& t : testers)
        t->join();
    const double took = std::chrono::duration<double>(steady::now() - start).count();
    testers.clear();
    return took;
}

inline double median_of(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A figure with its spread: the median and the quartiles of its rounds.
struct spread {
    double low = 0.0;
    double median = 0.0;
    double high = 0.0;
};
inline spread spread_of(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const auto at = [&values](double q) {
        return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
    };
    return {at(0.25), at(0.5), at(0.75)};
}
// "<median><unit> (quartiles <low> to <high>)", each value times scale with the given decimals.
inline std::string spread_text(const spread& s, int decimals, const char* unit, double scale = 1.0)
{
    char text[160];
    std::snprintf(text, sizeof text, "%.*f%s (quartiles %.*f to %.*f)", decimals, s.median * scale, unit, decimals,
                  s.low * scale, decimals, s.high * scale);
    return text;
}

inline std::string load_average()
{
    std::ifstream file("/proc/loadavg");
    std::string line;
    std::getline(file, line);
    return line;
}

}  // namespace rig_plan

inline int plan_rig()
{
    namespace br = zvbttool::benchrun;
    using rig_plan::steady;
    zv_test::thread_virtual_clock virtual_clock;
    const auto previous_tone = zvbttool::platform::set_tone_player([](std::uint32_t, std::uint32_t) { return 0; });
    std::printf("rig: two sites on simulators, %u processors, load %s\n", std::thread::hardware_concurrency(),
                rig_plan::load_average().c_str());

    int failed = 0;
    {
        zv_test::station_rig rig;
        const auto attach_start = steady::now();
        const bool attached = rig.attach_sites();
        const double attach_ms = std::chrono::duration<double, std::milli>(steady::now() - attach_start).count();
        std::printf("attach both sites (USB board, a board of no site, the site-2 board after model 2 refused it): "
                    "%.1f ms wall%s\n",
                    attach_ms, attached ? "" : " FAILED");
        // The attach again, as a view does before a run when a board stopped answering.
        std::vector<double> again;
        for (int n = 0; n < 5 && attached; ++n) {
            br::release_site_test_board(1);
            br::release_site_test_board(2);
            const auto start = steady::now();
            if (!rig.attach_sites()) {
                std::printf("attach again FAILED\n");
                failed = 1;
                break;
            }
            again.push_back(std::chrono::duration<double, std::milli>(steady::now() - start).count());
        }
        std::printf("attach both sites again after releasing their boards, 5 times: median %.1f ms\n",
                    rig_plan::median_of(again));
        if (!attached || !rig.create_devices() || !rig.publish_instruments()) {
            std::printf("rig set-up FAILED\n");
            zvbttool::platform::set_tone_player(previous_tone);
            return 1;
        }

        zvbttool::dc_set_size(br::DEVICE_ID, rig.device_key);
        zvbttool::dc_set_size(br::SIZE_RF_FREQ_CH_PRIMARY, 2441);
        zvbttool::dc_set_bool(br::BOOL_ENABLE_AUTO_HANDLER, false);
        zvbttool::dc_set_size(br::EEPROM_DUT_MAX_SIZE, 65536);
        zvbttool::dc_set_bool(br::EEPROM_HAS_WRITE, false);
        zvbttool::dc_set_bool(br::BOOL_ENABLE_LOGGER, false);
        zvbttool::dc_set_bool(br::BOOL_EEPROM_ENABLE_DUMP, false);
        zvbttool::dc_set_string(br::STRI_ATUO_HANDLER_TYPE, "MANUAL");
        zvbttool::dc_set_string(br::STRI_SBOX_TYPE, std::string(br::sbox_kind_none));
        zvbttool::dc_set_double(br::DOUB_SITE1_CABLE_LOSS, 1.5);
        zvbttool::dc_set_double(br::DOUB_SITE2_CABLE_LOSS, 2.5);
        br::msf_content script;
        script.header["RFINDEVICE"] = "2001";
        script.header["DUT"] = zvbttool::format_string("%08X", rig.device_key);
        script.items = {{10, "CODETYPE 0 IOVOLTAGE 1"}, {50, ""}, {2080, ""}};
        br::publish_msf_to_dc(script);

        // Rounds of about 100 ms: one scheduling delay moves one by 10%, so
        // the medians are taken over enough of them to repeat within 3%.
        constexpr int runs = 60;
        rig_plan::run_figures warm;
        (void)rig_plan::round_seconds({1, 2}, warm);   // warm-up
        failed |= warm.failures != 0 ? 1 : 0;

        std::array<std::vector<double>, 3> walls;   // site 1 alone, site 2 alone, both
        std::array<rig_plan::run_figures, 3> figures;
        const std::vector<int> rounds[3] = {{1}, {2}, {1, 2}};
        for (int n = 0; n < runs; ++n)
            for (int r = 0; r < 3; ++r)
                walls[static_cast<std::size_t>(r)].push_back(rig_plan::round_seconds(rounds[r], figures[static_cast<std::size_t>(r)]));

        const char* names[3] = {"site 1 alone (model 1, USB)", "site 2 alone (model 2.5, tty)", "both sites at once"};
        for (int r = 0; r < 3; ++r) {
            auto& f = figures[static_cast<std::size_t>(r)];
            const double wall_ms = rig_plan::median_of(walls[static_cast<std::size_t>(r)]) * 1000.0;
            const double cpu_ms = rig_plan::median_of(f.cpu_ms) + rig_plan::median_of(f.create_ms);
            const double waited_ms = rig_plan::median_of(f.waited_ms);
            const double line_ms = waited_ms + wall_ms;
            std::printf("%s: %d runs, wall %s per round; per DUT: waits %.0f ms (virtual), run as the line "
                        "sees it %.1f ms, station %.2f ms = %.3f%% (goal under 1%%: %s); CW readings %d, "
                        "failed runs %d\n",
                        names[r], runs,
                        rig_plan::spread_text(rig_plan::spread_of(walls[static_cast<std::size_t>(r)]), 1, " ms", 1000.0)
                            .c_str(),
                        waited_ms, line_ms, cpu_ms, 100.0 * cpu_ms / line_ms,
                        cpu_ms < line_ms / 100.0 ? "met" : "NOT met", f.rf_readings, f.failures);
            failed |= f.failures != 0 ? 1 : 0;
        }
        const double one = std::max(rig_plan::median_of(walls[0]), rig_plan::median_of(walls[1]));
        const double both = rig_plan::median_of(walls[2]);
        // Each cycle's ratio (its three rounds run back to back) gives the spread.
        std::vector<double> ratios;
        for (std::size_t n = 0; n < walls[2].size(); ++n)
            ratios.push_back(walls[2][n] / std::max(walls[0][n], walls[1][n]));
        std::printf("two sites against one: %s against %.1f ms (the longer site alone: site 1 %s, site 2 %s) "
                    "= %.3fx (goal at most %.2fx: %s); per cycle of the three rounds %s\n",
                    rig_plan::spread_text(rig_plan::spread_of(walls[2]), 1, " ms", 1000.0).c_str(), one * 1000.0,
                    rig_plan::spread_text(rig_plan::spread_of(walls[0]), 1, " ms", 1000.0).c_str(),
                    rig_plan::spread_text(rig_plan::spread_of(walls[1]), 1, " ms", 1000.0).c_str(), both / one,
                    zvbench::two_site_goal, both <= zvbench::two_site_goal * one ? "met" : "NOT met",
                    rig_plan::spread_text(rig_plan::spread_of(ratios), 3, "x").c_str());
        if (!br::rf_meter_mutex().is_free()) {
            std::printf("RF lock still held: FAILED\n");
            failed = 1;
        }
    }
    zvbttool::platform::set_tone_player(previous_tone);
    std::printf("load after: %s\n", rig_plan::load_average().c_str());
    return failed;
}
