// The station's own cost of a test run. A script of 30 items and the fixed
// steps runs on the tester engine; test steps stand in for device work: each
// item declares its columns, records its values, reads the datacenter, posts
// an output line and waits for its device exchanges on a virtual clock of its
// thread (a pause returns at once and moves that thread's tick on), so what
// the wall clock measures is the station alone: plan, dispatch,
// notifications, columns, datacenter and counters.
//
// Prints per DUT the run's length as the line sees it (device time plus the
// station's), the station's time and their ratio, the station's time per
// item, and the wall-time ratio of 2 and 8 testers running at once to 1.
// Goals: station time per item below 1% of the run; two sites at most 1.05x
// the wall time of one, eight at most 1.1x.
//
// Then the save-log step apart (one row per DUT, written and synced, after
// the log's next S/N is saved in the settings file): its time per DUT with
// the log on a tmpfs folder and in the folder the log defaults to (Log
// beside the program, on its disk), against the run as the line sees it;
// and eight testers logging into one file at once, whose rows must all be
// whole. The plan's settings store is a scratch folder beside the log's
// default folder, on the same disk, and the plan holds the station's lock
// on it as a station does, so each save into it is checked as a station's
// is; the check's own time per call is printed apart.
//
// Then the hand-outs a DUT's run makes, each a save (the settings file and
// the station's own file): an address from a range, the device name's S/N
// and the accessory's; and the run, the whole save and the hand-outs again
// with a settings file of 1 MiB (notes an editor added).
//
// Plan record times a Bluetooth address handed out with a record of many
// spans in the settings file, against the other writes of that file.
//
// Each of these is a plan; further plans (own headers beside this file) run
// the station's real steps against simulators. `bench_benchrun_engine NAME`
// runs one plan; without a name all run.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <boost/thread/thread.hpp>

#include "bench/engine_plan_audio.h"
#include "bench/engine_plan_fixed_steps.h"
#include "bench/engine_plan_rf_items.h"
#include "bench/engine_plan_mt8852_items.h"
#include "bench/engine_plan_n4010_items.h"
#include "bench/engine_plan_rig.h"
#include "bench/engine_plan_trims.h"
#include "bench/engine_plan_whole_dut.h"
#include "bench/engine_plan_whole_road.h"
#include "bench/site_goals.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/env_settings.h"
#include "benchrun/core/msf_records.h"
#include "benchrun/core/bt_address_range.h"
#include "benchrun/core/serial_counters.h"
#include "benchrun/core/station_settings_lock.h"
#include "benchrun/core/store_reset.h"
#include "benchrun/core/tester.h"
#include "benchrun/base/conversions.h"
#include "benchrun/items/item_template.h"
#include "benchrun/core/run_settings.h"
#include "benchrun/registry/tester_registry.h"
#include "support/crlf_lines.h"
#include "zvbttool/platform/atomic_file.h"
#include "support/thread_virtual_clock.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/ini_file.h"
#include "zvbttool/platform/settings_store.h"
#include "zvbttool/platform/sleep.h"

namespace br = zvbttool::benchrun;
using clock_type = std::chrono::steady_clock;

