#pragma once
// The simulated boot loader on a pseudo-terminal: the host opens path() like a
// serial port; the line's own thread reads what the host sends, feeds the
// protocol core byte by byte and posts its answers on the line.
//
// The line is a pty_pair: with a byte rate it is paced like a UART both ways
// on one clock, and each answer goes out no earlier than the last byte it
// answers has crossed the line (plus any injected delay), after whatever the
// line still carries. 921600 baud 8N1 is 92160 bytes per second; 0 means unpaced.
//
// When the last host that had the port open closes it, the boot loader starts
// afresh (restart()), as a device unplugged mid-transfer would: no request is
// left half received for the next host.

#include <cstdint>
#include <string>
#include <vector>

#include "sim/bootloader/bootloader_core.h"
#include "sim/pty/host_close_watch.h"
#include "sim/pty/pty_pair.h"

namespace zvsim {

class bootloader_uart {
public:
    explicit bootloader_uart(bootloader_config config = {}, std::uint32_t byte_rate = 0);
    ~bootloader_uart();
    bootloader_uart(const bootloader_uart&) = delete;
    bootloader_uart& operator=(const bootloader_uart&) = delete;

    // The device path the host opens.
    std::string path() const { return line_.slave_path(); }
    bootloader_core& core() noexcept { return core_; }
    pty_pair& line() noexcept { return line_; }

private:
    void feed(const received& in);

    pty_pair line_;
    bootloader_core core_;
    std::vector<bootloader_output> out_;   // the core's answers to one byte
    host_close_watch host_;                // restarts the core when the host closes the port
};

}  // namespace zvsim
