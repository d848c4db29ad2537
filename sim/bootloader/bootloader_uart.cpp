#include "sim/bootloader/bootloader_uart.h"

#include <chrono>
#include <thread>

namespace zvsim {

namespace {

constexpr std::chrono::milliseconds poll_interval{20};
constexpr std::size_t read_batch = 1024;

}  // namespace

bootloader_uart::bootloader_uart(bootloader_config config, std::uint32_t byte_rate)
    : core_(config), rate_(byte_rate)
{
    line_.set_byte_rate(byte_rate);
    thread_ = boost::thread([this] { run(); });
}

bootloader_uart::~bootloader_uart()
{
    stop_ = true;
    thread_.join();
}

void bootloader_uart::run()
{
    using clock = std::chrono::steady_clock;
    const auto byte_time =
        rate_ != 0 ? std::chrono::nanoseconds(1000000000LL / rate_) : std::chrono::nanoseconds(0);
    clock::time_point line_time = clock::now();
    std::vector<bootloader_output> out;
    while (!stop_) {
        const bytes in = line_.read_some(poll_interval, read_batch);
        if (in.empty())
            continue;
        // Bytes read now cannot have arrived before now, nor before the line finished the previous ones.
        const auto now = clock::now();
        if (line_time < now)
            line_time = now;
        for (const std::uint8_t b : in) {
            line_time += byte_time;
            out.clear();
            core_.feed(&b, 1, out);
            if (out.empty())
                continue;
            std::this_thread::sleep_until(line_time);
            for (const auto& o : out) {
                if (o.vanish) {
                    line_.vanish();
                    continue;
                }
                send_plan plan;
                plan.delay = std::chrono::milliseconds(o.delay_ms);
                line_.post(o.bytes, plan);
            }
        }
    }
}

}  // namespace zvsim
