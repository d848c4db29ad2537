#pragma once
// Plan "trims": the regulator trim loops of the power-management group on a
// model 2.5 board (the station's driver on a pseudo-terminal paced at 115200
// baud) whose site fixture ties it to an audio-line DUT (a chip model on its
// own paced virtual DUT); every deliberate wait is on the thread's virtual
// clock. Each search runs from several start codes:
//
// - Close on the 3.1 V LDO (3.10 V at code 5, 25 mV a code, steps 0 to 10,
//   window 3.04 V to 3.16 V), Binary on the RF LDO (1.20 V at code 3, 20 mV,
//   steps 0 to 7, window 1.17 V to 1.23 V), All_step on the CLDO (five codes).
//
// Prints per search the readings taken beside the fewest the algorithm can
// take on that physics (Close: the readings to the window, the walk across
// it, one more; Binary: ceil(log2(step max - step min)) + 1; All_step: the
// list's length), noiseless (goal: at most one more) and with 2 mV and 8 mV
// of noise per SAR reading (the spread over 10 runs); the station's own time (the
// thread's processor time) against the run as the line sees it (virtual
// waits plus wall time), the device exchanges counted apart (goal: under 1%);
// and the wall time of two sites trimming at once against one (goal: at most
// 1.05x). The radio searches (engine_plan_trims_radio.h) and the PMU
// register and output voltage trims (engine_plan_trims_pmu.h) follow, their
// station and line time counted into the same one-DUT-run figure.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

#include <boost/thread/lock_guard.hpp>

#include "bench/site_goals.h"
#include "benchrun/core/tester.h"
#include "benchrun/registry/tester_registry.h"
#include "zvbttool/base/strings.h"
#include "benchrun/instruments/wendmark/wendmark2_5.h"
#include "benchrun/items/pmu/pmu_type.h"
#include "benchrun/support/trim_rails.h"
#include "bench/engine_plan_trims_radio.h"
#include "sim/board/virtual_board.h"
#include "sim/fixture/site_fixture.h"
#include "sim/vdut/chip_identities.h"
#include "sim/vdut/vdut.h"
#include "support/thread_virtual_clock.h"
#include "zvbttool/chips/dut_factory.h"

