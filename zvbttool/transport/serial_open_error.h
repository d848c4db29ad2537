#pragma once
// The exception for a serial port that would not open. A port another program
// holds (the seam's exclusive open gives EBUSY) is not a lost link: it reads
// "<port> is in use by another program", as description and as the text's
// desc, with the code kept. Every other failure is the code's own exception.
// The flash port, the HCI link and the asynchronous port all open through it,
// so the flash programmer and the station say the same.

#include <cstdint>
#include <string>

#include "zvbttool/util/exception.h"

namespace zvbttool {

// "<port> is in use by another program".
std::string port_in_use_text(const std::string& port);

exception serial_open_exception(const std::string& port, std::int32_t error, const char* function, std::int32_t line);

}  // namespace zvbttool
