/*
 * Finds a setting by its integer key and hands it out as text, flag or number. The flag and number
 * readers fetch the text into a local through settings_get_string and write to out only once the
 * conversion has succeeded, so a caller can put a default there beforehand.
 */
#include "zvbttool/util/settings_map.h"

#include "zvbttool/util/parser.h"
#include "zvbttool/base/strings.h"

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
    // strtoul with a 32-bit unsigned long: overflow saturates, a sign is accepted.
    const char* begin = text.c_str();
    const char* end = nullptr;
    const std::uint32_t value = strtoul32(begin, &end, 10);
    // Comparing with the full size also refuses text with a NUL inside: '5', NUL, '6' stops after
    // one of three characters.
    if (end != begin + text.size())
        return false;
    out = value;
    return true;
}

}  // namespace zvbttool