namespace trims_plan {

namespace br = zvbttool::benchrun;
using steady = std::chrono::steady_clock;

inline constexpr std::uint32_t line_bytes_per_second = 11520;   // 115200 baud, 8N1
inline constexpr std::size_t conversions_per_reading = 5;       // model 2.5 averages five SAR readings

// One search: its loop on one regulator, the law's noiseless volts by code.
struct search {
    const char* name;
    br::pmu_trim_config config;
    const char* init;
    const char* set;
    const char* channel;   // of gu_set_multiplexer
    std::function<void(zvsim::vdut::chip_state&, int)> start_at;   // puts the DUT's trim at a code
    std::vector<int> starts;
    std::function<int(int)> fewest;                                 // by start code
};

// The noise per SAR reading the searches also run with, and how often.
inline constexpr double noise_levels[] = {0.002, 0.008};
inline constexpr int noisy_runs = 10;

inline double ldo31_volts(int code) { return 3.10 + 0.025 * (code - 5); }

// Close from a start code on the 3.1 V LDO: the readings outside the window
// on the way in, the in-window codes walked in the lowering direction, one more.
inline int fewest_close(int start)
{
    const double low = 3.04;
    const double high = 3.16;
    const auto inside = [&](int c) { return ldo31_volts(c) >= low && ldo31_volts(c) <= high; };
    int readings = 0;
    int code = start;
    while (code >= 0 && code <= 10 && !inside(code)) {
        ++readings;
        code += ldo31_volts(code) < low ? 1 : -1;
    }
    while (code >= 0 && inside(code)) {
        ++readings;
        --code;
    }
    return code >= 0 ? readings + 1 : readings;
}

inline std::vector<search> searches()
{
    const int binary_fewest = static_cast<int>(std::ceil(std::log2(7.0 - 0.0))) + 1;
    return {
        {"Close, LDO 3.1 V",
         {"3V1_LDO_HV", 1, 3.16, 3.04, "135525:TRIM_VOLTAGE", "135535:TRIM_VALUE", "Close", 15, 0.1, 0},
         "ldo31_cal_init", "ldo31_cal_set", "3V3_LDO",
         [](zvsim::vdut::chip_state& s, int code) { s.pmu_registers[0x05] = static_cast<std::uint16_t>(code << 12); },
         {0, 2, 5, 8, 10}, fewest_close},
        {"Binary, RF LDO",
         {"RFLDO", 1, 1.23, 1.17, "137515:VOLT", "137525:STEP", "Binary", 15, 0.03, 0}, "rfldo1v2_cal_init",
         "rfldo_cal_set", "VOL1",
         [](zvsim::vdut::chip_state& s, int code) { s.xmem[0xA4BD] = static_cast<std::uint8_t>(0x08 | code); },
         {0, 3, 6, 7}, [binary_fewest](int) { return binary_fewest; }},
        {"All_step, CLDO",
         {"CLDO1V2", 1, 1.27, 1.18, "137015:VOLT", "137025:STEP", "All_step", 15, 0.1, 1}, "cldo1v2_cal_init",
         "cldo1v2_cal_set", "VOL2",
         [](zvsim::vdut::chip_state& s, int code) { s.xmem[0xA4BC] = static_cast<std::uint8_t>(code); },
         {0, 7}, [](int) { return 5; }},
    };
}

inline double thread_cpu_ms()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// One site: the model 2.5 board and the DUT on paced lines, the fixture between them, a tester and its group.
class trim_site {
public:
    // The DUT's key gives its chip identity on the virtual DUT (when it has
    // one) and, unless make_dut builds the DUT object, the object itself.
    using dut_maker = std::function<zvbttool::handle<zvbttool::zvbtdev::dutbase_type>(const std::wstring& port)>;
    explicit trim_site(int site, std::uint32_t key = zv_test::audio_line_key, const dut_maker& make_dut = {})
    {
        zvsim::vdut::pty_options paced;
        paced.bytes_per_second = line_bytes_per_second;
        board_sim = zvsim::board::virtual_board::on_pty(zvsim::board::board_model::model2_5, site, paced);
        device = zvsim::vdut::virtual_dut::on_pty(paced);
        {
            boost::lock_guard<boost::recursive_mutex> guard(device->hci().mutex());
            if (const zvsim::vdut::chip_identity* identity = zvsim::vdut::find_chip_identity(key))
                zvsim::vdut::apply_identity(device->hci().chip(), *identity);
        }
        physics = std::make_unique<zvsim::fixture::site_fixture>(nullptr, static_cast<std::uint64_t>(site));
        zv_test::add_audio_line_rails(*physics);
        board_sim->board().wire_dut(&device->hci(), physics.get());
        board = zvbttool::zvbtdev::make_wendmark2_5({});
        zvbttool::zvbtdev::instrument_cfg_type cfg;
        cfg.kind = zvbttool::zvbtdev::instrument_cfg_type::kind_com_board;
        cfg.port = board_sim->port_name();
        cfg.baud = 115200;
        ready = board->open(cfg) && board->PowerOnCB(true, false) && board->PowerControl(2, true);
        dut = make_dut ? make_dut(device->port_name()) : zvbttool::zvbtdev::create_dut_by_key(device->port_name(), key);
        ready = ready && dut && dut->open();
        owner = zvbttool::handle<br::tester>(
            new br::tester(site, {}, dut, zvbttool::handle<zvbttool::zvbtdev::test_board_type>(board.get()), {}));
        br::register_items(*owner);
        group = br::make_pmu_type(owner.get(), site, dut, owner->instruments.board);
    }
    ~trim_site()
    {
        group.reset();
        owner.reset();
        if (dut)
            dut->close();
        dut.reset();
        if (board)
            board->close();
        board.reset();
        board_sim->board().wire_dut(nullptr);
    }
    trim_site(const trim_site&) = delete;
    trim_site& operator=(const trim_site&) = delete;

