#include "zvbttool/transport/serial_open_error.h"

#include <cerrno>
#include <cstdio>

#include "zvbttool/base/strings.h"

namespace zvbttool {

std::string port_in_use_text(const std::string& port) { return port + " is in use by another program"; }

exception serial_open_exception(const std::string& port, std::int32_t error, const char* function, std::int32_t line)
{
    exception e = exception_from_code(error, function, line);
    if (error != EBUSY)
        return e;
    const std::string text = port_in_use_text(port);
    e.description = to_wide(text);
    std::snprintf(e.text, exception::text_size, "ERROR %d [%s:%d] desc:%s", error, e.function, line, text.c_str());
    return e;
}

}  // namespace zvbttool
