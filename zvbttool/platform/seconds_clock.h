#pragma once
// The calendar clock in whole seconds since 1970-01-01 UTC (the design's
// time(NULL)), for what files record as their time of writing. Injectable
// like the tick, so tests can fix the time a file carries.

#include <cstdint>

namespace zvbttool::platform {

using seconds_source = std::int64_t (*)();

// Seconds since 1970-01-01 UTC from the installed source.
std::int64_t unix_seconds() noexcept;

// The system source: CLOCK_REALTIME in whole seconds.
std::int64_t system_unix_seconds() noexcept;

// Installs another source (nullptr restores the system one); returns the previous.
seconds_source set_seconds_source(seconds_source source) noexcept;

}  // namespace zvbttool::platform
