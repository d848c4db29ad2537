#pragma once
// Unpredictable bytes from the system's random source (getrandom), for filler
// fields that no reader looks at. Injectable so tests can fix what a file holds.

#include <cstddef>
#include <cstdint>

namespace zvbttool::platform {

using random_byte_source = void (*)(std::uint8_t* out, std::size_t count);

// Fills count bytes at out from the installed source.
void random_bytes(std::uint8_t* out, std::size_t count) noexcept;

// The system source: getrandom(); should the system refuse it, a
// std::random_device draw per byte.
void system_random_bytes(std::uint8_t* out, std::size_t count) noexcept;

// Installs another source (nullptr restores the system one); returns the previous.
random_byte_source set_random_byte_source(random_byte_source source) noexcept;

}  // namespace zvbttool::platform
