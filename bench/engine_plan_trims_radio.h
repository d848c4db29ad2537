#pragma once
// The radio searches of plan "trims": a DUT on its own paced virtual DUT
// (115200 baud), an RF meter and a golden-unit board that hear it by one
// radio law (the tests' doubles: offset 3 kHz a crystal step, 0.5 dB a TX
// power step); every deliberate wait on the thread's virtual clock. Each
// search runs from the station's start value against several laws:
//
// - the crystal bisection (frequency_trim, tolerance 1 kHz) for centres
//   across the field: fewest ceil(log2 32) readings;
// - the RSSI search (tx_power_rssi_search, a 0.5 dB window holding one
//   byte) for targets across 1..126: fewest ceil(log2 128);
// - the two-point estimate (frequency_calibration_two_point on a wendmark2,
//   readings flagged in range within 20 kHz, tolerance 3 kHz: one crystal
//   step, as the estimate is truncated): the readings before the first
//   in-range one plus four.
//
// Prints per search the readings beside the fewest (goal: at most one
// more) and, for all of them as one DUT run, the station's own time (the
// thread's processor time) against the run as the line sees it (goal: under 1%).
//
// Two sites (two_sites_under_lock): each DUT with its own law and golden
// unit, one RF meter hearing both; each site takes the station's RF lock
// around its crystal bisection and RSSI search. The wall time of both at
// once against the larger of one site alone and the two sites' time in the
// lock, which the lock serialises (goal: at most 1.05x; median of five
// rounds), and the meter's collisions (none under the lock).

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <boost/thread/lock_guard.hpp>

#include <algorithm>
#include <atomic>
#include <thread>

#include "bench/site_goals.h"
#include "benchrun/core/shared_resource_lock.h"

#include "benchrun/items/calibration/crystal_trim.h"
#include "benchrun/items/calibration/gu_frequency_calibration.h"
#include "benchrun/items/calibration/tx_power_trim.h"
#include "benchrun/support/gu_board_double.h"
#include "benchrun/support/radio_dut.h"
#include "benchrun/support/rf_meter_double.h"
#include "sim/vdut/vdut.h"
#include "support/thread_virtual_clock.h"

namespace radio_trims_plan {

namespace br = zvbttool::benchrun;
using steady = std::chrono::steady_clock;

inline constexpr std::uint32_t key = 0x00018001;   // an 8-bit crystal field, the radio items laid out
inline constexpr int mhz = 2441;
// The in-range zone of the golden unit: wider than the nudge of 5 steps (15 kHz).
inline constexpr int in_range_hz = 20000;

inline double cpu_ms()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// One site's radio: the DUT, the meter and the golden unit.
class radio_site {
public:
    explicit radio_site(int board_model)
        : device([] {
              zvsim::vdut::pty_options paced;
              paced.bytes_per_second = 11520;
              return zvsim::vdut::virtual_dut::on_pty(paced);
          }()),
          dut(new zv_test::radio_dut(device->port_name(), key, 115200)), board(new zv_test::gu_board_double(board_model)),
          meter(new zv_test::rf_meter_double)
    {
        ready = dut->open();
        board->wire_radio(&device->hci());
        meter->wire(&device->hci());
        board->set_in_range_hz(in_range_hz);
        ctx.set_devices(dut, board, meter);
    }
    ~radio_site()
    {
        ctx.set_devices({}, {}, {});
        dut->close();
    }

    void set_law(const zv_test::dut_radio_law& law, std::uint16_t crystal, std::uint8_t txpower)
    {
        board->set_law(law);
        meter->set_law(law);
        set_trims(crystal, txpower);
    }
    // The stored and running trims (the law unchanged).
    void set_trims(std::uint16_t crystal, std::uint8_t txpower)
    {
        boost::lock_guard<boost::recursive_mutex> guard(device->hci().mutex());
        auto& chip = device->hci().chip();
        chip.eeprom[0x50] = static_cast<std::uint8_t>(crystal >> 8);
        chip.eeprom[0x51] = static_cast<std::uint8_t>(crystal);
        chip.eeprom[0x40] = txpower;
        chip.rf_registers[0x14] = crystal;
        chip.rf_registers[0x0B] = txpower;
    }

