#include "benchrun/core/result_columns.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "benchrun/base/conversions.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/parser.h"

namespace zvbttool::benchrun {

namespace {

// The whole text as a decimal number (strtol's reading: leading blanks and a
// sign accepted, nothing after the digits), 0 when it does not read as one.
long long whole_integer(const std::string& text)
{
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    return *end == '\0' ? value : 0;
}

unsigned long long leading_unsigned(const std::string& text)
{
    errno = 0;
    return std::strtoull(text.c_str(), nullptr, 16);
}

}  // namespace

std::string format_result_value(int kind, const std::string& stored)
{
    switch (kind) {
    case kind_integer:
        return format_string("%d", static_cast<int>(whole_integer(stored)));
    case kind_boolean:
        return format_string("%d", to_bool(stored) ? 1 : 0);
    case kind_real: {
        const std::optional<double> value = parse_double(stored);
        return value ? format_string("%.4f", *value) : std::string("0.0");
    }
    case kind_hex8:
        return format_string("0x%02X", static_cast<unsigned>(leading_unsigned(stored) & 0xFFFFFFFFu));
    case kind_hex16:
        return format_string("0x%04X", static_cast<unsigned>(leading_unsigned(stored) & 0xFFFFFFFFu));
    case kind_hex32:
        return format_string("0x%08X", static_cast<unsigned>(leading_unsigned(stored) & 0xFFFFFFFFu));
    case kind_text:
    case kind_utf8:   // the station's narrow text is UTF-8 already
    default:
        return stored;
    }
}

std::string column_title(const std::string& key)
{
    const auto colon = key.find(':');
    return colon == std::string::npos ? key : key.substr(colon + 1);
}

}  // namespace zvbttool::benchrun
