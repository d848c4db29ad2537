// The test boards' everyday operations against the line they run on: a GPIO
// command, GetVoltage's five SAR readings, Get_RSSI and IsAlive (which the
// station calls before every run), on board model 2 on a pseudo-terminal
// paced like a UART at 115200 baud (11520 bytes a second each way), and on
// board model 1 served as the maker's USB driver paced at the same rate.
//
// For each operation it prints the mean time per call, the bytes that
// crossed the line and the line floor they need (bytes x byte time: both
// directions on the serial line, the replies on the USB backend, whose
// requests arrive at once), the time above that floor, and the host's own
// processor time per call (the calling thread's CPU clock: the library's work
// for the call) as a share of the floor (goal: under 5%). The time above the
// floor also holds every thread hand-over of the simulated exchange, which a
// loaded machine stretches; each board runs with its threads on one core and
// with the threads free (link_placement.h). The boards' settling pauses
// (GetVoltage's 200 ms, the packet counters' 10 ms and 100 ms) are skipped:
// they are waits, not host work. The machine's load and the pacer's lateness
// are printed beside the figures.
//   bench_benchrun_board [CALLS]   (default 40 per operation)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

#include <boost/thread/lock_guard.hpp>

#include "bench/line_figures.h"
#include "bench/link_placement.h"
#include "benchrun/instruments/wendmark/wendmark.h"
#include "benchrun/instruments/wendmark/wendmark2.h"
#include "sim/board/virtual_board.h"
#include "zvbttool/platform/sleep.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr std::uint32_t line_rate = 11520;   // 115200 baud, 8N1
constexpr double byte_seconds = 1.0 / line_rate;

void no_pause(std::uint32_t) {}

struct operation {
    const char* name;
    std::function<bool()> run;
};

double thread_cpu_seconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct figures {
    double call_ms = 0;
    double host_cpu_ms = 0;   // the calling thread's processor time per call
    double bytes = 0;     // per call
    double floor_ms = 0;  // per call
    int failures = 0;
};

// Runs an operation `calls` times; bytes() gives the line bytes counted so far.
figures measure(const operation& op, int calls, const std::function<std::uint64_t()>& bytes)
{
    figures f;
    (void)op.run();   // warm up: first exchanges, caches
    const std::uint64_t bytes_before = bytes();
    const double cpu_before = thread_cpu_seconds();
    const auto start = clock_type::now();
    for (int i = 0; i < calls; ++i)
        if (!op.run())
            ++f.failures;
    const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    f.host_cpu_ms = (thread_cpu_seconds() - cpu_before) * 1000.0 / calls;
    f.call_ms = seconds * 1000.0 / calls;
    f.bytes = static_cast<double>(bytes() - bytes_before) / calls;
    f.floor_ms = f.bytes * byte_seconds * 1000.0;
    return f;
}

bool print(const std::string& board, const operation& op, const figures& f)
{
    const double above = f.floor_ms > 0 ? (f.call_ms - f.floor_ms) / f.floor_ms : 0;
    const double host_share = f.floor_ms > 0 ? f.host_cpu_ms / f.floor_ms : 0;
    std::printf("%-42s %-10s %7.3f ms/call %6.1f bytes  floor %7.3f ms  above %+6.3f ms (%5.1f%%)  "
                "host %6.3f ms = %4.1f%% of the line%s\n",
                board.c_str(), op.name, f.call_ms, f.bytes, f.floor_ms, f.call_ms - f.floor_ms, above * 100.0,
                f.host_cpu_ms, host_share * 100.0, f.failures == 0 ? "" : "  (FAILED calls)");
    return f.failures == 0 && host_share < 0.05;
}

