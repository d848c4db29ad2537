/*
 * Converts between text and numbers, switches and Bluetooth addresses, and finds the folder of the
 * executable. Most number readers demand that the whole text be consumed, but they report failure
 * differently: by a bool, an empty optional or a reserved value the caller must know. Addresses go
 * through text_to_bd_address, which find_bd_address uses after cutting the text out by position or
 * by key. The one shared state is the installed folder, which is guarded by a mutex.
 */
#include "benchrun/base/conversions.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <utility>

#include "zvbttool/base/strings.h"
#include "zvbttool/platform/module.h"
#include "zvbttool/util/parser.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

// Case does not matter, and any text outside the list is false, not an error. A text with a NUL in
// it is refused even if the part before it is one of the words.
bool to_bool(const std::string& text)
{
    static constexpr const char* true_words[] = {"TRUE", "PASS", "ON", "1"};
    for (const char* word : true_words) {
        if (iequals(text, word) && text.find('\0') == std::string::npos)
            return true;
    }
    return false;
}

double to_double_or(double fallback, const std::string& text)
{
    return parse_double(text).value_or(fallback);
}

bool parse_whole_int(const std::string& text, int& value)
{
    // strtol would skip leading blanks, so they are refused first. A sign is still allowed.
    if (text.empty() || text.find_first_of(" \t\n\v\f\r") != std::string::npos) {
        return false;
    }
    // strtol sets errno on overflow but does not clear it, so an old ERANGE would otherwise refuse
    // a good number.
    errno = 0;
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    // The end test catches trailing characters and a NUL inside the text. The INT limits are
    // needed where long is wider than int. On failure value is left untouched.
    if (end != text.c_str() + text.size() || errno == ERANGE || number < INT_MIN || number > INT_MAX) {
        return false;
    }
    value = static_cast<int>(number);
    return true;
}

// A failure and the text "-1" give the same result; where that matters, parse_whole_int tells them
// apart.
int to_int_or(const std::string& text)
{
    int value = -1;
    return parse_whole_int(text, value) ? value : -1;
}

bool int_holds_whole(double value)
{
    // Tests whether the value fits an int once its fraction is cut off: 2147483647.9 passes,
    // 2147483648.0 does not. NaN fails both comparisons and gives false.
    return value > static_cast<double>(INT_MIN) - 1.0 && value < static_cast<double>(INT_MAX) + 1.0;
}

// The limit is both the failure value and an exclusive upper bound. In base 10 with limit 10, "9"
// gives 9, while "10", "x" and an empty text all give 10.
std::uint32_t text_to_uint(const std::string& text, int base, std::uint32_t limit, std::uint32_t minimum)
{
    if (text.empty())
        return limit;
    const char* end = nullptr;
    const std::uint32_t value = strtoul32(text.c_str(), &end, base);
    // A NUL inside the text ends the conversion early: not wholly a number.
    if (end != text.c_str() + text.size())
        return limit;
    if (value < minimum || value >= limit)
        return limit;
    return value;
}

// All ones means failure, and strtoull also returns it on overflow. Leading blanks and a sign are
// accepted, so a caller that wants digits alone must check first.
std::uint64_t text_to_uint64(const std::string& text, int base)
{
    constexpr std::uint64_t all_ones = ~std::uint64_t{0};
    if (text.empty())
        return all_ones;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, base);
    static_assert(sizeof(value) == sizeof(std::uint64_t));
    if (end == text.c_str() || end != text.c_str() + text.size())
        return all_ones;
    return static_cast<std::uint64_t>(value);
}

