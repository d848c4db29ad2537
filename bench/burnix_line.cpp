// The flash programmer's line: the same job (RAM check, flash write and quick
// verify of a 16 KB image) on one slot, then on eight slots at once, against
// simulated boot loaders paced at 115200 baud (the configuration dialog's
// "115200:32"). Prints the wall-time ratio eight / one; goal at most 1.1.
// Run it also under `taskset -c 0,1`.

#include <algorithm>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <vector>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include "bench/site_goals.h"
#include "burnix/apply_worker.h"
#include "burnix/tester.h"
#include "sim/bin/line_settings.h"
#include "sim/line/sim_line.h"
#include "zvbttool/formats/msf_script.h"

namespace {

constexpr std::uint32_t baud = 115200;
constexpr std::size_t image_size = 16384;

// The applied configuration for the line's script on the given ports.
bool applied_config(const std::filesystem::path& script, const std::vector<std::string>& ports,
                    zvbttool::flash_config& config)
{
    config.settings = zvsim::line_settings(ports, script, std::filesystem::path());
    zvbttool::settings_set_bool(config.settings, 6, false);  // no log
    std::wstring message;
    if (!zvbttool::load_msf_script(script.wstring(), config.script_items, message, config.script_header,
                                   config.script_extdata))
        return false;
    config.settings[1] = std::to_string(std::stoul(zvsim::line_device_key, nullptr, 16));
    zvbttool::apply_seams seams;
    seams.validate = [] { return std::string(); };
    seams.show_error = [](const std::string& text) { std::fprintf(stderr, "apply: %s\n", text.c_str()); };
    seams.ask_yes_no = [](const std::string&) { return true; };
    seams.ask_permission_key = [] { return std::optional<std::string>(); };
    seams.progress = [](bool) {};
    seams.hand_over = [](const zvbttool::flash_config&) {};
    seams.close = [] {};
    return zvbttool::apply_worker(config, seams).error.empty();
}

// Runs one job per slot at once; the wall time until the last ended, and whether all passed.
double run_slots(const zvbttool::flash_config& config, int slots, bool& all_pass)
{
    boost::mutex lock;
    boost::condition_variable ended;
    int done = 0;
    int passed = 0;
    std::vector<zvbttool::handle<zvbttool::tester>> jobs;
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < slots; ++n) {
        jobs.push_back(zvbttool::tester::create(n, config, [&](zvbttool::tester::ui_type& record) {
            if (record.kind != zvbttool::tester::ui_kind_ended)
                return;
            boost::unique_lock<boost::mutex> guard(lock);
            ++done;
            passed += record.result == 1 ? 1 : 0;
            ended.notify_all();
        }));
    }
    boost::unique_lock<boost::mutex> guard(lock);
    while (done < slots)
        ended.wait(guard);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    all_pass = passed == slots;
    return took.count();
}

}  // namespace

int main()
{
    const auto folder = std::filesystem::temp_directory_path() / ("bench_burnix_line." + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto script = folder / "line.msf";
    zvsim::write_line_script(script, zvsim::line_script_lines(image_size));

    zvsim::sim_line line(8, baud);
    std::vector<std::string> ports;
    for (std::size_t n = 0; n < line.size(); ++n)
        ports.push_back(line.port(n));
    zvbttool::flash_config config;
    if (!applied_config(script, ports, config)) {
        std::fprintf(stderr, "the line's script did not apply\n");
        return 1;
    }

    std::vector<double> one;
    std::vector<double> eight;
    for (int round = 0; round < 3; ++round) {
        bool pass_one = false;
        bool pass_eight = false;
        one.push_back(run_slots(config, 1, pass_one));
        eight.push_back(run_slots(config, 8, pass_eight));
        if (!pass_one || !pass_eight) {
            std::fprintf(stderr, "round %d: a job failed\n", round);
            return 1;
        }
    }
    std::sort(one.begin(), one.end());
    std::sort(eight.begin(), eight.end());
    const double ratio = eight[1] / one[1];
    std::printf("one slot %.3f s, eight slots %.3f s (medians of 3) at %u baud, %zu KB image: ratio %.3f "
                "(goal <= %.2f)\n",
                one[1], eight[1], baud, image_size / 1024, ratio, zvbench::eight_site_goal);
    std::filesystem::remove_all(folder);
    return ratio <= zvbench::eight_site_goal ? 0 : 1;
}
