#pragma once
// Plan "mt8852_items": the two-site rig (tests/benchrun/support/site_rig.h)
// with its MT8852B, each site's tester running item 8000 and the fourteen
// BDR and EDR result items with the extended results on, as built, inside the
// plan's MT8852 lock: the script pages each site's DUT through its fixture.
// The LE items stay out: with them the script runs through the UART bridge,
// whose reader threads wait on the tick, which the virtual clock holds still
// off the site threads. Every deliberate wait is on the site thread's
// virtual clock.
//
// Prints per DUT the run as the line sees it (waits plus wall time), the
// station's time (the site thread's processor time and the making of its
// tester) and their ratio; each site alone against both at once, the one
// taken as the larger of one site's run and both sites' time inside the
// RF lock (the lock holds one site while the other measures); and the GPIB
// round trips per DUT with the median round trip of a result query against
// the bare TCP floor (a line echo on 127.0.0.1, its trips taken in turn with
// the queries). Every two-site figure is printed with its spread (quartiles
// of its rounds). Goals: station time under 1% of the run; two sites at most
// 1.05x; round trips within 1.1x the floor at the median.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bench/engine_plan_rig.h"
#include "bench/site_goals.h"
#include "bench/tcp_echo.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/msf_records.h"
#include "benchrun/core/shared_resource_lock.h"
#include "benchrun/core/tester.h"
#include "benchrun/instruments/can885x/can885x.h"
#include "benchrun/instruments/shielding_box_base.h"
#include "benchrun/items/rf/mt8852_ext_results.h"
#include "benchrun/items/rf/mt8852_results.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/site_rig.h"
#include "support/thread_virtual_clock.h"
#include "zvbttool/platform/tone.h"