    struct figures {
        bool passed = false;
        int readings = 0;
        int fewest = 0;
        double cpu_ms = 0.0;
        double line_ms = 0.0;
        std::size_t exchanges = 0;
    };
    figures measure(const std::function<bool()>& search, const std::function<int()>& readings)
    {
        figures f;
        const std::size_t exchanges_before = device->hci().command_count();
        const std::uint64_t slept_before = zv_test::thread_virtual_clock::slept_ms();
        const double cpu_before = cpu_ms();
        const auto wall_before = steady::now();
        f.passed = search();
        f.cpu_ms = cpu_ms() - cpu_before;
        f.line_ms = std::chrono::duration<double, std::milli>(steady::now() - wall_before).count() +
                    static_cast<double>(zv_test::thread_virtual_clock::slept_ms() - slept_before);
        f.readings = readings();
        f.exchanges = device->hci().command_count() - exchanges_before;
        return f;
    }

    bool ready = false;
    std::unique_ptr<zvsim::vdut::virtual_dut> device;
    zvbttool::handle<zv_test::radio_dut> dut;
    zvbttool::handle<zv_test::gu_board_double> board;
    zvbttool::handle<zv_test::rf_meter_double> meter;
    br::calibration_context ctx;
};

inline zv_test::dut_radio_law law(double centre, double p0)
{
    zv_test::dut_radio_law l;
    l.centre_field = centre;
    l.hz_per_step = 3000.0;
    l.p0_dbm = p0;
    return l;
}

// The plan's radio part; adds to the station and line totals; 0 when every goal is met.
inline int run(double& cpu_total, double& line_total, std::size_t& exchanges_total)
{
    int failed = 0;
    const auto report = [&](const char* name, const std::string& law_text, const radio_site::figures& f) {
        const bool met = f.passed && f.readings <= f.fewest + 1;
        std::printf("%-22s %s: %2d readings, fewest %2d (goal at most one more: %s); %zu exchanges, line %.0f ms, "
                    "station %.2f ms\n",
                    name, law_text.c_str(), f.readings, f.fewest, met ? "met" : "NOT met", f.exchanges, f.line_ms,
                    f.cpu_ms);
        failed |= met ? 0 : 1;
        cpu_total += f.cpu_ms;
        line_total += f.line_ms;
        exchanges_total += f.exchanges;
    };

    radio_site site(1);
    if (!site.ready) {
        std::printf("radio site set-up FAILED\n");
        return 1;
    }
    const int bisection_fewest = static_cast<int>(std::ceil(std::log2(32.0)));
    for (const double centre : {1.0, 5.0, 12.0, 16.0, 20.0, 27.0, 30.0}) {
        site.set_law(law(centre, -20.0), 0x0010, 0x10);
        std::uint8_t trim = 0;
        float highest = -99.0f;
        float offset = 0.0f;
        br::trim_trace trace;
        radio_site::figures f = site.measure(
            [&] { return br::frequency_trim(site.ctx, 1000, mhz, 0, trim, highest, offset, trace); },
            [&] { return static_cast<int>(trace.size()); });
        f.fewest = bisection_fewest;
        report("crystal bisection", zvbttool::format_string("centre %2.0f", centre), f);
    }

    const int rssi_fewest = static_cast<int>(std::ceil(std::log2(128.0)));
    for (const int target : {1, 20, 37, 64, 100, 126}) {
        // The target byte reads -12.0 dBm; the window holds it alone.
        site.set_law(law(16.0, -12.0 - 0.5 * target), 0x0010, 0x10);
        site.board->clear_gu_log();
        std::uint8_t byte = 0;
        double rssi = 0.0;
        radio_site::figures f = site.measure(
            [&] { return br::tx_power_rssi_search(site.ctx, 0, -11.75f, -12.25f, mhz, false, 0, byte, rssi); },
            [&] { return site.board->gu_count("Get_RSSI"); });
        f.fewest = rssi_fewest;
        f.passed = f.passed && byte == target;
        report("RSSI search", zvbttool::format_string("byte %3d", target), f);
    }

    radio_site wendmark2(zvbttool::zvbtdev::wendmark2::model_id);
    if (!wendmark2.ready) {
        std::printf("wendmark2 site set-up FAILED\n");
        return 1;
    }
    for (const double centre : {2.25, 9.5, 16.75, 24.5, 29.75}) {
        wendmark2.set_law(law(centre, -20.0), 0x0010, 0x10);
        wendmark2.board->clear_gu_log();
        std::uint8_t trim = 0;
        float offset = 0.0f;
        br::trim_trace trace;
        radio_site::figures f = wendmark2.measure(
            [&] {
                return br::frequency_calibration_two_point(wendmark2.ctx, 3000, mhz, 0, false, 0, trim, offset,
                                                           trace);
            },
            [&] { return wendmark2.board->gu_count("measure_freq_offset"); });
        int before_first = 0;
        while (before_first < static_cast<int>(trace.size()) && std::fabs(trace[before_first].offset) >= static_cast<float>(in_range_hz))
            ++before_first;
        f.fewest = before_first + 4;
        report("two-point estimate", zvbttool::format_string("centre %5.2f", centre), f);
    }
    return failed;
}

// One site's crystal bisection and RSSI search inside the RF lock, from the
// same start each time; held_ms: the wall time it held the lock.
inline bool searches_under_lock(radio_site& site, double& held_ms)
{
    const std::atomic<bool> stop{false};
    if (!br::rf_meter_mutex().acquire(&site, stop))
        return false;
    const auto start = steady::now();
    site.set_trims(0x0010, 0x10);
    std::uint8_t trim = 0;
    float highest = -99.0f;
    float offset = 0.0f;
    br::trim_trace trace;
    bool passed = br::frequency_trim(site.ctx, 1000, mhz, 0, trim, highest, offset, trace);
    std::uint8_t byte = 0;
    double rssi = 0.0;
    passed = br::tx_power_rssi_search(site.ctx, 0, -11.75f, -12.25f, mhz, false, 0, byte, rssi) && passed;
    held_ms = std::chrono::duration<double, std::milli>(steady::now() - start).count();
    (void)br::rf_meter_mutex().release(&site);
    return passed;
}

// 0 when both sites passed every round and the goal was met.
inline int two_sites_under_lock()
{
    radio_site first(1);
    radio_site second(1);
    if (!first.ready || !second.ready) {
        std::printf("radio two-site set-up FAILED\n");
        return 1;
    }
    // Site 1: centre 12, byte 37 reads -12 dBm; site 2: centre 20, byte 44 (both start above the
    // power gate). One meter hears both.
    const zv_test::dut_radio_law law_one = law(12.0, -12.0 - 0.5 * 37);
    const zv_test::dut_radio_law law_two = law(20.0, -12.0 - 0.5 * 44);
    first.set_law(law_one, 0x0010, 0x10);
    second.board->set_law(law_two);
    first.meter->hear(&second.device->hci(), law_two);
    second.ctx.set_devices(second.dut, second.board, first.meter);

    int failures = 0;
    std::vector<double> alone;
    std::vector<double> together;
    std::vector<double> in_lock;
    constexpr int rounds = 5;
    for (int n = 0; n < rounds; ++n) {
        double held = 0.0;
        const auto one_start = steady::now();
        std::thread([&] { failures += searches_under_lock(first, held) ? 0 : 1; }).join();
        alone.push_back(std::chrono::duration<double, std::milli>(steady::now() - one_start).count());
        double held_one = 0.0;
        double held_two = 0.0;
        bool passed_one = false;
        bool passed_two = false;
        const auto both_start = steady::now();
        std::thread a([&] { passed_one = searches_under_lock(first, held_one); });
        std::thread b([&] { passed_two = searches_under_lock(second, held_two); });
        a.join();
        b.join();
        together.push_back(std::chrono::duration<double, std::milli>(steady::now() - both_start).count());
        in_lock.push_back(held_one + held_two);
        failures += (passed_one ? 0 : 1) + (passed_two ? 0 : 1);
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double one = median(alone);
    const double both = median(together);
    const double lock = median(in_lock);
    const double bound = std::max(one, lock);
    const bool met = both <= zvbench::two_site_goal * bound;
    std::printf("radio searches, two sites under the RF lock, %d rounds: %.1f ms against the larger of one site "
                "%.1f ms and both sites' time in the lock %.1f ms = %.3fx (goal at most %.2fx: %s); meter "
                "collisions %d, failed searches %d\n",
                rounds, both, one, lock, both / bound, zvbench::two_site_goal, met ? "met" : "NOT met",
                first.meter->collisions(), failures);
    return met && failures == 0 && first.meter->collisions() == 0 ? 0 : 1;
}

}  // namespace radio_trims_plan
