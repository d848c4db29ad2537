#pragma once
// Any bit rate on an open serial device through the driver's arbitrary-rate
// setting (termios2 with BOTHER), which USB serial bridges and
// pseudo-terminals take alike, and the rate a device is set to, read back the
// same way. serial_port uses it for a rate that has no standard termios code
// (28800, 14400); the simulated lines read the host's rate with it.
// serial_port::open reads every rate it set back through an injectable
// reader: a driver may round a rate it cannot make (a USB bridge divides its
// clock), and a pseudo-terminal, which stores any number, cannot show that.
//
// A file of its own: the kernel's termios2 header cannot share a translation
// unit with <termios.h>.

#include <cstdint>

namespace zvbttool::platform {

// Sets input and output of the open device to baud bit/s, keeping every other
// line setting; 0 or an errno value (EINVAL for 0 or a rate the driver refuses).
[[nodiscard]] int set_serial_rate(int fd, std::uint32_t baud) noexcept;

// The output rate the open device is set to in bit/s, whichever way it was
// set; 0 when it cannot be read.
[[nodiscard]] std::uint32_t serial_rate(int fd) noexcept;

// The reader serial_port::open asks for the rate a device was set to.
using serial_rate_reader = std::uint32_t (*)(int fd);

// The rate the installed reader gives (serial_rate unless replaced).
[[nodiscard]] std::uint32_t read_back_serial_rate(int fd) noexcept;

// Installs another reader (nullptr restores serial_rate); returns the previous.
serial_rate_reader set_serial_rate_reader(serial_rate_reader reader) noexcept;

// The most a rate set may differ from the rate asked, in percent of the rate
// asked: a UART still frames bytes within it.
inline constexpr std::uint32_t serial_rate_tolerance_percent = 2;

// Whether the rate set is within the tolerance of the rate asked.
[[nodiscard]] bool serial_rate_close_enough(std::uint32_t asked, std::uint32_t set) noexcept;

}  // namespace zvbttool::platform