    // One search from a start code.
    struct figures {
        bool passed = false;
        int readings = 0;
        double cpu_ms = 0.0;
        double line_ms = 0.0;   // virtual waits plus wall time
        std::size_t exchanges = 0;
    };
    figures run(const search& s, int start)
    {
        {
            boost::lock_guard<boost::recursive_mutex> guard(device->hci().mutex());
            s.start_at(device->hci().chip(), start);
        }
        if (!br::gu_set_multiplexer(*board, s.channel))
            return {};
        return measure([&] { return !group->trim_adjust(1000, s.config, s.set, s.init, {}).failed; });
    }
    // One search given as a call that answers whether it passed.
    figures measure(const std::function<bool()>& search)
    {
        figures f;
        const std::size_t readings_before = physics->readings();
        const std::size_t exchanges_before = device->hci().command_count() + board_sim->hci().command_count();
        const std::uint64_t slept_before = zv_test::thread_virtual_clock::slept_ms();
        const double cpu_before = thread_cpu_ms();
        const auto wall_before = steady::now();
        const bool passed = search();
        f.cpu_ms = thread_cpu_ms() - cpu_before;
        const double wall_ms = std::chrono::duration<double, std::milli>(steady::now() - wall_before).count();
        f.line_ms = wall_ms + static_cast<double>(zv_test::thread_virtual_clock::slept_ms() - slept_before);
        f.exchanges = device->hci().command_count() + board_sim->hci().command_count() - exchanges_before;
        f.readings = static_cast<int>((physics->readings() - readings_before) / conversions_per_reading);
        f.passed = passed;
        return f;
    }