namespace mt8852_plan {

namespace br = zvbttool::benchrun;
using steady = std::chrono::steady_clock;

// An instrument block's fixed steps (lock, cable loss, unlock), run as built beside the rig plan's.
struct block_steps {
    std::uint32_t lock;
    std::uint32_t cable_loss;
    std::uint32_t unlock;
};
inline constexpr block_steps mt8852_steps{7999100, 7999200, 8999200};

inline constexpr std::uint32_t result_items[] = {8050, 8100, 8150, 8200, 8250, 8300, 8350,
                                                 8400, 8605, 8610, 8615, 8620, 8625, 8630};

// Every result kind's ORESULT line and the XRESULT lines of its stages, all PASS.
inline std::vector<std::string> result_lines()
{
    std::vector<std::string> lines;
    for (int kind = 0; kind < br::mt8852_kind_count; ++kind) {
        const auto* row = br::find_mt8852_result_kind(kind);
        const std::string test = zvbttool::zvbtdev::Can885x::test_name(row->test_bit);
        std::string line = test + "0";
        for (int field = 1; field < row->field_count; ++field)
            line += ",1";
        lines.push_back(line);
        const std::size_t values = br::mt8852_ext_column_keys(row->item, 0).size();
        const std::size_t fields = row->item == 8350 ? 13 : values + 1;
        for (const auto& pair : br::mt8852_stage_pairs(row->item)) {
            std::string x = "X" + test + "," + zvbttool::zvbtdev::can885x_item_name(pair.first);
            for (std::size_t field = 2; field < fields; ++field)
                x += ",1";
            lines.push_back(x);
        }
    }
    return lines;
}

// Per round: the sites' time inside the RF lock (lock step to unlock step).
struct lock_figures {
    std::mutex lock;
    std::map<int, steady::time_point> taken;
    double held_ms = 0.0;
};

inline br::registry_hook hook(rig_plan::run_figures& figures, lock_figures& locks, block_steps block)
{
    const br::registry_hook base = rig_plan::hook(figures);
    return [base, &locks, block](br::tester& owner, br::step_map& registry) {
        const br::step_map built = registry;
        base(owner, registry);
        for (const std::uint32_t key : {block.lock, block.cable_loss, block.unlock})
            registry[key] = built.at(key);
        const br::step_function lock_step = registry.at(block.lock);
        registry[block.lock] = [lock_step, &locks, &owner](std::uint32_t item, const std::string& params,
                                                        const br::errline_type& in) {
            const br::errline_type out = lock_step(item, params, in);
            const std::lock_guard<std::mutex> guard(locks.lock);
            locks.taken[owner.site] = steady::now();
            return out;
        };
        const br::step_function unlock_step = registry.at(block.unlock);
        registry[block.unlock] = [unlock_step, &locks, &owner](std::uint32_t item, const std::string& params,
                                                          const br::errline_type& in) {
            {
                const std::lock_guard<std::mutex> guard(locks.lock);
                locks.held_ms +=
                    std::chrono::duration<double, std::milli>(steady::now() - locks.taken[owner.site]).count();
            }
            return unlock_step(item, params, in);
        };
    };
}

inline double round_seconds(const std::vector<int>& sites, rig_plan::run_figures& figures, lock_figures& locks,
                            block_steps block)
{
    std::vector<zvbttool::handle<br::tester>> testers;
    const auto start = steady::now();
    for (const int site : sites)
        testers.push_back(
            br::create_tester_for_tests(site, {}, zv_test::station_rig::instruments(site), hook(figures, locks, block)));
    const double create_ms = std::chrono::duration<double, std::milli>(steady::now() - start).count();
    {
        const std::lock_guard<std::mutex> guard(figures.lock);
        figures.create_ms.push_back(create_ms / static_cast<double>(sites.size()));
    }
    for (auto& t : testers)
        t->join();
    return std::chrono::duration<double>(steady::now() - start).count();
}

// The bare TCP floor: one line round trip through an echo on 127.0.0.1, on
// a connection kept open, so its trips interleave with the queries they are
// held against (both then see the same load).
class tcp_floor {
public:
    tcp_floor()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(echo.port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            fd = -1;
            return;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~tcp_floor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    tcp_floor(const tcp_floor&) = delete;
    tcp_floor& operator=(const tcp_floor&) = delete;

    // One round trip of the line in microseconds; 0 when the echo is not there.
    double trip_us(const std::string& line)
    {
        if (fd < 0)
            return 0.0;
        char reply[256];
        const auto start = steady::now();
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        std::size_t got = 0;
        while (got < line.size()) {
            const ssize_t r = ::recv(fd, reply + got, sizeof reply - got, 0);
            if (r <= 0)
                return 0.0;
            got += static_cast<std::size_t>(r);
        }
        return std::chrono::duration<double, std::micro>(steady::now() - start).count();
    }

private:
    zvbench::echo_server echo;
    int fd = -1;
};

// Runs of site 1 alone, site 2 alone and both at once with the loaded
// script; prints the station's share and two sites against one. The
// instrument's commands per DUT come back; true when a run failed.
inline bool measure_sites(block_steps block, zvsim::rfinst::instrument_core& core, double& per_dut)
{
    int failed = 0;
    // Rounds of 70 to 120 ms: one scheduling delay moves one by 10%, so the
    // medians are taken over enough of them to repeat within 3%.
    constexpr int runs = 40;
    rig_plan::run_figures warm;
    lock_figures warm_locks;
    (void)round_seconds({1, 2}, warm, warm_locks, block);
    failed |= warm.failures != 0 ? 1 : 0;
    const std::size_t commands_before = core.command_count();

    std::array<std::vector<double>, 3> walls;
    std::array<rig_plan::run_figures, 3> figures;
    std::array<std::vector<double>, 3> held;
    const std::vector<int> rounds[3] = {{1}, {2}, {1, 2}};
    for (int n = 0; n < runs; ++n)
        for (int r = 0; r < 3; ++r) {
            lock_figures locks;
            walls[static_cast<std::size_t>(r)].push_back(
                round_seconds(rounds[r], figures[static_cast<std::size_t>(r)], locks,
                                           block));
            held[static_cast<std::size_t>(r)].push_back(locks.held_ms / 1000.0);
        }
    const std::size_t commands = core.command_count() - commands_before;

    const char* names[3] = {"site 1 alone", "site 2 alone", "both sites at once"};
    for (int r = 0; r < 3; ++r) {
        auto& f = figures[static_cast<std::size_t>(r)];
        const double wall_ms = rig_plan::median_of(walls[static_cast<std::size_t>(r)]) * 1000.0;
        const double cpu_ms = rig_plan::median_of(f.cpu_ms) + rig_plan::median_of(f.create_ms);
        const double waited_ms = rig_plan::median_of(f.waited_ms);
        const double line_ms = waited_ms + wall_ms;
        std::printf("%s: %d runs, wall %s per round; per DUT: waits %.0f ms (virtual), run as the line "
                    "sees it %.1f ms, station %.2f ms = %.3f%% (goal under 1%%: %s), failed runs %d\n",
                    names[r], runs,
                    rig_plan::spread_text(rig_plan::spread_of(walls[static_cast<std::size_t>(r)]), 1, " ms", 1000.0)
                        .c_str(),
                    waited_ms, line_ms, cpu_ms, 100.0 * cpu_ms / line_ms,
                    cpu_ms < line_ms / 100.0 ? "met" : "NOT met", f.failures);
        failed |= f.failures != 0 ? 1 : 0;
    }
    const double one_site = std::max(rig_plan::median_of(walls[0]), rig_plan::median_of(walls[1]));
    const double in_lock = rig_plan::median_of(held[2]);
    const double one = std::max(one_site, in_lock);
    const double both = rig_plan::median_of(walls[2]);
    // Each cycle's ratio (its three rounds run back to back) gives the spread.
    std::vector<double> ratios;
    for (std::size_t n = 0; n < walls[2].size(); ++n)
        ratios.push_back(walls[2][n] / std::max({walls[0][n], walls[1][n], held[2][n]}));
    std::printf("two sites against one: %s against %.1f ms (the larger of one site's run %.1f ms and both "
                "sites' time in the RF lock %s) = %.3fx (goal at most %.2fx: %s); per cycle of the three rounds %s\n",
                rig_plan::spread_text(rig_plan::spread_of(walls[2]), 1, " ms", 1000.0).c_str(), one * 1000.0,
                one_site * 1000.0, rig_plan::spread_text(rig_plan::spread_of(held[2]), 1, " ms", 1000.0).c_str(),
                both / one, zvbench::two_site_goal, both <= zvbench::two_site_goal * one ? "met" : "NOT met",
                rig_plan::spread_text(rig_plan::spread_of(ratios), 3, "x").c_str());

    per_dut = static_cast<double>(commands) / (runs * 4.0);
    return failed != 0;
}

// One query's median against the floor's median, trips taken in turn, with the goal of 1.1x.
inline void print_against_floor(const char* name, const std::vector<double>& each,
                                const std::vector<double>& floor_each)
{
    const double us = rig_plan::median_of(each);
    const double floor_us = rig_plan::median_of(floor_each);
    std::printf("  %s: %s = %.3fx the floor (goal at most 1.1x at the median: %s)\n", name,
                rig_plan::spread_text(rig_plan::spread_of(each), 1, " us").c_str(), floor_us > 0 ? us / floor_us : 0.0,
                floor_us > 0 && us <= 1.1 * floor_us ? "met" : "NOT met");
}

// The rig's station settings of a plan run (no handler, logger, dump or box).
inline void station_settings(std::uint32_t device_key)
{
    zvbttool::dc_set_size(br::DEVICE_ID, device_key);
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
}

// What a plan holds for its whole run: the virtual clock of the site
// threads, a silent tone player, the title line with the load, and at the
// end the load again.
class plan_frame {
public:
    explicit plan_frame(const char* title)
        : previous_tone(zvbttool::platform::set_tone_player([](std::uint32_t, std::uint32_t) { return 0; }))
    {
        std::printf("%s, %u processors, load %s\n", title, std::thread::hardware_concurrency(),
                    rig_plan::load_average().c_str());
    }
    ~plan_frame()
    {
        zvbttool::platform::set_tone_player(previous_tone);
        std::printf("load after: %s\n", rig_plan::load_average().c_str());
    }
    plan_frame(const plan_frame&) = delete;
    plan_frame& operator=(const plan_frame&) = delete;

private:
    zv_test::thread_virtual_clock virtual_clock;
    zvbttool::platform::tone_player previous_tone;
};

}  // namespace mt8852_plan

inline int plan_mt8852_items()
{
    namespace br = zvbttool::benchrun;
    using mt8852_plan::steady;
    const mt8852_plan::plan_frame frame("mt8852_items: two sites sharing the MT8852B");
    int failed = 0;
    {
        zv_test::station_rig rig;
        if (!rig.attach_sites() || !rig.create_devices() || !rig.publish_instruments()) {
            std::printf("rig set-up FAILED\n");
            return 1;
        }
        rig.page_fixture_duts();
        {
            boost::lock_guard<boost::mutex> hold(rig.rf_core.mutex());
            rig.rf_model.results = mt8852_plan::result_lines();
        }
        mt8852_plan::station_settings(rig.device_key);
        br::msf_content script;
        script.header["RFINDEVICE"] = "2002";
        script.header["DUT"] = zvbttool::format_string("%08X", rig.device_key);
        script.items = {{10, "CODETYPE 0 IOVOLTAGE 1"}, {50, ""},
                        {8000, "SCRIPTNUM 1 ENV 0 ENEXT on PARAM_TX_POWER -10"}};
        for (const std::uint32_t item : mt8852_plan::result_items)
            script.items[item] = item >= 8605 && item <= 8630
                                     ? "DHXPKT2M 2DH5 DHXPKT3M 3DH5 HOPPING HOPBOTH HOPMODE ALL LFREQSEL ON"
                                     : "HOPPING HOPBOTH HOPMODE ALL LFREQSEL ON MFREQSEL ON HFREQSEL ON";
        br::publish_msf_to_dc(script);

        double per_dut = 0.0;
        failed |= mt8852_plan::measure_sites(mt8852_plan::mt8852_steps, rig.rf_core, per_dut) ? 1 : 0;

        // GPIB: the round trips of a DUT, one result query against the floor.
        auto can = zvbttool::zvbtdev::make_can885x();
        zvbttool::zvbtdev::instrument_cfg_type cfg;
        cfg.kind = zvbttool::zvbtdev::instrument_cfg_type::kind_gpib;
        cfg.gpib_board = zv_test::station_rig::gpib_board;
        cfg.gpib_primary = zv_test::station_rig::gpib_primary;
        // A status query (the link alone) and a result query (the simulator
        // also searches its result lines), each against the floor.
        // The floor's trips are taken in turn with the queries.
        std::vector<double> status_each;
        std::vector<double> result_each;
        std::vector<double> floor_each;
        mt8852_plan::tcp_floor floor;
        if (can->open(cfg))
            for (int n = 0; n < 400; ++n) {
                std::uint8_t esr = 0;
                auto start = steady::now();
                (void)can->gpib().GetESR(esr);
                status_each.push_back(std::chrono::duration<double, std::micro>(steady::now() - start).count());
                floor_each.push_back(floor.trip_us("*ESR?\n"));
                start = steady::now();
                (void)can->get_result(zvbttool::zvbtdev::Can885x::test_op);
                result_each.push_back(std::chrono::duration<double, std::micro>(steady::now() - start).count());
                floor_each.push_back(floor.trip_us("ORESULT TEST,0,OP\n"));
            }
        can->close();
        std::printf("GPIB per DUT: %.0f round trips; the TCP floor %s per round trip (load %s)\n", per_dut,
                    rig_plan::spread_text(rig_plan::spread_of(floor_each), 1, " us").c_str(),
                    rig_plan::load_average().c_str());
        mt8852_plan::print_against_floor("status query *ESR?", status_each, floor_each);
        mt8852_plan::print_against_floor("result query ORESULT", result_each, floor_each);
        if (!br::rf_meter_mutex().is_free()) {
            std::printf("RF lock still held: FAILED\n");
            failed = 1;
        }
    }
    return failed;
}
