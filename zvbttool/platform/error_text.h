#pragma once
// The system's text for an error code (the design's FormatMessage): the errno
// message, or an empty text when the system knows no message for the code.

#include <string>

namespace zvbttool::platform {

std::string system_error_text(int code);

// The calling thread's last error (errno).
[[nodiscard]] int last_error() noexcept;

}  // namespace zvbttool::platform
