/*
 * Builds the library's exception from a code or a text and formats the whole message at once, so
 * what() only returns the buffer.
 */
#include "zvbttool/util/exception.h"

#include <cstdio>

#include "zvbttool/platform/error_text.h"
#include "zvbttool/base/strings.h"

namespace zvbttool {

namespace {

// snprintf truncates to text_size - 1 characters and always terminates.
template <class... Args>
void fill_text(exception& e, const char* format, Args... args)
{
    std::snprintf(e.text, exception::text_size, format, args...);
}

// Keeps a null name away from %s, where it would be undefined behaviour.
const char* safe(const char* s) { return s != nullptr ? s : ""; }

}  // namespace

exception exception_from_code(std::int32_t code, const char* function, std::int32_t line)
{
    exception e;
    // Only the pointer is kept, so the name must outlive the exception, as ZV_FUNCTION's static
    // text does.
    e.function = safe(function);
    e.line = line;
    e.code = code;
    const std::string desc = platform::system_error_text(code);
    // Compared as unsigned, negative codes take the hexadecimal form: 1117 prints as 1117, -1 as
    // 0xFFFFFFFF.
    if (static_cast<std::uint32_t>(code) < 0x10000000u)
        fill_text(e, "ERROR %d [%s:%d] desc:%s", code, e.function, line, desc.c_str());
    else
        fill_text(e, "ERROR 0x%X [%s:%d] desc:%s", static_cast<unsigned>(code), e.function, line, desc.c_str());
    return e;
}

exception exception_from_text(const std::wstring& description, const char* function, std::int32_t line)
{
    exception e;
    e.function = safe(function);
    e.line = line;
    e.code = exception_text_code;
    e.description = description;
    const std::string desc = to_multibyte(description);
    fill_text(e, "ERROR 0x%X [%s:%d] desc:%s", static_cast<unsigned>(exception_text_code), e.function, line,
              desc.c_str());
    return e;
}

}  // namespace zvbttool
