#include "sim/bootloader/bootloader_uart.h"

namespace zvsim {

bootloader_uart::bootloader_uart(bootloader_config config, std::uint32_t byte_rate)
    : core_(config), host_(line_.slave_path(),
            [this](const std::function<bool()>& port_free) { return core_.restart_if(port_free); })
{
    line_.set_byte_rate(byte_rate);
    line_.serve([this](const received& in) { feed(in); });
}

bootloader_uart::~bootloader_uart() { line_.stop_serving(); }

// Runs on the line's thread: feeds the core byte by byte and posts each
// answer timed from the byte that completed its request.
void bootloader_uart::feed(const received& in)
{
    for (std::size_t i = 0; i < in.data.size(); ++i) {
        out_.clear();
        core_.feed(&in.data[i], 1, out_);
        for (const bootloader_output& o : out_) {
            send_plan plan;
            plan.not_before_ns = in.arrived_ns(i) + static_cast<std::int64_t>(o.delay_ms) * 1000000;
            if (o.vanish)
                plan.vanish_after = 0;
            line_.post(o.vanish ? bytes{} : o.bytes, plan);
        }
    }
}

}  // namespace zvsim
