#pragma once
// The millisecond sleep (the design's Sleep): suspends the calling thread
// without pumping messages. The function is injectable so tests can record
// the pauses an operation asks for instead of waiting them out.

#include <cstdint>

namespace zvbttool::platform {

using sleep_function = void (*)(std::uint32_t milliseconds);

// Sleeps through the installed function.
void sleep_ms(std::uint32_t milliseconds);

// The system sleep: nanosleep, resumed after a signal until the time is up.
void system_sleep(std::uint32_t milliseconds);

// Installs another function (nullptr restores the system one); returns the previous.
sleep_function set_sleep_function(sleep_function function) noexcept;

}  // namespace zvbttool::platform
