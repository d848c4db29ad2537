#include "zvbttool/platform/error_text.h"

#include <cerrno>
#include <system_error>

namespace zvbttool::platform {

std::string system_error_text(int code)
{
    if (code <= 0)
        return {};
    std::string text = std::system_category().message(code);
    // glibc invents "Unknown error N" for codes it has no message for.
    if (text.rfind("Unknown error", 0) == 0)
        return {};
    return text;
}

int last_error() noexcept { return errno; }

}  // namespace zvbttool::platform
