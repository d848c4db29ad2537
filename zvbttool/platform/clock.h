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

}  // namespace zvbttool::platform
