#pragma once
// The simulated boot loader on a pseudo-terminal: the host opens path() like a
// serial port; a thread reads what the host sends, feeds the protocol core and
// sends its answers back.
//
// With a byte rate the line is paced both ways: answers go out at that rate,
// and each received byte counts as arrived only one byte time after the one
// before it, so a burst answer leaves when its chunk's last byte has crossed
// the line. 921600 baud 8N1 is 92160 bytes per second; 0 means unpaced.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "sim/bootloader/bootloader_core.h"
#include "sim/pty/pty_pair.h"

namespace zvsim {

class bootloader_uart {
public:
    explicit bootloader_uart(bootloader_config config = {}, std::uint32_t byte_rate = 0);
    ~bootloader_uart();
    bootloader_uart(const bootloader_uart&) = delete;
    bootloader_uart& operator=(const bootloader_uart&) = delete;

    // The device path the host opens.
    const std::string& path() const noexcept { return line_.slave_path(); }
    bootloader_core& core() noexcept { return core_; }
    pty_pair& line() noexcept { return line_; }

private:
    using clock = std::chrono::steady_clock;

    // An answer and the moment it may go out: when the last received byte it
    // answers has crossed the line, plus any injected delay.
    struct pending {
        clock::time_point due;
        bootloader_output output;
    };

    void receive();
    void send();

    pty_pair line_;
    bootloader_core core_;
    std::uint32_t rate_;

    boost::mutex lock_;
    boost::condition_variable changed_;
    std::deque<pending> outbox_;
    bool stop_ = false;

    // The receiver never sleeps, so the time it reads bytes is the time they reached it.
    boost::thread receiver_;
    boost::thread sender_;
};

}  // namespace zvsim