namespace {

// The script: item number and the device time of the item in ms.
struct bench_item {
    std::uint32_t item;
    std::uint32_t device_ms;
};
constexpr bench_item script_items[] = {
    {10, 0},     {15, 800},   {40, 600},   {50, 400},   {60, 300},   {100, 500},  {110, 900},  {120, 400},
    {150, 300},  {250, 600},  {500, 1500}, {550, 700},  {595, 400},  {1010, 500}, {1100, 1200}, {1160, 900},
    {1180, 800}, {1400, 600}, {1500, 1100}, {2080, 1400}, {2100, 900}, {2110, 900}, {2120, 900}, {2200, 1200},
    {2525, 800}, {2550, 800}, {2580, 700}, {9705, 1500}, {9800, 400}, {9850, 2500},
};
constexpr int item_count = static_cast<int>(std::size(script_items));
constexpr int exchanges_per_item = 8;

// Fixed steps: key and device time in ms.
struct bench_fixed {
    std::uint32_t key;
    std::uint32_t device_ms;
};
constexpr bench_fixed fixed_steps[] = {
    {10, 50},       {30, 300},      {10100, 400},   {39030, 300},   {39050, 600},   {39200, 200},   {499100, 300},
    {599100, 300},  {20, 100},      {9999100, 500}, {9999150, 400}, {1499100, 10},  {1549100, 10},
    {2999100, 10},  {9999130, 200}, {1499200, 200}, {1499300, 100}, {9999200, 300}, {9999500, 200},
    {9999600, 300},
};

// Each item's column table: ITEM NO, six values, TIME.
struct item_columns {
    std::vector<std::string> keys;
    std::vector<br::column_row> rows;
};
std::vector<item_columns> column_tables;

void build_column_tables()
{
    column_tables.resize(item_count);
    for (int i = 0; i < item_count; ++i) {
        auto& table = column_tables[static_cast<std::size_t>(i)];
        const unsigned base = script_items[i].item * 100;
        table.keys = {zvbttool::format_string("%06u:ITEM NO", base)};
        for (unsigned c = 1; c <= 6; ++c)
            table.keys.push_back(zvbttool::format_string("%06u:VALUE%u", base + c, c));
        table.keys.push_back(zvbttool::format_string("%06u:TIME", base + 99));
        table.rows.push_back({br::kind_integer, table.keys[0].c_str()});
        for (unsigned c = 1; c <= 6; ++c)
            table.rows.push_back({c % 2 == 0 ? br::kind_real : br::kind_integer, table.keys[c].c_str()});
        table.rows.push_back({br::kind_integer, table.keys[7].c_str()});
        table.rows.push_back({br::kind_end, ""});
    }
}

// A stand-in test item: the item template around device exchanges.
br::step_function item_step(br::tester& owner, int index)
{
    return [&owner, index](std::uint32_t item, const std::string&, const br::errline_type& incoming) {
        const auto& table = column_tables[static_cast<std::size_t>(index)];
        return br::run_test_item(owner, br::item_spec{"item_bench", table.rows.data()}, item, incoming, [&] {
            double loss = 0.0;
            (void)zvbttool::dc_get_double(br::DOUB_SITE1_CABLE_LOSS, loss);
            const std::uint32_t slice = script_items[index].device_ms / exchanges_per_item;
            for (int n = 0; n < exchanges_per_item; ++n)
                zvbttool::platform::sleep_ms(slice);
            for (unsigned c = 1; c <= 6; ++c)
                owner.set_result_value(table.keys[c], zvbttool::format_string("%.3f", loss * c + item));
            owner.output_msg(zvbttool::format_string("item %u measured", item));
            return br::errline_type();
        });
    };
}

std::atomic<std::uint64_t> device_ms_total{0};

// The save-log step's times (seconds) and failures.
std::mutex save_log_lock;
std::vector<double> save_log_seconds;
std::atomic<int> save_log_failures{0};

br::step_function timed_save_log(br::step_function real)
{
    return [real](std::uint32_t item, const std::string& params, const br::errline_type& incoming) {
        const auto start = clock_type::now();
        br::errline_type result = real(item, params, incoming);
        const double took = std::chrono::duration<double>(clock_type::now() - start).count();
        if (result.failed && save_log_failures++ == 0)
            std::printf("save-log step: first failed run %s %s\n", br::errline_code_text(result).c_str(),
                        result.message.c_str());
        const std::lock_guard<std::mutex> guard(save_log_lock);
        save_log_seconds.push_back(took);
        return result;
    };
}

br::registry_hook bench_hook()
{
    return [](br::tester& owner, br::step_map& registry) {
        for (int i = 0; i < item_count; ++i)
            if (script_items[i].item != 10)
                registry[script_items[i].item * 1000] = item_step(owner, i);
        // Every fixed step but the save-log one stands in for its device work
        // (the table's time, none for the rest), so no step needs a board.
        for (auto& [key, step] : registry) {
            if (key % 1000 == 0 || key == 9999300)
                continue;
            std::uint32_t ms = 0;
            for (const bench_fixed& fixed : fixed_steps)
                if (fixed.key == key)
                    ms = fixed.device_ms;
            step = [&owner, ms, key = key](std::uint32_t, const std::string&, const br::errline_type& incoming) {
                zvbttool::platform::sleep_ms(ms);
                if (key == 9999100) {   // the address step takes numbers the end of the run settles
                    std::uint64_t number = 0;
                    br::make_serial_number(br::serial_kind_accessory, br::serial_op_take, number);
                    owner.set_result_value("XXXXXX_CTRL_SPP_ACCSN", zvbttool::format_string("%016llu",
                                                                                      static_cast<unsigned long long>(number)));
                    br::make_serial_number(br::serial_kind_device_name, br::serial_op_take, number);
                    owner.set_result_value("XXXXXX_CTRL_DEVICE_SN", zvbttool::format_string("%032llu",
                                                                                      static_cast<unsigned long long>(number)));
                }
                if (key == 9999600)
                    device_ms_total += zv_test::thread_virtual_clock::slept_ms();
                return incoming;
            };
        }
        const auto save_log = registry.find(9999300);
        if (save_log != registry.end())
            save_log->second = timed_save_log(save_log->second);
    };
}

// A view's callback: notifications queued under the view's mutex.
struct view_queue {
    std::mutex lock;
    std::deque<br::ui_info> queued;
    std::size_t drained = 0;

