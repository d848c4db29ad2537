#pragma once
// Plan "rf_items": the RF item group's items on the station's two-site rig
// (tests/benchrun/support/site_rig.h): both DUTs on paced virtual DUTs
// (115200 baud) of a product whose EEPROM layout places the thermal and
// power-level items, each site's fixture carrying its DUT's carrier to the
// simulated MT8852B (GPIB over the loopback LAN), and an LPIQtester on the
// IQ tester simulator whose generator both DUTs hear; both sites' boards
// model 2.5; every deliberate wait on the thread's virtual clock, which also
// moves the site's fixture clock (its golden unit's bursts and what its DUT
// receives of them). A site's run: 2025 and 2050 (the DUT alone), 2801 and
// 2301 (the DUT's receiver with the site's golden unit), then inside the RF
// lock 2298 on three channels and 2180 on the MT8852B and 2320 on the
// LitePoint tester.
//
// Prints per item, one site alone (median of the runs): the instrument's
// round trips (the driver's GetPower/GetFrequency calls; the GPIB commands
// they took counted apart; for 2320 the IQmeasure library calls), the DUT
// commands, and the run as the line sees it (waits plus wall time) split
// into the station (the site thread's processor time outside instrument
// calls; 2320's in-process library included), the instrument (wall time in
// the MT8852B driver's calls) and the DUT line (the rest: the paced line and
// the DUT's waits). Goals: the sweeps take exactly their readings (2298 on
// three channels 36, 2180 12); the station under 1% of a DUT run; two sites
// at once at most 1.05x the larger of one site's run and both sites' time
// in the RF lock, that time counted after the items before the lock, which
// both sites run at once (the lock's time alone printed too); and the
// hand-over from one site's unlock to the other's lock and first instrument
// command. For 2801 and 2301 also the golden unit's transmissions, the
// status queries per 1000-packet burst (2801 asks every 10 ms: at most the
// burst's air time / 10 ms + 2, not a spin) and the item's time against the
// air time its golden unit sent on the site's clock. The station's time is the site thread's processor time outside
// the instrument calls; its share in the program itself (the rest is the
// kernel's pseudo-terminal and socket work for that thread) is held to the
// goal. Then the search calibration items on a rig of their own (search_items).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/time.h>

#include <boost/thread/lock_guard.hpp>

#include "bench/serial_wakeups.h"
#include "bench/site_goals.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/shared_resource_lock.h"
#include "benchrun/core/tester.h"
#include "benchrun/instruments/lpiq/lpiq_tester.h"
#include "benchrun/items/rf/rf_groups.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/site_clock_pauses.h"
#include "benchrun/support/site_rig.h"
#include "sim/iqtester/iqtester_sim.h"
#include "support/thread_virtual_clock.h"
#include "zvbttool/base/strings.h"

namespace rf_items_plan {

namespace br = zvbttool::benchrun;
namespace dev = zvbttool::zvbtdev;
using steady = std::chrono::steady_clock;

// A product whose EEPROM layout holds items 3001-3009; its identity stated.
inline constexpr std::uint32_t key = 0x02908A03;

inline double thread_cpu_ms()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The calling thread's processor time in ms, in the program and in the
// kernel for it (counted in scheduler ticks: read over whole runs).
struct cpu_times {
    double user_ms = 0.0;
    double kernel_ms = 0.0;
};
inline cpu_times thread_cpu()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
    };
    return {ms(usage.ru_utime), ms(usage.ru_stime)};
}
inline cpu_times operator-(const cpu_times& a, const cpu_times& b)
{
    return {a.user_ms - b.user_ms, a.kernel_ms - b.kernel_ms};
}
inline cpu_times& operator+=(cpu_times& a, const cpu_times& b)
{
    a.user_ms += b.user_ms;
    a.kernel_ms += b.kernel_ms;
    return a;
}

