// The GPIB link's LAN form against the simulated MT8852 on 127.0.0.1:
//   - "*ESR?" round trips (write and read_line) beside a bare TCP exchange of
//     the same lines with an echo server (the floor the link cannot beat);
//   - write_verified commands (a command and its status query);
//   - one enable_script_tests that configures 20 tests.
// Each runs with the client and the simulator's thread on one processor and
// with the threads free (bench/link_placement.h). Goal: a round trip within
// 1.2x the floor.

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <boost/thread/thread.hpp>

#include "bench/link_placement.h"
#include "benchrun/instruments/can885x.h"
#include "sim/rfinst/instrument_core.h"
#include "sim/rfinst/mt885x_model.h"
#include "sim/rfinst/tcp_server.h"
#include "zvbttool/platform/settings_store.h"
#include "zvbttool/platform/sleep.h"

namespace {

namespace gp = zvbttool::platform;
using namespace zvbttool::zvbtdev;

void no_sleep(std::uint32_t) {}

// A settings store in a temporary folder that lists the simulator as board 0.
class scratch_store {
public:
    explicit scratch_store(const std::string& address)
    {
        char pattern[] = "/tmp/bench_gpib.XXXXXX";
        root = ::mkdtemp(pattern);
        previous = gp::set_settings_store_root(root);
        [[maybe_unused]] const int written = gp::settings_write_string("GPIB0", "1", address);
    }
    ~scratch_store()
    {
        gp::set_settings_store_root(previous);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

private:
    std::filesystem::path root;
    std::filesystem::path previous;
};

// The simulated MT8852 with a driver opened on it through the seam's system table.
struct instrument_rig {
    zvsim::rfinst::mt885x_model model;
    zvsim::rfinst::instrument_core core{model};
    zvsim::rfinst::tcp_server server{core};
    scratch_store store{server.address()};
    zvbttool::handle<Can885x> driver = make_can885x();

    instrument_rig()
    {
        gp::set_sleep_function(&no_sleep);
        instrument_cfg_type cfg;
        cfg.kind = instrument_cfg_type::kind_gpib;
        cfg.gpib_primary = 1;
        if (!driver->open(cfg)) {
            std::abort();
        }
    }
    ~instrument_rig() { gp::set_sleep_function(nullptr); }
};

// A bare line echo on 127.0.0.1: one client, one thread on poll().
class echo_server {
public:
    echo_server()
    {
        listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_fd, 1);
        socklen_t n = sizeof a;
        ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
        wake = ::eventfd(0, EFD_CLOEXEC);
        thread = boost::thread([this] { run(); });
    }
    ~echo_server()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t r = ::write(wake, &one, sizeof one);
        thread.join();
        ::close(listen_fd);
        ::close(wake);
    }
    std::uint16_t port = 0;

private:
    void run()
    {
        int client = -1;
        char buffer[16384];
        for (;;) {
            pollfd p[3] = {{wake, POLLIN, 0}, {listen_fd, POLLIN, 0}, {client, POLLIN, 0}};
            ::poll(p, client >= 0 ? 3 : 2, -1);
            if (p[0].revents) {
                break;
            }
            if (p[1].revents & POLLIN) {
                client = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
                const int one = 1;
                ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                continue;
            }
            if (client >= 0 && p[2].revents) {
                const ssize_t r = ::recv(client, buffer, sizeof buffer, 0);
                if (r <= 0) {
                    ::close(client);
                    client = -1;
                    continue;
                }
                ::send(client, buffer, static_cast<std::size_t>(r), MSG_NOSIGNAL);
            }
        }
        if (client >= 0) {
            ::close(client);
        }
    }

    int listen_fd = -1;
    int wake = -1;
    boost::thread thread;
};

void label(benchmark::State& state)
{
    state.SetLabel(zvbench::placement_text(state.range(0)));
    state.SetItemsProcessed(state.iterations());
}

void BM_tcp_echo_floor(benchmark::State& state)
{
    const zvbench::link_placement place(0, state.range(0) == zvbench::one_core_per_link);
    echo_server echo;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(echo.port);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const std::string line = "*ESR?\n";
    char reply[64];
    for (auto _ : state) {
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        std::size_t got = 0;
        while (got < line.size()) {
            const ssize_t r = ::recv(fd, reply + got, sizeof reply - got, 0);
            if (r <= 0) {
                state.SkipWithError("echo closed");
                break;
            }
            got += static_cast<std::size_t>(r);
        }
    }
    ::close(fd);
    label(state);
}
BENCHMARK(BM_tcp_echo_floor)->Apply(zvbench::each_placement)->UseRealTime();

void BM_esr_round_trip(benchmark::State& state)
{
    const zvbench::link_placement place(0, state.range(0) == zvbench::one_core_per_link);
    instrument_rig rig;
    gpib_link& link = rig.driver->gpib();
    for (auto _ : state) {
        if (!link.write(gpib_link::command_timeout_ms, "*ESR?") || link.read_line() != "0") {
            state.SkipWithError("no ESR reply");
            break;
        }
    }
    label(state);
}
BENCHMARK(BM_esr_round_trip)->Apply(zvbench::each_placement)->UseRealTime();

void BM_write_verified(benchmark::State& state)
{
    const zvbench::link_placement place(0, state.range(0) == zvbench::one_core_per_link);
    instrument_rig rig;
    gpib_link& link = rig.driver->gpib();
    for (auto _ : state) {
        if (!link.write_verified(gpib_link::command_timeout_ms, "TXPWR 3,-40.0")) {
            state.SkipWithError("command refused");
            break;
        }
    }
    label(state);
}
BENCHMARK(BM_write_verified)->Apply(zvbench::each_placement)->UseRealTime();

// Every test with a writer, switched on with a frequency selection.
script_test_config twenty_tests()
{
    script_test_config tests;
    for (unsigned bit = 0x1; bit <= 0x100000; bit <<= 1) {
        if (bit == Can885x::test_epc) {
            continue;
        }
        tests[bit] = {{Can885x::CFG_ENABLE, "ON"}, {Can885x::CFG_LFREQSEL, "on"}, {Can885x::CFG_NUMPKTS, "100"}};
    }
    tests[Can885x::test_cd][Can885x::CFG_ONESLOT] = "true";
    tests[Can885x::test_lepri] = {{Can885x::CFG_ENABLE, "ON"}, {Can885x::CFG_NUMPKTS, "100"}};
    for (unsigned bit : {0x200u, 0x400u, 0x1000u, 0x2000u, 0x4000u}) {
        tests[bit].erase(Can885x::CFG_NUMPKTS);
    }
    return tests;
}

void BM_enable_script_tests(benchmark::State& state)
{
    const zvbench::link_placement place(0, state.range(0) == zvbench::one_core_per_link);
    instrument_rig rig;
    const script_test_config tests = twenty_tests();
    std::size_t commands = 0;
    for (auto _ : state) {
        rig.core.clear_log();
        std::string error;
        if (!rig.driver->enable_script_tests(error, 3, tests, 1.0)) {
            state.SkipWithError(error.c_str());
            break;
        }
        commands = rig.core.command_count();
    }
    state.counters["commands"] = static_cast<double>(commands);
    state.SetLabel(zvbench::placement_text(state.range(0)));
}
BENCHMARK(BM_enable_script_tests)->Apply(zvbench::each_placement)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