std::string load_text()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Counts the Command Complete bytes the controller hands the USB host (the
// only direction the USB backend paces): wraps every handler of the table.
std::shared_ptr<std::uint64_t> count_reply_bytes(zvsim::vdut::controller& chip)
{
    auto counted = std::make_shared<std::uint64_t>(0);
    boost::lock_guard<boost::recursive_mutex> guard(chip.mutex());
    for (const std::uint16_t opcode : chip.opcodes()) {
        zvsim::vdut::command_handler inner = chip.handler(opcode);
        chip.set_handler(opcode, [inner, counted](zvsim::vdut::controller& c, const zvsim::vdut::hci_command& cmd) {
            std::optional<zvbttool::byte_vector> answer = inner(c, cmd);
            if (answer)
                *counted += 5 + answer->size();   // event code, length, packet count, opcode, parameters
            return answer;
        });
    }
    return counted;
}

bool run_model2(int calls, bool pin)
{
    const zvbench::link_placement place(0, pin);
    bool met = true;
    zvsim::vdut::pty_options options;
    options.bytes_per_second = line_rate;
    const auto sim = zvsim::board::virtual_board::on_pty(zvsim::board::board_model::model2, 1, options);
    sim->board().program_gain({40});   // -(40 + 7) x 100 = -4700: inside the RSSI table
    sim->board().program_supply_sar({500});
    const auto board = zvbttool::zvbtdev::make_wendmark2({});
    zvbttool::zvbtdev::instrument_cfg_type cfg;
    cfg.kind = zvbttool::zvbtdev::instrument_cfg_type::kind_com_board;
    cfg.port = sim->port_name();
    cfg.baud = 115200;
    if (!board->open(cfg) || !board->InitBoard()) {
        std::fprintf(stderr, "bench_benchrun_board: board model 2 did not open\n");
        return false;
    }
    double volts = 0;
    double dbm = 0;
    const operation ops[] = {
        {"GPIO", [&] { return board->SetGPIO(0x1, 0x1, 0x1); }},
        {"GetVoltage", [&] { return board->GetVoltage(volts); }},
        {"Get_RSSI", [&] { return board->Get_RSSI(1, dbm) == 0; }},
        {"IsAlive", [&] { return board->IsAlive(); }},
    };
    zvsim::vdut::pty_link& line = *sim->dut().pty();
    line.reset_lateness();
    const std::string name = std::string("model 2, serial pty, ") + zvbench::placement_text(pin ? 1 : 0);
    for (const operation& op : ops)
        met = print(name, op, measure(op, calls, [&] { return line.bytes_in() + line.bytes_out(); })) && met;
    std::printf("%-42s %s\n", "", zvbench::lateness_text(line.lateness()).c_str());
    board->close();
    return met;
}

bool run_model1(int calls, bool pin)
{
    const zvbench::link_placement place(0, pin);
    bool met = true;
    const auto sim = zvsim::board::virtual_board::on_usb(zvsim::board::board_model::model1, 1, 0, line_rate);
    {
        boost::lock_guard<boost::recursive_mutex> guard(sim->hci().mutex());
        sim->hci().chip().rf.total_step = 100;
    }
    sim->board().program_sar({{500, false}});
    const std::shared_ptr<std::uint64_t> reply_bytes = count_reply_bytes(sim->hci());
    const auto board = zvbttool::zvbtdev::make_wendmark({});
    zvbttool::zvbtdev::instrument_cfg_type cfg;
    cfg.kind = zvbttool::zvbtdev::instrument_cfg_type::kind_usb_board;
    if (!board->open(cfg)) {
        std::fprintf(stderr, "bench_benchrun_board: board model 1 did not open\n");
        return false;
    }
    double volts = 0;
    double dbm = 0;
    const operation ops[] = {
        {"GPIO", [&] { return board->SetInterface(1); }},
        {"GetVoltage", [&] { return board->GetVoltage(volts); }},
        {"Get_RSSI", [&] { return board->Get_RSSI(1, dbm) == 0; }},
        {"IsAlive", [&] { return board->IsAlive(); }},
    };
    const std::string name = std::string("model 1, USB backend, ") + zvbench::placement_text(pin ? 1 : 0);
    for (const operation& op : ops)
        met = print(name, op, measure(op, calls, [&] {
                        boost::lock_guard<boost::recursive_mutex> guard(sim->hci().mutex());
                        return *reply_bytes;
                    })) &&
              met;
    board->close();
    return met;
}

}  // namespace

int main(int argc, char** argv)
{
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    (void)zvbttool::platform::set_sleep_function(no_pause);
    std::printf("test boards at 115200 baud (%u bytes/s), %d calls per operation, load average %s\n", line_rate,
                calls, load_text().c_str());
    bool met = true;
    for (const bool pin : {true, false}) {
        met = run_model2(calls, pin) && met;
        met = run_model1(calls, pin) && met;
    }
    std::printf("load average after the runs %s\n", load_text().c_str());
    std::printf("goal (host processor time under 5%% of the line time for every operation): %s\n",
                met ? "met" : "NOT met");
    return met ? 0 : 1;
}
