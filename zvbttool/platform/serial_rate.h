#pragma once
// Any bit rate on an open serial device through the driver's arbitrary-rate
// setting (termios2 with BOTHER), which USB serial bridges and
// pseudo-terminals take alike, and the rate a device is set to, read back the
// same way. serial_port uses it for a rate that has no standard termios code
// (28800, 14400); the simulated lines read the host's rate with it.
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

}  // namespace zvbttool::platform
