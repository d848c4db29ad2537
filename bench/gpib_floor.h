#pragma once
// The pieces the GPIB benchmarks share: a scratch settings store that lists a
// simulated instrument as board 0, primary address 1, a rig of a simulated
// instrument served on 127.0.0.1 with a driver opened on it, and the bare TCP
// floor (a line echo on 127.0.0.1 with its round-trip loop) the link is held
// against.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <boost/thread/thread.hpp>

#include "bench/link_placement.h"
#include "bench/tcp_echo.h"
#include "benchrun/instruments/instrument_base.h"
#include "sim/rfinst/instrument_core.h"
#include "sim/rfinst/tcp_server.h"
#include "zvbttool/platform/settings_store.h"
#include "zvbttool/platform/sleep.h"

namespace zvbench {

namespace gp = zvbttool::platform;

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

inline void no_sleep(std::uint32_t) {}

// The simulated instrument (Model) with a driver opened on it through the
// seam's system table; pauses return at once while it lives.
template <class Model, class Driver>
struct instrument_rig {
    Model model;
    zvsim::rfinst::instrument_core core{model};
    zvsim::rfinst::tcp_server server{core};
    scratch_store store{server.address()};
    zvbttool::handle<Driver> driver;

    explicit instrument_rig(zvbttool::handle<Driver> made) : driver(std::move(made))
    {
        gp::set_sleep_function(&no_sleep);
        zvbttool::zvbtdev::instrument_cfg_type cfg;
        cfg.kind = zvbttool::zvbtdev::instrument_cfg_type::kind_gpib;
        cfg.gpib_primary = 1;
        if (!driver->open(cfg)) {
            std::abort();
        }
    }
    ~instrument_rig() { gp::set_sleep_function(nullptr); }
};

// The placement as the label and one item per iteration.
inline void label_placement(benchmark::State& state)
{
    state.SetLabel(placement_text(state.range(0)));
    state.SetItemsProcessed(state.iterations());
}

// "*ESR?" lines through the echo, one round trip per iteration; registered
// in every benchmark program that includes this header.
inline void BM_tcp_echo_floor(benchmark::State& state)
{
    const link_placement place(0, state.range(0) == one_core_per_link);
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
    label_placement(state);
}
BENCHMARK(BM_tcp_echo_floor)->Apply(each_placement)->UseRealTime();

}  // namespace zvbench
