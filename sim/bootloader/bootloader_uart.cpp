#include "sim/bootloader/bootloader_uart.h"

#include <thread>

namespace zvsim {

namespace {

constexpr std::chrono::milliseconds poll_interval{20};
constexpr std::size_t read_batch = 4096;

}  // namespace

bootloader_uart::bootloader_uart(bootloader_config config, std::uint32_t byte_rate)
    : core_(config), rate_(byte_rate)
{
    line_.set_byte_rate(byte_rate);
    receiver_ = boost::thread([this] { receive(); });
    sender_ = boost::thread([this] { send(); });
}

bootloader_uart::~bootloader_uart()
{
    {
        boost::lock_guard<boost::mutex> guard(lock_);
        stop_ = true;
    }
    changed_.notify_all();
    receiver_.join();
    sender_.join();
}

void bootloader_uart::receive()
{
    const auto byte_time =
        rate_ != 0 ? std::chrono::nanoseconds(1000000000LL / rate_) : std::chrono::nanoseconds(0);
    clock::time_point line_time = clock::now();
    std::vector<bootloader_output> out;
    for (;;) {
        {
            boost::lock_guard<boost::mutex> guard(lock_);
            if (stop_)
                return;
        }
        const bytes in = line_.read_some(poll_interval, read_batch);
        if (in.empty())
            continue;
        // A byte cannot have arrived before it was read, nor before the line
        // finished carrying the bytes ahead of it.
        const auto now = clock::now();
        if (line_time < now)
            line_time = now;
        for (const std::uint8_t b : in) {
            line_time += byte_time;
            out.clear();
            core_.feed(&b, 1, out);
            if (out.empty())
                continue;
            {
                boost::lock_guard<boost::mutex> guard(lock_);
                for (auto& o : out)
                    outbox_.push_back({line_time + std::chrono::milliseconds(o.delay_ms), std::move(o)});
            }
            changed_.notify_all();
        }
    }
}

void bootloader_uart::send()
{
    boost::unique_lock<boost::mutex> guard(lock_);
    for (;;) {
        changed_.wait(guard, [this] { return stop_ || !outbox_.empty(); });
        if (stop_)
            return;
        const auto due = outbox_.front().due;
        if (clock::now() < due) {
            guard.unlock();
            std::this_thread::sleep_until(due);
            guard.lock();
            continue;
        }
        pending p = std::move(outbox_.front());
        outbox_.pop_front();
        guard.unlock();
        if (p.output.vanish)
            line_.vanish();
        else
            line_.post(p.output.bytes);
        guard.lock();
    }
}

}  // namespace zvsim
