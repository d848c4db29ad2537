/*
 * Turns a line of alternating keys and values into a map and answers typed lookups from it.
 * Lookups upper-case their key just as the stores do, and the number and switch readers go through
 * get_string, then convert the copy. The setters change the map alone, so line() keeps the
 * original text and a second parse() drops their changes.
 */
#include "zvbttool/util/zvparser.h"

#include "zvbttool/util/parser.h"
#include "zvbttool/base/strings.h"

namespace zvbttool {

handle<zvparser> zvparser::create(const std::string& line) { return handle<zvparser>(new zvparser(line)); }

zvparser::zvparser(const std::string& line) : text(line) { (void)parse(); }

bool zvparser::parse()
{
    values.clear();
    const parser tokens(text);
    const auto& list = tokens.tokens();
    // An odd count leaves some key without a value, so a line such as A 1 B is refused whole and
    // the map stays empty.
    if (list.size() % 2 != 0)
        return false;
    for (std::size_t i = 0; i < list.size(); i += 2)
        values.insert_or_assign(to_upper(list[i]), list[i + 1]);
    return true;
}

bool zvparser::get_string(const std::string& key, std::string& value) const
{
    const auto it = values.find(to_upper(key));
    if (it == values.end())
        return false;
    value = it->second;
    return true;
}

bool zvparser::get_ulong(const std::string& key, std::uint32_t& number, int base) const
{
    std::string value;
    if (!get_string(key, value))
        return false;
    // Receives the place where conversion stopped: in base 10, 12x stops at the x and is refused,
    // while 1F in base 16 reaches the terminator and gives 31.
    const char* end = nullptr;
    const std::uint32_t converted = strtoul32(value.c_str(), &end, base);
    // The whole value must be converted; an empty value converts to 0.
    if (*end != '\0')
        return false;
    number = converted;
    return true;
}

bool zvparser::get_double(const std::string& key, double& number) const
{
    std::string value;
    if (!get_string(key, value))
        return false;
    const auto converted = parse_double(value);
    if (!converted)
        return false;
    number = *converted;
    return true;
}

bool zvparser::get_bool(const std::string& key, bool& flag) const
{
    std::string value;
    if (!get_string(key, value))
        return false;
    static constexpr const char* on_words[] = {"on", "true", "1", "enable"};
    static constexpr const char* off_words[] = {"off", "false", "0", "disable"};
    for (const char* word : on_words) {
        if (iequals(value, word)) {
            flag = true;
            return true;
        }
    }
    for (const char* word : off_words) {
        if (iequals(value, word)) {
            flag = false;
            return true;
        }
    }
    return false;
}

void zvparser::set_string(const std::string& key, const std::string& value) { values[to_upper(key)] = value; }

void zvparser::set_bool(const std::string& key, bool flag) { set_string(key, flag ? "on" : "off"); }

std::string zvparser::to_text() const
{
    std::string out;
    for (const auto& [key, value] : values) {
        // Unquoted, a single empty value would vanish from the text and leave an odd token count,
        // which parse() refuses.
        const bool splits = value.empty() || value.find_first_of(" \t\r\n") != std::string::npos;
        out += key;
        out += ' ';
        out += splits ? '"' + value + '"' : value;
        out += ' ';
    }
    return out;
}

}  // namespace zvbttool
