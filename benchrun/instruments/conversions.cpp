/*
 * Converts between text and the numbers, switches and addresses used by the station. The number
 * readers accept a text only when the conversion stopped at its very end, and otherwise return a
 * value the caller can tell from a valid one.
 */
#include "benchrun/instruments/conversions.h"

#include <cstdlib>
#include <filesystem>

#include "zvbttool/base/strings.h"
#include "zvbttool/platform/module.h"
#include "zvbttool/util/parser.h"

namespace zvbttool::benchrun {

bool to_bool(const std::string& text)
{
    static constexpr const char* true_words[] = {"TRUE", "PASS", "ON", "1"};
    for (const char* word : true_words) {
        // The search for a NUL keeps a text such as "ON" followed by a NUL and more characters
        // from counting as "ON".
        if (iequals(text, word) && text.find('\0') == std::string::npos)
            return true;
    }
    return false;
}

double to_double_or(double fallback, const std::string& text)
{
    return parse_double(text).value_or(fallback);
}

std::uint32_t text_to_uint(const std::string& text, int base, std::uint32_t limit, std::uint32_t minimum)
{
    // An empty text needs its own test: its start is also its end, so it would pass the check for
    // a wholly read text below.
    if (text.empty())
        return limit;
    const char* end = nullptr;
    const std::uint32_t value = strtoul32(text.c_str(), &end, base);
    // A NUL inside the text ends the conversion early: not wholly a number.
    if (end != text.c_str() + text.size())
        return limit;
    // With minimum 1 and limit 256, "255" gives 255, while "0" and "256" both give 256.
    if (value < minimum || value >= limit)
        return limit;
    return value;
}

std::uint64_t text_to_uint64(const std::string& text, int base)
{
    constexpr std::uint64_t all_ones = ~std::uint64_t{0};
    if (text.empty())
        return all_ones;
    char* end = nullptr;
    // On overflow strtoull returns the largest value, which is the same all-ones result as a
    // failure, so errno need not be read.
    const unsigned long long value = std::strtoull(text.c_str(), &end, base);
    static_assert(sizeof(value) == sizeof(std::uint64_t));
    if (end == text.c_str() || end != text.c_str() + text.size())
        return all_ones;
    return static_cast<std::uint64_t>(value);
}

std::string exe_directory()
{
    const std::string path = platform::executable_path();
    if (path.empty())
        return {};
    return std::filesystem::path(path).parent_path().string();
}

std::string bd_address_to_text(std::uint64_t address, const std::string& separator)
{
    std::string text;
    // Shift 40 picks the top byte of the 48 and shift 0 the lowest: 0x123456789ABC starts with 12
    // and ends with BC. Bits above the 48 are never reached.
    for (int shift = 40; shift >= 0; shift -= 8) {
        text += format_string("%02X", static_cast<unsigned>((address >> shift) & 0xFF));
        if (shift > 0)
            text += separator;
    }
    return text;
}

}  // namespace zvbttool::benchrun
