// HCI packets forwarded by bridge_uart between two pseudo-terminals paced
// like UARTs at 115200 baud (11520 bytes a second each way), both directions
// at once: each side sends back-to-back HCI events for a few seconds and
// reads what the bridge forwards from the other side. Prints, per direction,
// the bytes per second delivered against the line rate from the first
// packet's arrival to the last's (goal: at least 95% of both lines busy) and the delay per packet from its last byte leaving the
// sending line to its last byte arriving on the receiving line (a
// store-and-forward bridge adds at least one packet's line time), with the
// pacer's lateness beside them.
//   bench_benchrun_bridge [SECONDS] [PARAMETER_BYTES]   (default 5 and 64)

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "benchrun/instruments/links/bridge_uart.h"
#include "sim/pty/pty_pair.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t line_rate = 11520;  // 115200 baud, 8N1

std::int64_t now_ns()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct direction_figures {
    std::size_t bytes = 0;
    std::size_t packets = 0;
    double busy = 0;        // share of the receiving line's time the packets filled
    double bytes_per_second = 0;
    double delay_median_ms = 0;
    double delay_p90_ms = 0;
    double delay_max_ms = 0;
};

// Reads `expected` bytes of packets of `size` bytes on `line`; the k-th
// packet's last byte left the sending line at start + (k + 1) x size byte times.
direction_figures receive_direction(zvsim::pty_pair& line, std::size_t expected, std::size_t size,
                                    std::int64_t start_ns)
{
    const double byte_ns = 1e9 / line_rate;
    direction_figures f;
    std::vector<double> delays;
    std::int64_t first_arrival = 0;
    std::int64_t last_arrival = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(
                                                               static_cast<long>(expected / line_rate + 10));
    while (f.bytes < expected && std::chrono::steady_clock::now() < give_up) {
        const zvsim::received got = line.receive(500ms);
        for (std::size_t i = 0; i < got.data.size(); ++i) {
            ++f.bytes;
            if (f.bytes % size != 0)
                continue;
            const std::size_t k = f.bytes / size - 1;
            const std::int64_t arrived = got.arrived_ns(i);
            const double left = static_cast<double>(start_ns) + static_cast<double>((k + 1) * size) * byte_ns;
            delays.push_back((static_cast<double>(arrived) - left) / 1e6);
            if (k == 0)
                first_arrival = arrived;
            last_arrival = arrived;
        }
    }
    f.packets = delays.size();
    // From the first packet's arrival to the last's: the line time the
    // packets after the first one filled (the first one's delay is in the delays).
    const double seconds = static_cast<double>(last_arrival - first_arrival) / 1e9;
    if (f.packets > 1 && seconds > 0) {
        f.bytes_per_second = static_cast<double>((f.packets - 1) * size) / seconds;
        f.busy = f.bytes_per_second / line_rate;
    }
    if (!delays.empty()) {
        std::sort(delays.begin(), delays.end());
        f.delay_median_ms = delays[delays.size() / 2];
        f.delay_p90_ms = delays[delays.size() * 9 / 10];
        f.delay_max_ms = delays.back();
    }
    return f;
}

void print(const char* name, const direction_figures& f, const zvsim::lateness_figures& late)
{
    std::printf("%-8s %6zu packets %8zu bytes  %8.1f bytes/s  %5.1f%% of the line  delay median %6.2f ms  "
                "p90 %6.2f ms  max %6.2f ms  (pacer late: median %.0f us, p90 %.0f us)\n",
                name, f.packets, f.bytes, f.bytes_per_second, f.busy * 100, f.delay_median_ms, f.delay_p90_ms,
                f.delay_max_ms, late.median_us, late.p90_us);
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::size_t parameters = argc > 2 ? std::clamp(std::atoi(argv[2]), 0, 255) : 64;
    const std::size_t size = 3 + parameters;  // H4 event: indicator, code, length, parameters
    const std::size_t count = static_cast<std::size_t>(seconds) * line_rate / size;

    zvsim::pty_pair tester;
    zvsim::pty_pair dut;
    tester.set_byte_rate(line_rate);
    dut.set_byte_rate(line_rate);
    const auto bridge = zvbttool::benchrun::make_bridge_uart();
    if (!bridge->open(tester.slave_path(), dut.slave_path())) {
        std::fprintf(stderr, "bench_benchrun_bridge: the bridge did not open\n");
        return 1;
    }

    zvsim::bytes burst;
    for (std::size_t k = 0; k < count; ++k) {
        burst.push_back(0x04);
        burst.push_back(0x0E);
        burst.push_back(static_cast<std::uint8_t>(parameters));
        for (std::size_t i = 0; i < parameters; ++i)
            burst.push_back(static_cast<std::uint8_t>(k + i));
    }

    const std::int64_t start = now_ns();
    tester.post(burst);
    dut.post(burst);
    direction_figures to_dut;
    direction_figures to_tester;
    std::thread dut_side([&] { to_dut = receive_direction(dut, burst.size(), size, start); });
    to_tester = receive_direction(tester, burst.size(), size, start);
    dut_side.join();
    bridge->close();

    std::printf("bridge_uart at 115200 baud, both directions, %zu packets of %zu bytes each way (%d s of line)\n",
                count, size, seconds);
    print("to DUT", to_dut, tester.lateness());
    print("to tester", to_tester, dut.lateness());
    const bool met = to_dut.busy >= 0.95 && to_tester.busy >= 0.95;
    std::printf("goal (both lines at least 95%% busy): %s\n", met ? "met" : "NOT met");
    return met ? 0 : 1;
}