inline double ms_between(steady::time_point from, steady::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The site's view of the shared MT8852B driver: forwards every call and
// keeps the calls, their wall and processor time, and the first call's start.
class timed_rf : public dev::CRfIn {
public:
    explicit timed_rf(zvbttool::handle<dev::CRfIn> driver) : CRfIn(driver->type_id()), inner(std::move(driver)) {}
    bool open(const dev::instrument_cfg_type& cfg) override { return inner->open(cfg); }
    bool close() override { return inner->close(); }
    bool is_open() const override { return inner->is_open(); }
    bool GetFrequency(const dev::rf_param_map& params, float& offset) override
    {
        return timed([&] { return inner->GetFrequency(params, offset); });
    }
    bool GetPower(const dev::rf_param_map& params, float& power) override
    {
        return timed([&] { return inner->GetPower(params, power); });
    }

    int calls = 0;
    double wall_ms = 0.0;
    double cpu_ms = 0.0;
    std::optional<steady::time_point> first_call;

private:
    bool timed(const std::function<bool()>& call)
    {
        const auto start = steady::now();
        const double cpu_before = thread_cpu_ms();
        if (!first_call)
            first_call = start;
        const bool done = call();
        cpu_ms += thread_cpu_ms() - cpu_before;
        wall_ms += ms_between(start, steady::now());
        ++calls;
        return done;
    }

    zvbttool::handle<dev::CRfIn> inner;
};

enum class instrument { none, mt8852, litepoint };

struct item_row {
    std::uint32_t item;
    const char* params;
    bool in_lock;
    instrument on;
    int readings;   // the instrument readings the item takes (-1: not a sweep)
    bool tester_item = false;   // a tester member (2301), not one of the RF group's items
};

inline const item_row items[] = {
    {2025, "MEASURE 5 RETRY 0 ALGORITHM 0", false, instrument::none, -1},
    {2050, "RETRY 0 ALGORITHM 0 PARAM_WEEP on", false, instrument::none, -1},
    {2801, "ATTENUATION 20 MAX 5.0 RETRY 0 ALGORITHM 0", false, instrument::none, -1},
    {2301, "PKTTYPE 2DH5 FERLIM 5.0 BERLIM 0.1 PCHSEL on PFREQ 2441 SCHSEL off SFREQ 2402 TCHSEL off TFREQ 2480",
     false, instrument::none, -1, true},
    {2298, "PARAM_PCHSEL 1 PARAM_PFREQ 2402 PARAM_SCHSEL 1 PARAM_SFREQ 2441 PARAM_TCHSEL 1 PARAM_TFREQ 2480", true,
     instrument::mt8852, 36},
    {2180, "PARAM_FREQ 2441 PARAM_BDR_L0 -15 PARAM_BDR_L1 -11 PARAM_BDR_L2 -7 PARAM_BDR_MAX -1 PARAM_EDR_MAX -3 "
           "PARAM_MAX_VGA 127 LIMIT_LOW_THRESHOLD -30 ALGORITHM 0",
     true, instrument::mt8852, 12},
    {2320, "PKTTYPE 1DH5 PARAM_POWER_LEVEL -80 FERLIM 1 PCHSEL 1 PFREQ 2441 SCHSEL 0 SFREQ 2402 TCHSEL 0 TFREQ 2480",
     true, instrument::litepoint, -1},
};
inline constexpr std::size_t item_count = std::size(items);

// One item's figures in one run.
struct item_figures {
    bool passed = false;
    int round_trips = 0;
    std::size_t driver_exchanges = 0;
    std::size_t dut_commands = 0;
    double line_ms = 0.0;   // waits plus wall time
    double station_ms = 0.0;
    double instrument_ms = 0.0;
    double dut_ms = 0.0;
    // The site's golden unit: its transmissions (0xFC72), status queries (0xFC74), air time on the site's clock.
    std::size_t gu_bursts = 0;
    std::size_t gu_queries = 0;
    double air_ms = 0.0;
};

// 1000 2DH1 packets of 1.25 ms each (a slot out, a slot back).
inline constexpr double burst_air_ms = 1250.0;
inline constexpr double status_poll_ms = 10.0;

// One site's run: per item, the time before the lock, in it, and the hand-over marks.
struct run_figures {
    std::vector<item_figures> per_item;
    double wall_ms = 0.0;
    double before_lock_ms = 0.0;
    double in_lock_ms = 0.0;
    steady::time_point acquired;
    steady::time_point released;
    std::optional<steady::time_point> first_instrument_call;
};

// A site's tester and its two RF groups (the MT8852B through timed_rf, the LitePoint tester).
class rf_site {
public:
    rf_site(zv_test::station_rig& rig, int site, zvbttool::handle<dev::LPIQtester> litepoint,
            zvsim::iqtester::iqtester_sim& generator)
        : rig(rig), site(site), generator(generator)
    {
        const br::site_instruments devices = zv_test::station_rig::instruments(site);
        dut = devices.dut;
        ready = devices.board && devices.board->PowerOnCB(true, false) && devices.board->PowerControl(2, true) &&
                dut && dut->open();
        meter = zvbttool::handle<timed_rf>(new timed_rf(devices.rf));
        owner = zvbttool::handle<br::tester>(new br::tester(site, {}, devices.dut, devices.board, devices.rf));
        br::register_items(*owner);
        // The tester's items read their parameters from its script.
        for (const item_row& row : items)
            if (row.tester_item)
                owner->script.items[row.item] = row.params;
        on_mt8852 = br::make_rf_type(owner.get(), site, devices.dut, devices.board,
                                     zvbttool::handle<dev::CRfIn>(meter.get()));
        on_litepoint = br::make_rf_type(owner.get(), site, devices.dut, devices.board,
                                        zvbttool::handle<dev::CRfIn>(litepoint.get()));
    }

    ~rf_site()
    {
        on_mt8852.reset();
        on_litepoint.reset();
        owner.reset();
        if (dut)
            dut->close();
    }
    rf_site(const rf_site&) = delete;
    rf_site& operator=(const rf_site&) = delete;

    bool ready = false;

    run_figures run()
    {
        run_figures f;
        {
            auto& dut = rig.duts[static_cast<std::size_t>(site - 1)]->hci();
            boost::lock_guard<boost::recursive_mutex> guard(dut.mutex());
            dut.chip().rf.register_series[0x2D] = {0x03, 0x03, 0x03, 0x03, 0x03};
        }
        meter->first_call.reset();
        // This thread's pauses move the site's fixture clock.
        zv_test::site_clock_pauses::bind_this_thread(&rig.fixture(site));
        const std::atomic<bool> never{false};
        const auto start = steady::now();
        bool locked = false;
        for (const item_row& row : items) {
            if (row.in_lock && !locked) {
                f.before_lock_ms = ms_between(start, steady::now());
                locked = br::rf_meter_mutex().acquire(owner.get(), never);
                f.acquired = steady::now();
                meter->first_call.reset();
            }
            f.per_item.push_back(run_item(row));
        }
        f.released = steady::now();
        f.first_instrument_call = meter->first_call;
        if (locked)
            (void)br::rf_meter_mutex().release(owner.get());
        f.in_lock_ms = ms_between(f.acquired, f.released);
        f.wall_ms = ms_between(start, steady::now());
        return f;
    }

private:
    item_figures run_item(const item_row& row)
    {
        item_figures f;
        auto& dut = rig.duts[static_cast<std::size_t>(site - 1)]->hci();
        const std::size_t commands_before = dut.command_count();
        const std::size_t exchanges_before = rig.rf_core.log().size();
        const std::size_t library_before = generator.log().size();
        const int calls_before = meter->calls;
        const std::size_t board_packets_before = board_packets().size();
        const std::uint64_t site_clock_before = rig.fixture(site).clock_ms();
        const double meter_wall_before = meter->wall_ms;
        const double meter_cpu_before = meter->cpu_ms;
        const std::uint64_t slept_before = zv_test::thread_virtual_clock::slept_ms();
        const double cpu_before = thread_cpu_ms();
        const auto wall_before = steady::now();
        br::rf_type& group = row.on == instrument::litepoint ? *on_litepoint : *on_mt8852;
        const br::errline_type result = row.tester_item ? owner->item_rf_rxverify_gu(row.item, row.params, {})
                                                        : group.run_item(row.item, row.params, {});
        f.passed = !result.failed;
        if (result.failed)
            std::fprintf(stderr, "site %d item %u: %s %s\n", site, static_cast<unsigned>(row.item),
                         br::errline_code_text(result).c_str(), result.message.c_str());
        const double station = (thread_cpu_ms() - cpu_before) - (meter->cpu_ms - meter_cpu_before);
        f.line_ms = ms_between(wall_before, steady::now()) +
                    static_cast<double>(zv_test::thread_virtual_clock::slept_ms() - slept_before);
        f.instrument_ms = meter->wall_ms - meter_wall_before;
        f.station_ms = station;
        f.dut_ms = std::max(0.0, f.line_ms - f.station_ms - f.instrument_ms);
        f.dut_commands = dut.command_count() - commands_before;
        f.air_ms = static_cast<double>(rig.fixture(site).clock_ms() - site_clock_before);
        const std::vector<zvbttool::byte_vector> board_sent = board_packets();
        for (std::size_t i = board_packets_before; i < board_sent.size(); ++i) {
            const zvbttool::byte_vector& packet = board_sent[i];
            if (packet.size() < 3 || packet[0] != 0x01)
                continue;
            const int opcode = packet[1] | packet[2] << 8;
            f.gu_bursts += opcode == 0xFC72 ? 1 : 0;
            f.gu_queries += opcode == 0xFC74 ? 1 : 0;
        }
        if (row.on == instrument::litepoint) {
            f.round_trips = static_cast<int>(generator.log().size() - library_before);
        } else {
            f.round_trips = meter->calls - calls_before;
            f.driver_exchanges = rig.rf_core.log().size() - exchanges_before;
        }
        return f;
    }

    // What the host sent the site's board (model 2.5 on both sites).
    std::vector<zvbttool::byte_vector> board_packets() const
    {
        return rig.site_board(site).hci().host_packets();
    }

    zv_test::station_rig& rig;
    const int site;
    zvsim::iqtester::iqtester_sim& generator;
    zvbttool::handle<dev::dutbase_type> dut;
    zvbttool::handle<timed_rf> meter;
    zvbttool::handle<br::tester> owner;
    zvbttool::handle<br::rf_type> on_mt8852;
    zvbttool::handle<br::rf_type> on_litepoint;
};

inline double median_of(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Site 1's radio -20 dBm at TX power byte 0, site 2's 2 dB lower; 0.25 dB a step.
inline zvsim::fixture::radio_law law(double p0)
{
    zvsim::fixture::radio_law l;
    l.p0_dbm = p0;
    l.db_per_step = 0.25;
    return l;
}

// The search calibration items on a kw6301-line product, site 1 alone on
// the MT8852B: 2580's crystal bisection (31 steps: fewest ceil(log2 31) + 1
// readings) for centres across the field, and 2640's close-to-lower search
// of the open-loop index (fewest: the start's distance to the lowest index
// in the window, plus the reading that finds it and the one below it) for
// windows across the table. Prints the readings beside the fewest (goal: at
// most one more) and the station's time against the run (goal under 1%).
// The two-site figures of these items are not taken here.
inline int search_items()
{
    constexpr std::uint32_t kw6301_key = 0x06108A1C;
    zv_test::station_rig rig(kw6301_key);
    rig.hear_fixture_radios();
    if (!rig.attach_sites() || !rig.create_devices() || !rig.publish_instruments()) {
        std::printf("search items: rig set-up FAILED\n");
        return 1;
    }
    zvbttool::dc_set_size(br::DEVICE_ID, rig.device_key);
    const br::site_instruments devices = zv_test::station_rig::instruments(1);
    if (!devices.board || !devices.board->PowerOnCB(true, false) || !devices.board->PowerControl(2, true) ||
        !devices.dut || !devices.dut->open()) {
        std::printf("search items: DUT open FAILED\n");
        return 1;
    }
    const zvbttool::handle<timed_rf> meter(new timed_rf(devices.rf));
    const zvbttool::handle<br::tester> owner(new br::tester(1, {}, devices.dut, devices.board, devices.rf));
    br::register_items(*owner);
    const zvbttool::handle<br::rf_type> group =
        br::make_rf_type(owner.get(), 1, devices.dut, devices.board, zvbttool::handle<dev::CRfIn>(meter.get()));
    zvsim::vdut::controller& chip = rig.firmware(1);
    const auto set_registers = [&chip](std::uint16_t crystal, std::uint16_t open_loop) {
        boost::lock_guard<boost::recursive_mutex> guard(chip.mutex());
        chip.chip().rf_registers[0x14] = crystal;
        chip.chip().rf_registers[0x62] = open_loop;
    };
    int failed = 0;
    double station_total = 0.0;
    double line_total = 0.0;
    zvbench::wakeups wakeups;
    const auto run_one = [&](std::uint32_t item, const std::string& params, int fewest, const std::string& what) {
        const zvbench::wakeups woken = zvbench::wakeups::of_this_thread();
        const int calls_before = meter->calls;
        const double meter_cpu_before = meter->cpu_ms;
        const std::uint64_t slept_before = zv_test::thread_virtual_clock::slept_ms();
        const double cpu_before = thread_cpu_ms();
        const auto wall_before = steady::now();
        const br::errline_type result = group->run_item(item, params, {});
        const double station = (thread_cpu_ms() - cpu_before) - (meter->cpu_ms - meter_cpu_before);
        const double line = ms_between(wall_before, steady::now()) +
                            static_cast<double>(zv_test::thread_virtual_clock::slept_ms() - slept_before);
        const int readings = meter->calls - calls_before;
        const bool met = !result.failed && readings <= fewest + 1;
        std::printf("item %u %s: %2d readings, fewest %2d (goal at most one more: %s)%s; line %.1f ms, station "
                    "%.2f ms\n",
                    static_cast<unsigned>(item), what.c_str(), readings, fewest, met ? "met" : "NOT met",
                    result.failed ? (" " + br::errline_code_text(result) + " " + result.message).c_str() : "", line,
                    station);
        failed |= met ? 0 : 1;
        station_total += station;
        line_total += line;
        wakeups += zvbench::wakeups::of_this_thread() - woken;
    };

    const int bisection_fewest = static_cast<int>(std::ceil(std::log2(31.0))) + 1;
    for (const double centre : {3.0, 10.0, 16.0, 22.0, 29.0}) {
        zvsim::fixture::radio_law l;
        l.centre_field = centre;
        rig.fixture(1).set_radio(l);
        set_registers(0x0310, 0x00F3);
        run_one(2580, "TOLERANCE 1000 RETRY 0 ALGORITHM 0", bisection_fewest,
                zvbttool::format_string("centre %2.0f", centre));
    }
    // The open-loop codes of indices 0..11 and a law of 1 dB a code from -30 dBm.
    constexpr int codes[] = {0, 1, 2, 3, 6, 7, 10, 11, 14, 15, 18, 19};
    zvsim::fixture::radio_law power;
    power.power_code = {zvsim::fixture::code_store::rf_register, 0x62, 0x1F, 0};
    power.p0_dbm = -30.0;
    power.db_per_step = 1.0;
    rig.fixture(1).set_radio(power);
    for (const int start : {0, 5, 11}) {
        for (const double min : {-29.5, -22.5, -15.5}) {
            const double max = min + 4.0;
            int lowest = 0;
            while (lowest < 11 && -30.0 + codes[lowest] < min)
                ++lowest;
            set_registers(0x0310, static_cast<std::uint16_t>(codes[start]));
            run_one(2640, zvbttool::format_string("MAX %.1f MIN %.1f RETRY 0 ALGORITHM 0", max, min),
                    std::abs(start - lowest) + 2,
                    zvbttool::format_string("start %2d, window %.1f..%.1f", start, min, max));
        }
    }
    const bool station_met = station_total < line_total / 100.0;
    std::printf("search items, one DUT: line %.1f ms, station %.2f ms = %.3f%% (goal under 1%%: %s)\n", line_total,
                station_total, 100.0 * station_total / line_total, station_met ? "met" : "NOT met");
    failed |= station_met ? 0 : 1;
    std::printf("search items, all runs together as one DUT: %s\n", zvbench::wakeups_text(wakeups, 1).c_str());
    devices.dut->close();
    return failed;
}

}  // namespace rf_items_plan

inline int plan_rf_items_on_rig()
{
    using namespace rf_items_plan;
    zv_test::thread_virtual_clock virtual_clock;
    zv_test::site_clock_pauses site_clocks;
    std::printf("rf_items: two sites on the rig, the MT8852B hearing both fixtures, %u processors\n",
                std::thread::hardware_concurrency());
    zv_test::station_rig rig(key, zvsim::vdut::chip_identity{key, "k8a03_SHS", 0x0100, 0, 0, 16},
                             zv_test::rig_chips::plain, zvsim::board::board_model::model2_5);
    rig.fixture(1).set_radio(law(-20.0));
    rig.fixture(2).set_radio(law(-22.0));
    rig.hear_fixture_radios();
    for (auto& dut : rig.duts) {
        boost::lock_guard<boost::recursive_mutex> guard(dut->hci().mutex());
        dut->hci().chip().rf.thermal.fitted = true;
        dut->hci().chip().rf.thermal.codes = {1, 1, 1, 1, 1, 0x0C, 1, 1};
    }
    if (!rig.attach_sites() || !rig.create_devices() || !rig.publish_instruments()) {
        std::printf("rig set-up FAILED\n");
        return 1;
    }
    zvbttool::dc_set_size(br::DEVICE_ID, rig.device_key);
    zvbttool::dc_set_string(br::STRI_RF_IQTESTER_CABLE_PORT, "LEFT(RF1)");

    zvsim::iqtester::iqtester_sim generator;
    for (auto& dut : rig.duts)
        generator.receivers.push_back(&dut->hci());
    generator.cw_input = [&rig](long long hz) { return rig.carriers_on_air(hz); };
    auto litepoint = dev::make_lpiq_tester();
    dev::instrument_cfg_type cfg;
    cfg.kind = dev::instrument_cfg_type::kind_lan;
    cfg.address = "127.0.0.1";
    if (!litepoint->load_iqmeasure() || !litepoint->open(cfg)) {
        std::printf("LitePoint tester set-up FAILED\n");
        return 1;
    }

    int failed = 0;
    {
        rf_site first_site(rig, 1, litepoint, generator);
        rf_site second_site(rig, 2, litepoint, generator);
        rf_site* sites[2] = {&first_site, &second_site};
        if (!first_site.ready || !second_site.ready) {
            std::printf("DUT open FAILED\n");
            return 1;
        }
        (void)sites[0]->run();   // warm-up
        constexpr int runs = 7;
        std::vector<run_figures> alone[2];
        std::vector<run_figures> together[2];
        std::vector<double> both_wall;
        cpu_times site_cpu[2];
        zvbench::wakeups site_wakeups[2];
        for (int n = 0; n < runs; ++n) {
            for (int s = 0; s < 2; ++s)
                std::thread([&, s] {
                    const cpu_times before = thread_cpu();
                    const zvbench::wakeups woken = zvbench::wakeups::of_this_thread();
                    alone[s].push_back(sites[s]->run());
                    site_cpu[s] += thread_cpu() - before;
                    site_wakeups[s] += zvbench::wakeups::of_this_thread() - woken;
                }).join();
            const auto start = steady::now();
            run_figures first;
            run_figures second;
            std::thread a([&] { first = sites[0]->run(); });
            std::thread b([&] { second = sites[1]->run(); });
            a.join();
            b.join();
            both_wall.push_back(ms_between(start, steady::now()));
            together[0].push_back(first);
            together[1].push_back(second);
        }

        // Per item, site 1 alone.
        double station_total = 0.0;
        double line_total = 0.0;
        for (std::size_t i = 0; i < item_count; ++i) {
            const item_row& row = items[i];
            std::vector<double> line, station, meter, dut;
            int round_trips = 0;
            std::size_t exchanges = 0;
            std::size_t commands = 0;
            int failures = 0;
            std::vector<double> air, queries_per_burst;
            for (const run_figures& f : alone[0]) {
                const item_figures& x = f.per_item[i];
                line.push_back(x.line_ms);
                station.push_back(x.station_ms);
                meter.push_back(x.instrument_ms);
                dut.push_back(x.dut_ms);
                round_trips = x.round_trips;
                exchanges = x.driver_exchanges;
                commands = x.dut_commands;
                failures += x.passed ? 0 : 1;
                air.push_back(x.air_ms);
                if (x.gu_bursts > 0)
                    queries_per_burst.push_back(static_cast<double>(x.gu_queries) / static_cast<double>(x.gu_bursts));
            }
            station_total += median_of(station);
            line_total += median_of(line);
            std::string readings;
            if (row.readings >= 0) {
                const bool exact = round_trips == row.readings;
                readings = zvbttool::format_string(" (goal exactly %d: %s)", row.readings, exact ? "met" : "NOT met");
                failed |= exact ? 0 : 1;
            }
            std::printf("item %u: %d instrument round trips%s, %zu driver exchanges, %zu DUT commands; line %.1f ms = "
                        "station %.2f + instrument %.1f + DUT line %.1f ms; failed runs %d\n",
                        static_cast<unsigned>(row.item), round_trips, readings.c_str(), exchanges, commands,
                        median_of(line), median_of(station), median_of(meter), median_of(dut),
                        failures);
            failed |= failures != 0 ? 1 : 0;
            if (row.item == 2801 && !queries_per_burst.empty()) {
                const double per_burst = median_of(queries_per_burst);
                const bool polled = per_burst <= burst_air_ms / status_poll_ms + 2.0;
                std::printf("item %u: %.0f status queries per 1000-packet burst of %.0f ms air time (goal at most "
                            "%.0f, a 10 ms poll: %s); item %.1f ms against %.0f ms of air on the site's clock\n",
                            static_cast<unsigned>(row.item), per_burst, burst_air_ms,
                            burst_air_ms / status_poll_ms + 2.0, polled ? "met" : "NOT met", median_of(line),
                            median_of(air));
                failed |= polled ? 0 : 1;
            } else if (row.item == 2301) {
                // Its golden unit sends until stopped; the DUT counts while the item waits on the site's clock.
                std::printf("item 2301: item %.1f ms against %.0f ms of the golden unit's air on the site's clock\n",
                            median_of(line), median_of(air));
            }
        }
        // The station's share in the program itself, the rest being the
        // kernel's pseudo-terminal and socket work for the site thread.
        const double program_share = site_cpu[0].user_ms / (site_cpu[0].user_ms + site_cpu[0].kernel_ms);
        const double program_ms = station_total * program_share;
        const bool station_met = program_ms < line_total / 100.0;
        std::printf("one DUT's RF items: line %.1f ms, station %.2f ms = %.3f%%, of it in the program %.2f ms = %.3f%% "
                    "(goal under 1%%: %s) and %.0f%% in the kernel for the site thread (its pseudo-terminal and socket "
                    "calls)\n",
                    line_total, station_total, 100.0 * station_total / line_total, program_ms,
                    100.0 * program_ms / line_total, station_met ? "met" : "NOT met", 100.0 * (1.0 - program_share));
        failed |= station_met ? 0 : 1;
        std::printf("site 1 alone, %s\n", zvbench::wakeups_text(site_wakeups[0], runs).c_str());

        // Two sites against one, under the RF lock.
        std::vector<double> one_wall, locks, before, handover_lock, handover_first;
        for (int n = 0; n < runs; ++n) {
            one_wall.push_back(std::max(alone[0][static_cast<std::size_t>(n)].wall_ms,
                                        alone[1][static_cast<std::size_t>(n)].wall_ms));
            const run_figures& a = together[0][static_cast<std::size_t>(n)];
            const run_figures& b = together[1][static_cast<std::size_t>(n)];
            locks.push_back(a.in_lock_ms + b.in_lock_ms);
            before.push_back(std::max(a.before_lock_ms, b.before_lock_ms));
            const run_figures& earlier = a.acquired < b.acquired ? a : b;
            const run_figures& later = a.acquired < b.acquired ? b : a;
            handover_lock.push_back(ms_between(earlier.released, later.acquired));
            if (later.first_instrument_call)
                handover_first.push_back(ms_between(earlier.released, *later.first_instrument_call));
        }
        const double one = median_of(one_wall);
        const double both = median_of(both_wall);
        const double lock_time = median_of(locks);
        const double before_lock = median_of(before);
        // The sites run the items before the lock at once, then hold the lock in turn.
        const double reference = std::max(one, before_lock + lock_time);
        const bool two_met = both <= zvbench::two_site_goal * reference;
        std::printf("two sites at once: %.1f ms; one site %.1f ms, both sites in the RF lock %.1f ms after the items "
                    "before it (%.1f ms, both sites at once): %.3fx the larger (goal at most %.2fx: %s); against the "
                    "lock's time alone %.3fx\n",
                    both, one, lock_time, before_lock, both / reference, zvbench::two_site_goal,
                    two_met ? "met" : "NOT met", both / std::max(one, lock_time));
        std::printf("hand-over: one site's unlock to the other's lock %.3f ms, to its first instrument command "
                    "%.3f ms (medians of %d)\n",
                    median_of(handover_lock), median_of(handover_first), runs);
        failed |= two_met ? 0 : 1;
        int analyser_collisions = 0;
        {
            const std::lock_guard<std::mutex> hold(generator.lock());
            analyser_collisions = generator.collisions;
        }
        {
            boost::lock_guard<boost::mutex> hold(rig.rf_core.mutex());
            std::printf("collisions on the MT8852B %d, on the LitePoint analyser %d\n", rig.rf_model.collisions,
                        analyser_collisions);
            failed |= rig.rf_model.collisions + analyser_collisions != 0 ? 1 : 0;
        }
        if (!br::rf_meter_mutex().is_free()) {
            std::printf("RF lock still held: FAILED\n");
            failed = 1;
        }
    }
    generator.cw_input = nullptr;
    litepoint->close();
    return failed;
}

// The group's items on the rig, then the search items on a rig of their own.
inline int plan_rf_items()
{
    const int failed = plan_rf_items_on_rig();
    return failed | rf_items_plan::search_items();
}
