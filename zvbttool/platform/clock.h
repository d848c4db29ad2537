#pragma once
// The millisecond tick (the design's timeGetTime): CLOCK_MONOTONIC in ms cut to
// 32 bits. The source is injectable so tests can wrap it and skip waits.

#include <cstdint>

namespace zvbttool::platform {

using tick_source = std::uint32_t (*)();

// Current 32-bit millisecond tick from the installed source.
std::uint32_t time_get_time() noexcept;

// The system source: CLOCK_MONOTONIC in milliseconds, cut to 32 bits.
std::uint32_t system_tick() noexcept;

// Installs another source (nullptr restores the system one); returns the previous.
tick_source set_tick_source(tick_source source) noexcept;

// The calendar date of the machine's local time zone (the design's
// GetLocalTime): year (e.g. 2024), month 1 to 12, day 1 to 31, and the time of
// day: hour 0 to 23, minute and second 0 to 59, millisecond 0 to 999. Injectable like the tick so
// tests can fix the date and time that images, scripts and logs record.
struct local_date_type {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

using date_source = local_date_type (*)();

// Today's local date and time of day from the installed source.
local_date_type local_date() noexcept;

// The system source: localtime_r of the current time.
local_date_type system_local_date() noexcept;

// Installs another source (nullptr restores the system one); returns the previous.
date_source set_date_source(date_source source) noexcept;

}  // namespace zvbttool::platform
