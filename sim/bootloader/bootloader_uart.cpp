#include "sim/bootloader/bootloader_uart.h"

#include <chrono>
#include <vector>

namespace zvsim {

namespace {

// A stop interrupts every wait at once; this only bounds a missed wake-up.
constexpr std::chrono::milliseconds reader_wait{std::chrono::hours(1)};
constexpr std::size_t read_batch = 4096;

}  // namespace

bootloader_uart::bootloader_uart(bootloader_config config, std::uint32_t byte_rate) : core_(config)
{
    line_.set_byte_rate(byte_rate);
    receiver_ = boost::thread([this] { receive(); });
}

bootloader_uart::~bootloader_uart()
{
    stop_ = true;
    line_.interrupt_reads();
    receiver_.join();
}

void bootloader_uart::receive()
{
    std::vector<bootloader_output> out;
    while (!stop_.load()) {
        if (line_.vanished()) {
            line_.wait_until_up(reader_wait);
            continue;
        }
        const received in = line_.receive(reader_wait, read_batch);
        for (std::size_t i = 0; i < in.data.size(); ++i) {
            out.clear();
            core_.feed(&in.data[i], 1, out);
            for (const bootloader_output& o : out) {
                send_plan plan;
                plan.not_before_ns = in.arrived_ns(i) + static_cast<std::int64_t>(o.delay_ms) * 1000000;
                if (o.vanish)
                    plan.vanish_after = 0;
                line_.post(o.vanish ? bytes{} : o.bytes, plan);
            }
        }
    }
}

}  // namespace zvsim
