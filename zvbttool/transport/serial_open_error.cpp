/*
 * Turns the outcome of a failed serial open into the exception shown to the operator. The
 * exception for the bare code is built first; a busy port or a wrong rate then replaces its
 * description and text with a sentence naming the port.
 */
#include "zvbttool/transport/serial_open_error.h"

#include <cerrno>
#include <cstdio>

#include "zvbttool/base/strings.h"
#include "zvbttool/platform/serial_rate.h"

namespace zvbttool {

std::string port_in_use_text(const std::string& port) { return port + " is in use by another program"; }

// Asked 115200 and set 9600 reads "runs at 9600 baud, not at the 115200 baud asked".
std::string port_rate_off_text(const std::string& port, std::uint32_t asked, std::uint32_t set)
{
    // The driver answered no rate: nothing is known of the rate the line runs at.
    if (set == 0)
        return format_string("%s does not tell the rate it runs at, so the %u baud asked cannot be checked",
                             port.c_str(), asked);
    return format_string("%s runs at %u baud, not at the %u baud asked (more than %u%% off)", port.c_str(), set, asked,
                         platform::serial_rate_tolerance_percent);
}

exception serial_open_exception(const std::string& port, const platform::serial_open_result& result,
                                const char* function, std::int32_t line)
{
    exception e = exception_from_code(result.error, function, line);
    std::string text;
    // EBUSY is tested first, so a held port is reported as such even when a rate was recorded too.
    if (result.error == EBUSY)
        text = port_in_use_text(port);
    else if (result.rate_asked != 0)
        text = port_rate_off_text(port, result.rate_asked, result.rate_set);
    else
        return e;
    e.description = to_wide(text);
    // The text is built again so that its desc agrees with the new description; snprintf cuts a
    // long one at text_size.
    std::snprintf(e.text, exception::text_size, "ERROR %d [%s:%d] desc:%s", result.error, e.function, line, text.c_str());
    return e;
}

}  // namespace zvbttool