    void push(const br::ui_info& info)
    {
        const std::lock_guard<std::mutex> guard(lock);
        queued.push_back(info);
        if (queued.size() > 256) {
            drained += queued.size();
            queued.clear();
        }
    }
};

// The view thread's share of a round: making the testers (registry, groups,
// script copy, plan) until the last site thread was started.
double create_seconds = 0.0;

// Runs `sites` testers at once; the wall time until all ended.
double run_round(int sites, std::vector<view_queue>& views)
{
    std::vector<zvbttool::handle<br::tester>> testers;
    const auto start = clock_type::now();
    for (int s = 0; s < sites; ++s) {
        br::site_run_config config;
        view_queue* view = &views[static_cast<std::size_t>(s)];
        config.callback = [view](const br::ui_info& info) { view->push(info); };
        testers.push_back(br::create_tester_for_tests(s + 1, config, {}, bench_hook()));
    }
    create_seconds += std::chrono::duration<double>(clock_type::now() - start).count();
    for (auto& t : testers)
        t->join();
    const std::chrono::duration<double> took = clock_type::now() - start;
    testers.clear();
    return took.count();
}

// The same rounds with site threads that do nothing: what starting and
// ending threads costs on this machine, apart from the station's work.
double bare_thread_round(int sites)
{
    const auto start = clock_type::now();
    std::vector<std::unique_ptr<boost::thread>> threads;
    for (int s = 0; s < sites; ++s)
        threads.push_back(std::make_unique<boost::thread>([] {}));
    for (auto& t : threads)
        t->join();
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The log's lines (CR LF each); a last piece without its end is kept.
std::vector<std::string> log_lines(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return zv_test::crlf_lines(text);
}

// Runs of one tester logging into folder: the save-log step's median and
// longest time per DUT in ms.
void time_save_log(const std::filesystem::path& folder, const char* where, int runs, double line_ms,
                   std::vector<view_queue>& views)
{
    const std::string name = zvbttool::format_string("bench_engine_%d.csv", static_cast<int>(::getpid()));
    zvbttool::dc_set_string(br::STRI_LOGGER_PATH, folder.string());
    zvbttool::dc_set_string(br::LOGGER_FNAME, name);
    save_log_seconds.clear();
    for (int n = 0; n < runs; ++n)
        (void)run_round(1, views);
    const double median_ms = median(save_log_seconds) * 1000.0;
    const double longest_ms = *std::max_element(save_log_seconds.begin(), save_log_seconds.end()) * 1000.0;
    const std::size_t rows = log_lines(folder / name).size() - 1;
    std::printf("save-log step, %s (%s): median %.3f ms, longest %.3f ms per DUT, %.5f%% of the run "
                "(inside the station's 1%% share: %s); %zu rows of %d runs\n",
                where, folder.string().c_str(), median_ms, longest_ms, 100.0 * median_ms / line_ms,
                median_ms < line_ms / 100.0 ? "yes" : "NO", rows, runs);
    std::filesystem::remove(folder / name);
}

// Eight testers at once logging into one file: the header once, one whole
// row per run (as many fields as the header has titles, in every row).
void eight_testers_logging(const std::filesystem::path& folder, int rounds, std::vector<view_queue>& views)
{
    const std::string name = zvbttool::format_string("bench_engine_8_%d.csv", static_cast<int>(::getpid()));
    zvbttool::dc_set_string(br::STRI_LOGGER_PATH, folder.string());
    zvbttool::dc_set_string(br::LOGGER_FNAME, name);
    save_log_seconds.clear();
    for (int n = 0; n < rounds; ++n)
        (void)run_round(8, views);
    const auto lines = log_lines(folder / name);
    const std::string column_titles = lines[0].substr(0, lines[0].find("Version:"));
    const auto titles = std::count(column_titles.begin(), column_titles.end(), ',');
    std::size_t whole = 0;
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (std::count(lines[i].begin(), lines[i].end(), ',') + 1 == titles && lines[i].size() > 17 &&
            lines[i][2] == ':' && lines[i][14] == ':')
            ++whole;
    std::printf("8 testers logging at once, %d rounds: %zu rows for %d runs, %zu whole; save-log step median "
                "%.3f ms, longest %.3f ms\n",
                rounds, lines.size() - 1, rounds * 8, whole, median(save_log_seconds) * 1000.0,
                *std::max_element(save_log_seconds.begin(), save_log_seconds.end()) * 1000.0);
    std::filesystem::remove(folder / name);
}

std::string load_text()
{
    std::ifstream file("/proc/loadavg");
    std::string line;
    std::getline(file, line);
    return line;
}

// The median time per call of call in microseconds over rounds (21 unless
// told) of calls, or -1 when a call fails (returns false).
template <typename Call>
double median_call_us(int calls, const Call& call, int round_count = 21)
{
    std::vector<double> rounds;
    for (int round = 0; round < round_count; ++round) {
        const auto start = clock_type::now();
        for (int n = 0; n < calls; ++n)
            if (!call())
                return -1.0;
        rounds.push_back(std::chrono::duration<double>(clock_type::now() - start).count() / calls);
    }
    return median(rounds) * 1e6;
}

// The look each save of the settings store makes before it and once more
// after it (station_settings_save_refusal), alone; -1 when it refuses a save.
double save_check_us()
{
    return median_call_us(2000, [] { return br::station_settings_save_refusal().empty(); });
}

// A call's median time and, timed in turn with it round by round, the
// floor's: one atomic replace of a small file in the settings folder (a
// temporary written and flushed, renamed over the name, the folder
// flushed), what each write of the settings file and of the own file
// stands on. Microseconds; -1 when a call fails.
struct beside_floor {
    double call_us = -1.0;
    double floor_us = -1.0;
};
template <typename Call>
beside_floor timed_beside_floor(int calls, const Call& call)
{
    const std::filesystem::path folder_path = zvbttool::platform::settings_store_file().parent_path();
    const int folder = ::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return {};
    std::vector<double> call_rounds;
    std::vector<double> floor_rounds;
    for (int round = 0; round < 21; ++round) {
        const double call_us = median_call_us(calls, call, 1);
        const double floor_us = median_call_us(
            calls, [folder] { return zvbttool::platform::replace_at(folder, "bench_floor", "FLOOR=1\n") == 0; }, 1);
        if (call_us < 0.0 || floor_us < 0.0) {
            ::close(folder);
            return {};
        }
        call_rounds.push_back(call_us);
        floor_rounds.push_back(floor_us);
    }
    (void)::unlinkat(folder, "bench_floor", 0);
    ::close(folder);
    return {median(call_rounds), median(floor_rounds)};
}

// A hand-out of each kind a DUT's run makes, as the site's steps take them:
// the log's S/N for its row, an address from a range, the device name's S/N
// and the accessory's, each given back to its pool as a passing DUT's end
// of run does (so each takes a new one: the looks, both files written, the
// merge); -1 when one is not given.
bool hand_out_and_commit(br::dut_value kind)
{
    const br::value_take taken = br::hand_out(kind);
    if (!taken.given)
        return false;
    std::uint64_t number = taken.value;
    if (kind == br::dut_value::bd_address)
        br::make_serial_number(br::serial_kind_bd_address, br::serial_op_commit, number);
    else if (kind == br::dut_value::device_name_sn)
        br::make_serial_number(br::serial_kind_device_name, br::serial_op_commit, number);
    else if (kind == br::dut_value::accessory_sn)
        br::make_serial_number(br::serial_kind_accessory, br::serial_op_commit, number);
    return true;
}

// Each hand-out beside the floor, against the run as the line sees it.
bool print_saves(double line_ms)
{
    constexpr struct {
        br::dut_value kind;
        const char* name;
    } kinds[] = {
        {br::dut_value::log_serial, "the log's S/N"},
        {br::dut_value::bd_address, "an address"},
        {br::dut_value::device_name_sn, "a device name's S/N"},
        {br::dut_value::accessory_sn, "an accessory's S/N"},
    };
    double total_us = 0.0;
    for (const auto& kind : kinds) {
        const beside_floor timed = timed_beside_floor(20, [&kind] { return hand_out_and_commit(kind.kind); });
        if (timed.call_us < 0.0) {
            std::printf("a hand-out of %s gives nothing: %s\n", kind.name, br::hand_out(kind.kind).failure.c_str());
            return false;
        }
        std::printf("hand-out of %s (looks, both files, merge): %.1f us, %.2f floors (one replace of a small file "
                    "in the folder %.1f us)\n",
                    kind.name, timed.call_us, timed.call_us / timed.floor_us, timed.floor_us);
        total_us += timed.call_us;
    }
    std::printf("one hand-out of each kind per DUT: %.1f us, %.5f%% of the run\n", total_us,
                100.0 * (total_us / 1000.0) / line_ms);
    return true;
}

// Notes an editor added to the settings file, about bytes of them.
int pad_settings_file(std::size_t bytes)
{
    std::vector<zvbttool::platform::ini_entry> notes;
    std::string text;
    while (text.size() < 1000)
        text += "fixture 12 checked by QA after the swap of its pogo pins; cable loss measured again. ";
    for (std::size_t n = 0; n * (text.size() + 16) < bytes; ++n)
        notes.push_back({zvbttool::format_string("note%zu", n), text});
    return zvbttool::platform::settings_write_strings("Notes", notes);
}

// The plan's settings store: a scratch folder beside the log's default
// folder, on its disk, so what the station writes into its settings file as
// it runs costs what it costs a station whose settings and log share a disk;
// never the user's own settings file. Removed at the plan's end.
class scratch_store_beside_log {
public:
    scratch_store_beside_log()
        : folder(std::filesystem::path(br::exe_directory()) /
                 zvbttool::format_string("bench_engine_settings_%d", static_cast<int>(::getpid())))
    {
        std::filesystem::create_directories(folder);
        previous = zvbttool::platform::set_settings_store_root(folder);
    }
    ~scratch_store_beside_log()
    {
        zvbttool::platform::set_settings_store_root(previous);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    scratch_store_beside_log(const scratch_store_beside_log&) = delete;
    scratch_store_beside_log& operator=(const scratch_store_beside_log&) = delete;

    const std::filesystem::path& path() const { return folder; }

private:
    std::filesystem::path folder;
    std::filesystem::path previous;
};

// The lock on the plan's settings folder, held as a station holds it: every
// save of the store checks it first. Says why when it is not held.
br::station_settings_lock plan_settings_lock()
{
    br::station_settings_lock settings = br::lock_station_settings();
    if (!settings.lock.held())
        std::printf("the plan cannot lock its settings folder: %s%s\n", settings.refusal.c_str(),
                    settings.unsaved.c_str());
    return settings;
}

// The settings saved sealed over a script in folder, as a station's APPLY
// saves them: every later write of the settings file carries them, as the
// rig's does. Empty when saved, else why not.
std::string seal_settings(const std::filesystem::path& folder)
{
    const std::filesystem::path script = folder / "bench.msf";
    std::ofstream(script, std::ios::binary) << "PRODUCTNAME bench\r\nITEM 10 CODETYPE 0\r\nENDS 1\r\n";
    zvbttool::dc_set_string(br::STRI_MSF_PATH, script.string());
    return br::env_settings_save_text(br::save_env_settings());
}

// The 30-item script on test steps, then the save-log step apart.
int plan_items()
{
    const scratch_store_beside_log store;
    br::station_settings_lock settings = plan_settings_lock();
    if (!settings.lock.held())
        return 1;
    const br::station_saves_scope saves(settings);
    zv_test::thread_virtual_clock virtual_clock;
    build_column_tables();

    zv_test::publish_test_run_settings();
    zvbttool::dc_set_bool(br::EEPROM_HAS_WRITE, true);
    zvbttool::dc_set_double(br::DOUB_SITE1_CABLE_LOSS, 1.5);
    std::uint64_t first_serial = 1;
    br::make_serial_number(br::serial_kind_accessory, br::serial_op_set, first_serial);
    br::make_serial_number(br::serial_kind_device_name, br::serial_op_set, first_serial);
    std::map<std::uint32_t, std::string> items;
    for (const bench_item& item : script_items)
        items[item.item] = item.item == 10 ? "CODETYPE 0" : "RETRY 0 ALGORITHM 0";
    zv_test::publish_test_script(items);
    if (const std::string failure = seal_settings(store.path()); !failure.empty()) {
        std::printf("the plan cannot seal its settings: %s\n", failure.c_str());
        return 1;
    }

    std::vector<view_queue> views(8);
    std::printf("benchrun engine: %d items, %u processors, load %s\n", item_count,
                std::thread::hardware_concurrency(), load_text().c_str());

    // One tester at a time.
    constexpr int runs = 200;
    (void)run_round(1, views);   // warm-up
    device_ms_total = 0;
    create_seconds = 0.0;
    std::vector<double> singles;
    for (int n = 0; n < runs; ++n)
        singles.push_back(run_round(1, views));
    const double create_ms = create_seconds * 1000.0 / runs;
    const double device_ms = static_cast<double>(device_ms_total.load()) / runs;
    const double station_ms = median(singles) * 1000.0;
    const double line_ms = device_ms + station_ms;
    std::printf("per DUT: run as the line sees it %.1f ms, device time %.1f ms, station time %.3f ms, "
                "station / run %.5f%%\n",
                line_ms, device_ms, station_ms, 100.0 * station_ms / line_ms);
    std::printf("per item: station time %.1f us, %.5f%% of the run (goal below 1%%)\n",
                1000.0 * station_ms / item_count, 100.0 * (station_ms / item_count) / line_ms);
    std::printf("of the station time: %.3f ms making the tester on the view thread (registry, groups, "
                "script copy, plan, thread start)\n",
                create_ms);
    // A DUT's run saves into the settings file once for its row's S/N, and
    // once more for a Bluetooth address from a range; each save looks before
    // and after it.
    const double check_us = save_check_us();
    if (check_us < 0.0) {
        std::printf("the look before a save of the settings file refuses: %s\n",
                    br::station_settings_save_refusal().c_str());
        return 1;
    }
    std::printf("look before and after a save of the settings file: %.3f us per call; four per DUT %.5f%% of the "
                "run\n",
                check_us, 100.0 * (4.0 * check_us / 1000.0) / line_ms);
    if (br::apply_bd_address_range(0x001122330000ull, 1000000) != "" || !print_saves(line_ms))
        return 1;
    // The same with a settings file of 1 MiB.
    if (const int error = pad_settings_file(std::size_t{1} << 20); error != 0) {
        std::printf("the plan cannot write its settings file: %s\n", std::strerror(error));
        return 1;
    }
    std::vector<double> padded;
    for (int n = 0; n < runs / 4; ++n)
        padded.push_back(run_round(1, views));
    const double padded_ms = median(padded) * 1000.0;
    std::printf("with a settings file of %ju bytes: station time per DUT %.3f ms, station / run %.5f%%\n",
                static_cast<std::uintmax_t>(std::filesystem::file_size(zvbttool::platform::settings_store_file())),
                padded_ms, 100.0 * padded_ms / (device_ms + padded_ms));
    if (!print_saves(device_ms + padded_ms))
        return 1;

    // Several testers at once, in one process.
    // As the line sees it, the sites' device waits run side by side: a
    // round lasts one DUT's device time plus the station's wall time. The
    // station's wall time alone shows how its own work overlaps.
    for (const int sites : {2, 8}) {
        std::vector<double> rounds;
        for (int n = 0; n < runs; ++n)
            rounds.push_back(run_round(sites, views));
        const double round_ms = median(rounds) * 1000.0;
        std::vector<double> bare;
        std::vector<double> bare_one;
        for (int n = 0; n < runs; ++n) {
            bare.push_back(bare_thread_round(sites));
            bare_one.push_back(bare_thread_round(1));
        }
        std::printf("%d testers at once: line wall %.2fx one tester (goal at most %.2f); station wall %.3f ms "
                    "per round, %.2fx one tester's\n",
                    sites, (device_ms + round_ms) / line_ms,
                    sites == 2 ? zvbench::two_site_goal : zvbench::eight_site_goal, round_ms, round_ms / station_ms);
        std::printf("  bare threads for comparison: %d started and joined %.3f ms, one %.3f ms (%.2fx)\n", sites,
                    median(bare) * 1000.0, median(bare_one) * 1000.0, median(bare) / median(bare_one));
    }

    // The save-log step apart.
    zvbttool::dc_set_bool(br::BOOL_ENABLE_LOGGER, true);
    zvbttool::dc_set_string(br::OPERATOR_NAME, "bench");
    zvbttool::dc_set_size64(br::SI64_SERIAL_NUM, 0);
    zvbttool::dc_set_size(br::SIZE_BTADDR_TYPE, 0);
    const std::filesystem::path tmpfs = zvbttool::format_string("/dev/shm/bench_engine_%d", static_cast<int>(::getpid()));
    std::filesystem::create_directories(tmpfs);
    const std::filesystem::path disk = std::filesystem::path(br::exe_directory()) / "Log";
    const bool made_disk = std::filesystem::create_directories(disk);
    std::printf("log folders: load %s; settings store %s\n", load_text().c_str(), store.path().c_str());
    time_save_log(tmpfs, "tmpfs", runs, line_ms, views);
    time_save_log(disk, "default folder on disk", runs, line_ms, views);
    eight_testers_logging(disk, 50, views);
    if (save_log_failures != 0)
        std::printf("save-log step FAILED %d times (runs that failed: the figures are not a passing run's)\n",
                    save_log_failures.load());
    std::filesystem::remove_all(tmpfs);
    if (made_disk)
        std::filesystem::remove(disk);
    std::printf("load after: %s\n", load_text().c_str());
    return save_log_failures != 0 ? 1 : 0;
}

// The settings file holding only a record of spans single addresses given,
// one in every two (no two spans touch), below a range of 1000 addresses
// none of which was given, with the record's mark: as a station that gave
// them wrote it. Written by path, past the station's merge. 0, else the
// errno.
int write_record_of(std::uint32_t spans)
{
    constexpr std::uint64_t first = 0x001122000000ull;
    br::bt_address_range range;
    for (std::uint64_t n = 0; n < spans; ++n)
        range.given.push_back(br::address_span{first + 2 * n, first + 2 * n + 1});
    range.start = range.next = first + 2 * std::uint64_t{spans};
    range.count = range.left = 1000;
    const std::filesystem::path file = zvbttool::platform::settings_store_file();
    std::error_code made;
    std::filesystem::create_directories(file.parent_path(), made);
    return zvbttool::platform::ini_write_edited(file, [&range](zvbttool::platform::ini_document& document) {
        document = zvbttool::platform::ini_document{};
        for (const zvbttool::platform::ini_entry& entry : br::bt_address_range_entries(range))
            document.set(br::bd_address_range_section, entry.key, entry.value);
        document.set(zvbttool::platform::settings_values_section, br::bd_address_record_mark_value,
                     br::bd_address_range_section);
        return 0;
    });
}

// Plan record: a Bluetooth address handed out as a DUT's run takes one
// (hand_out: the looks, the write, and the merge of the station's
// record with the file's) with a record of 20,000 and of 100,000 spans in
// the settings file, against the other writes of the same file: a save of
// the log's next S/N (its merge takes the record's union too) and the
// file's write alone, with no merge. The station reads its record from the
// file anew for each size; its first hand-out, which reads it, is printed
// apart. Medians of 7.
int plan_record()
{
    const scratch_store_beside_log store;
    br::station_settings_lock settings = plan_settings_lock();
    if (!settings.lock.held())
        return 1;
    const br::station_saves_scope saves(settings);
    std::printf("record of the addresses given: %u processors, load %s\n", std::thread::hardware_concurrency(),
                load_text().c_str());
    for (const std::uint32_t spans : {20000u, 100000u}) {
        br::reset_station_store_for_tests();
        if (const int error = write_record_of(spans); error != 0) {
            std::printf("the plan cannot write its settings file: %s\n", std::strerror(error));
            return 1;
        }
        zvbttool::dc_set_size64(br::SI64_SERIAL_NUM, 0);
        std::string failure;
        const auto hand_out = [&failure] {
            br::value_take taken = br::hand_out(br::dut_value::bd_address);
            failure = std::move(taken.failure);
            return taken.given;
        };
        const double first_ms = median_call_us(1, hand_out, 1) / 1000.0;
        const double hand_out_ms = first_ms < 0.0 ? -1.0 : median_call_us(1, hand_out, 7) / 1000.0;
        if (hand_out_ms < 0.0) {
            std::printf("a hand-out fails: %s\n", failure.c_str());
            return 1;
        }
        const double serial_ms =
            median_call_us(1, [] { return br::hand_out(br::dut_value::log_serial).failure.empty(); }, 7) / 1000.0;
        if (serial_ms < 0.0) {
            std::printf("a save of the log's next S/N fails: %s\n", br::hand_out(br::dut_value::log_serial).failure.c_str());
            return 1;
        }
        const std::filesystem::path file = zvbttool::platform::settings_store_file();
        int write_error = 0;
        const double write_ms = median_call_us(1, [&] {
            write_error = zvbttool::platform::ini_write_string(file, "Bench", "Written", "1");
            return write_error == 0;
        }, 7) / 1000.0;
        if (write_ms < 0.0) {
            std::printf("a write of the settings file fails: %s\n", std::strerror(write_error));
            return 1;
        }
        std::printf("record of %u spans (settings file %.1f MB): a hand-out %.2f ms (the first, with the start's "
                    "reading, %.2f ms); a save of the log's next S/N %.2f ms; the file's write alone (no merge) "
                    "%.2f ms\n",
                    spans, static_cast<double>(std::filesystem::file_size(file)) / 1e6, hand_out_ms, first_ms,
                    serial_ms, write_ms);
    }
    br::reset_station_store_for_tests();
    std::printf("load after: %s\n", load_text().c_str());
    return 0;
}

}  // namespace

// The plans by name; without an argument every plan runs, one after another.
struct bench_plan {
    const char* name;
    int (*run)();
};
constexpr bench_plan plans[] = {
    {"items", plan_items},
    {"whole_dut", plan_whole_dut},
    {"fixed_steps", plan_fixed_steps},
    {"rig", plan_rig},
    {"whole_road", plan_whole_road},
    {"trims", plan_trims},
    {"audio", plan_audio},
    {"rf_items", plan_rf_items},
    {"mt8852_items", plan_mt8852_items},
    {"n4010_items", plan_n4010_items},
    {"record", plan_record},
};

int main(int argc, char** argv)
{
    int failed = 0;
    bool known = argc < 2;
    for (const bench_plan& plan : plans) {
        if (argc >= 2 && std::string(argv[1]) != plan.name)
            continue;
        known = true;
        std::printf("== plan %s\n", plan.name);
        failed |= plan.run();
    }
    if (!known) {
        std::fprintf(stderr, "bench_benchrun_engine: no plan \"%s\"; plans:", argv[1]);
        for (const bench_plan& plan : plans)
            std::fprintf(stderr, " %s", plan.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    return failed;
}
