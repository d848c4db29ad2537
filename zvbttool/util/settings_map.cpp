#include "zvbttool/util/settings_map.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "zvbttool/util/strings.h"

namespace zvbttool {

namespace {

struct bool_word {
    const char* word;
    bool value;
};

// Tried in this order; the first match wins.
constexpr bool_word bool_words[] = {
    {"on", true},  {"off", false}, {"true", true},     {"false", false},
    {"1", true},   {"0", false},   {"enable", true},   {"disable", false},
};

}  // namespace

bool settings_get_string(const settings_map& map, int key, std::string& out)
{
    const auto it = map.find(key);
    if (it == map.end())
        return false;
    out = it->second;
    return true;
}

bool settings_get_bool(const settings_map& map, int key, bool& out)
{
    std::string text;
    if (!settings_get_string(map, key, text))
        return false;
    for (const auto& w : bool_words) {
        if (iequals(text, w.word)) {
            out = w.value;
            return true;
        }
    }
    return false;
}

bool settings_get_uint(const settings_map& map, int key, std::uint32_t& out)
{
    std::string text;
    if (!settings_get_string(map, key, text))
        return false;
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    unsigned long value = std::strtoul(begin, &end, 10);
    if (end != begin + text.size())
        return false;
    // strtoul of a 32-bit unsigned long saturates at 4294967295; keep that on LP64.
    if (errno == ERANGE || value > std::numeric_limits<std::uint32_t>::max()) {
        // A negated number wraps like the 32-bit strtoul would, unless its magnitude overflows.
        const bool negative = text.find('-') != std::string::npos;
        if (errno == ERANGE || !negative || (0 - value) > std::numeric_limits<std::uint32_t>::max())
            value = std::numeric_limits<std::uint32_t>::max();
        else
            value = static_cast<std::uint32_t>(value);
    }
    out = static_cast<std::uint32_t>(value);
    return true;
}

}  // namespace zvbttool
