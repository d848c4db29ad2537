#pragma once
// The exception for a serial port that would not open. A port another program
// holds (the seam's exclusive open gives EBUSY) is not a lost link: it reads
// "<port> is in use by another program", as description and as the text's
// desc, with the code kept. A rate the driver set off from the rate asked
// reads "<port> runs at <set> baud, not at the <asked> baud asked (more than
// 2% off)" the same way, and a rate that cannot be read back "<port> does not
// tell the rate it runs at, so the <asked> baud asked cannot be checked".
// Every other failure is the code's own exception.
// The flash port, the HCI link and the asynchronous port all open through it,
// so the flash programmer and the station say the same.

#include <cstdint>
#include <string>

#include "zvbttool/platform/serial_port.h"
#include "zvbttool/util/exception.h"

namespace zvbttool {

// "<port> is in use by another program".
std::string port_in_use_text(const std::string& port);

// "<port> runs at <set> baud, not at the <asked> baud asked (more than 2% off)";
// a set rate of 0 (none read back) says that the rate cannot be checked.
std::string port_rate_off_text(const std::string& port, std::uint32_t asked, std::uint32_t set);

exception serial_open_exception(const std::string& port, const platform::serial_open_result& result,
                                const char* function, std::int32_t line);

}  // namespace zvbttool