std::optional<std::uint64_t> whole_digits(const std::string& text, int base, std::size_t digits)
{
    // Leading zeros count towards the length, so "007" with two digits allowed is refused. Since
    // failure is an empty optional, all ones can be read here as a real value.
    if (text.empty() || text.size() > digits)
        return std::nullopt;
    // from_chars takes digits of the base alone: no sign, blank or prefix.
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

namespace {

std::mutex& exe_directory_lock()
{
    static std::mutex lock;
    return lock;
}

// Empty means that no folder is installed. Read or swap it only while holding exe_directory_lock.
std::string& installed_exe_directory()
{
    static std::string folder;
    return folder;
}

}  // namespace

std::string exe_directory()
{
    {
        // The lock covers the test and the copy together, so a swap cannot fall between them. It
        // is released before the platform is asked.
        const std::lock_guard<std::mutex> guard(exe_directory_lock());
        if (!installed_exe_directory().empty())
            return installed_exe_directory();
    }
    const std::string path = platform::executable_path();
    if (path.empty())
        return {};
    return std::filesystem::path(path).parent_path().string();
}

// Returns the folder installed before, so a caller can put it back. Installing an empty one makes
// exe_directory use the executable's path again.
std::string set_exe_directory(std::string folder)
{
    const std::lock_guard<std::mutex> guard(exe_directory_lock());
    std::swap(folder, installed_exe_directory());
    return folder;
}

std::string bd_address_to_text(std::uint64_t address, const std::string& separator)
{
    std::string text;
    // Starts at the top byte of the 48 bits and ignores anything above them. With ":" as
    // separator, 0x0123456789AB becomes 01:23:45:67:89:AB.
    for (int shift = 40; shift >= 0; shift -= 8) {
        text += format_string("%02X", static_cast<unsigned>((address >> shift) & 0xFF));
        if (shift > 0)
            text += separator;
    }
    return text;
}

// Zero means failure, so an address of all zeros cannot be told from a bad text.
std::uint64_t text_to_bd_address(const std::string& text, bool with_separators)
{
    constexpr std::size_t separated_length = 17;
    constexpr std::size_t digits_length = 12;
    if (text.size() != separated_length && text.size() != digits_length)
        return 0;
    std::string digits = text;
    if (with_separators) {
        if (text.size() != separated_length)
            return 0;
        // These are the places between the pairs in a 17-character text. Whatever character stands
        // there is replaced, so any separator is accepted.
        for (const std::size_t at : {2u, 5u, 8u, 11u, 14u})
            digits[at] = ' ';
    }
    const byte_vector bytes = hex_to_bytes(digits);
    if (bytes.size() != 6)
        return 0;
    std::uint64_t value = 0;
    for (const std::uint8_t b : bytes)
        value = value << 8 | b;
    return value;
}

bd_address_search init_bd_address_search(int mode, const std::string& key, const std::string& prefix, int start,
                                         bool with_separators)
{
    bd_address_search search;
    search.mode = mode;
    search.key = key;
    search.prefix = prefix;
    search.start = start;
    search.with_separators = with_separators;
    // What is still to be found after the prefix: "AA:BB:" with separators leaves 17 - 6 = 11
    // characters. A prefix longer than the address makes this negative, which find_bd_address
    // refuses in mode 1.
    search.digits = (with_separators ? 17 : 12) - static_cast<int>(prefix.size());
    return search;
}

// Mode 1 cuts the text at a fixed position, mode 0 takes the token after the key, and other modes
// fail. Use address only when the result is true.
bool find_bd_address(const std::string& text, const bd_address_search& search, std::uint64_t& address)
{
    std::string found;
    if (search.mode == 1) {
        // A start before the text fails like one past its end: either would
        // read outside the text.
        const long long end = static_cast<long long>(search.start) + search.digits;
        if (search.start < 0 || search.digits < 0 || end > static_cast<long long>(text.size())) {
            get_trace_printer()("[ERROR] total length (%d) greater than source (%d)", static_cast<int>(end),
                                static_cast<int>(text.size()));
            address = 0;
            return false;
        }
        found = text.substr(static_cast<std::size_t>(search.start), static_cast<std::size_t>(search.digits));
    } else if (search.mode == 0) {
        const handle<parser> tokens = make_parser(text);
        const std::vector<std::string>& list = tokens->tokens();
        // Stops before the last token, because a key there has no value after it. The first match
        // wins.
        for (std::size_t i = 0; i + 1 < list.size(); ++i) {
            if (iequals(list[i], search.key)) {
                found = list[i + 1];
                break;
            }
        }
    } else {
        address = 0;
        return false;
    }
    if (found.empty()) {
        get_trace_printer()("[ERROR] Cannot search the BD ADDRESS");
        return false;
    }
    const std::string joined = search.prefix + found;
    get_trace_printer()("Prefix %s, Searched BD_ADDRESS: %s", search.prefix.c_str(), found.c_str());
    address = text_to_bd_address(joined, search.with_separators);
    if (address == 0) {
        get_trace_printer()("[ERROR] BD ADDRESS format error");
        return false;
    }
    return true;
}

// Empty pieces are dropped: with "," the text ",a,,b," gives only "a" and "b".
std::vector<std::string> split_tokens(const std::string& delimiter, const std::string& text)
{
    std::vector<std::string> tokens;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t match = text.find(delimiter, start);
        if (match == std::string::npos)
            break;
        if (match == start) {
            ++start;
            continue;
        }
        tokens.push_back(text.substr(start, match - start));
        start = match + 1;
    }
    if (start < text.size())
        tokens.push_back(text.substr(start));
    return tokens;
}

}  // namespace zvbttool::benchrun