    bool ready = false;
    std::unique_ptr<zvsim::board::virtual_board> board_sim;
    std::unique_ptr<zvsim::vdut::virtual_dut> device;
    std::unique_ptr<zvsim::fixture::site_fixture> physics;
    zvbttool::handle<zvbttool::zvbtdev::wendmark2_5> board;
    zvbttool::handle<zvbttool::zvbtdev::dutbase_type> dut;
    zvbttool::handle<br::tester> owner;
    zvbttool::handle<br::pmu_type> group;
};

// Every search from every start code, noiseless; the wall time in ms.
inline double run_all(trim_site& site, int& failures)
{
    const auto start = steady::now();
    for (const search& s : searches())
        for (const int code : s.starts)
            failures += site.run(s, code).passed ? 0 : 1;
    return std::chrono::duration<double, std::milli>(steady::now() - start).count();
}

inline double median_of(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The wall time of two sites running the searches at once against one site
// alone (the median of five rounds); 0 when no search failed.
inline int two_sites(const char* what, trim_site& first, trim_site& second,
                     const std::function<double(trim_site&, int&)>& run_searches)
{
    int failures = 0;
    std::vector<double> alone;
    std::vector<double> together;
    constexpr int rounds = 5;
    for (int n = 0; n < rounds; ++n) {
        double one = 0.0;
        std::thread([&] { one = run_searches(first, failures); }).join();
        alone.push_back(one);
        const auto start = steady::now();
        int failures_two = 0;
        std::thread a([&] { (void)run_searches(first, failures); });
        std::thread b([&] { (void)run_searches(second, failures_two); });
        a.join();
        b.join();
        failures += failures_two;
        together.push_back(std::chrono::duration<double, std::milli>(steady::now() - start).count());
    }
    const double one = median_of(alone);
    const double both = median_of(together);
    std::printf("%s, %d rounds: %.1f ms against %.1f ms = %.3fx (goal at most %.2fx: %s); failed searches %d\n",
                what, rounds, both, one, both / one, zvbench::two_site_goal,
                both <= zvbench::two_site_goal * one ? "met" : "NOT met", failures);
    return failures != 0 ? 1 : 0;
}

}  // namespace trims_plan

// The PMU register and output voltage trims run on trim_site.
#include "bench/engine_plan_trims_pmu.h"

inline int plan_trims()
{
    using namespace trims_plan;
    zv_test::thread_virtual_clock virtual_clock;
    int failed = 0;
    std::printf("trims: model 2.5 board and audio-line DUT on paced lines, %u processors\n",
                std::thread::hardware_concurrency());
    {
        trim_site site(1);
        if (!site.ready) {
            std::printf("site set-up FAILED\n");
            return 1;
        }
        double cpu_total = 0.0;
        double line_total = 0.0;
        std::size_t exchanges_total = 0;
        for (const search& s : searches()) {
            for (const int start : s.starts) {
                site.physics->set_noise(0.0);
                const trim_site::figures quiet = site.run(s, start);
                const int fewest = s.fewest(start);
                cpu_total += quiet.cpu_ms;
                line_total += quiet.line_ms;
                exchanges_total += quiet.exchanges;
                std::string spreads;
                for (const double sigma : noise_levels) {
                    site.physics->set_noise(sigma);
                    std::vector<double> noisy;
                    int noisy_failures = 0;
                    for (int n = 0; n < noisy_runs; ++n) {
                        const trim_site::figures f = site.run(s, start);
                        noisy.push_back(f.readings);
                        noisy_failures += f.passed ? 0 : 1;
                    }
                    std::sort(noisy.begin(), noisy.end());
                    spreads += zvbttool::format_string("; %.0f mV noise: %.0f..%.0f, median %.0f, %d of %d failed",
                                                       sigma * 1000.0, noisy.front(), noisy.back(), median_of(noisy),
                                                       noisy_failures, noisy_runs);
                }
                const bool met = quiet.passed && quiet.readings <= fewest + 1;
                std::printf("%-18s from %2d: %2d readings, fewest %2d (goal at most one more: %s)%s; noiseless %zu "
                            "exchanges, line %.0f ms, station %.2f ms\n",
                            s.name, start, quiet.readings, fewest, met ? "met" : "NOT met", spreads.c_str(),
                            quiet.exchanges, quiet.line_ms, quiet.cpu_ms);
                failed |= met ? 0 : 1;
            }
        }
        site.physics->set_noise(0.0);
        failed |= radio_trims_plan::run(cpu_total, line_total, exchanges_total);
        failed |= pmu_trims_plan::run(cpu_total, line_total, exchanges_total);
        std::printf("all searches noiseless as one DUT run: %zu device exchanges, the run as the line sees it %.0f ms, "
                    "station %.2f ms = %.3f%% (goal under 1%%: %s)\n",
                    exchanges_total, line_total, cpu_total, 100.0 * cpu_total / line_total,
                    cpu_total < line_total / 100.0 ? "met" : "NOT met");
        failed |= cpu_total < line_total / 100.0 ? 0 : 1;
    }

    // Two sites against one: the same searches, each site on its own thread.
    trim_site first(1);
    trim_site second(2);
    if (!first.ready || !second.ready) {
        std::printf("two-site set-up FAILED\n");
        return 1;
    }
    failed |= two_sites("two sites against one", first, second, run_all);
    failed |= radio_trims_plan::two_sites_under_lock();
    const std::unique_ptr<trim_site> pmu_first = pmu_trims_plan::make_site(1);
    const std::unique_ptr<trim_site> pmu_second = pmu_trims_plan::make_site(2);
    if (!pmu_first->ready || !pmu_second->ready) {
        std::printf("PMU two-site set-up FAILED\n");
        return 1;
    }
    failed |= two_sites("PMU and output trims, two sites against one", *pmu_first, *pmu_second,
                        pmu_trims_plan::run_all);
    return failed;
}
