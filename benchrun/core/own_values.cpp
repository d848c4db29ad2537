#include "benchrun/core/own_values.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

#include "benchrun/base/conversions.h"
#include "benchrun/core/bt_address_range.h"
#include "benchrun/core/datacenter_keys.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/settings_store.h"

namespace zvbttool::benchrun {

namespace {

// The most digits an S/N has: 18446744073709551614, the largest that reads.
constexpr std::size_t serial_digits = 20;
constexpr std::uint64_t all_ones = ~std::uint64_t{0};

const std::string store_section(platform::settings_values_section);

// One line of a value, where it stands.
struct value_line {
    std::string where;   // "[section]", or "above the first section,"
    std::string entry;   // as placed_lines gives it
    bool keyed;          // NAME=VALUE, the entry a lookup reads as the value
    bool looked_up;      // in the first [Benchrun2], where a lookup reads it
    bool in_store_section;
};

using placed_line = platform::ini_document::placed_line;

// Whether upper (a text upper-cased) holds wanted (a name upper-cased)
// followed after blanks by '=': the name's line joined to the end of the
// text's line.
bool holds_joined_upper(std::string_view upper, std::string_view wanted)
{
    for (std::size_t at = upper.find(wanted); at != std::string_view::npos; at = upper.find(wanted, at + 1)) {
        const std::size_t after = upper.find_first_not_of(" \t", at + wanted.size());
        if (after != std::string_view::npos && upper[after] == '=')
            return true;
    }
    return false;
}

// Whether text holds the name, in any letter case, followed after blanks by
// '=' (holds_joined_upper).
bool holds_joined(const std::string& text, const std::string& name)
{
    return holds_joined_upper(to_upper(text), to_upper(name));
}

// Every line of each value named in the file, in file order, in any letter
// case (one list a name, in the order of names): its entries NAME=VALUE and
// every other line that holds its name where only the value's own line
// holds it: anywhere in its key part (the text before its first '=', the
// whole line when it has none, a comment or a header whole), or in its
// value followed, after blanks, by '=' (the line joined to the one above
// it). A value that names it in a path or a text (".../btaddr_record.csv",
// "NEXT_SERIAL_NUMBERS/") does not. Each line is upper-cased once for all
// the names.
std::vector<std::vector<value_line>> lines_of(const platform::ini_document& document,
                                              std::span<const own_value_name> names)
{
    const std::vector<platform::ini_document::section> sections = document.sections();
    std::optional<std::size_t> first_store_section;
    for (std::size_t at = 0; at < sections.size() && !first_store_section; ++at) {
        if (iequals(sections[at].name, store_section))
            first_store_section = at;
    }
    std::vector<std::string> wanted;
    for (const own_value_name& name : names)
        wanted.push_back(to_upper(std::string(name.name)));
    std::vector<std::vector<value_line>> found(names.size());
    for (const placed_line& line : document.placed_lines()) {
        const std::size_t equals =
            line.type == platform::ini_document::line_type::entry ? line.text.find('=') : std::string::npos;
        const std::string upper = to_upper(line.text);
        const std::string_view key_part = std::string_view(upper).substr(0, equals);
        const std::string_view value_part =
            equals == std::string::npos ? std::string_view() : std::string_view(upper).substr(equals + 1);
        for (std::size_t at = 0; at < names.size(); ++at) {
            if (key_part.find(wanted[at]) == std::string_view::npos && !holds_joined_upper(value_part, wanted[at]))
                continue;
            const bool keyed = equals != std::string::npos && key_part == wanted[at];
            if (!line.section) {
                found[at].push_back(value_line{"above the first section,", line.text, keyed, false, false});
                continue;
            }
            const std::string& section_name = sections[*line.section].name;
            found[at].push_back(value_line{"[" + section_name + "]", line.text, keyed,
                                           line.section == first_store_section, iequals(section_name, store_section)});
        }
    }
    return found;
}

// The line as the file holds it, every byte (a NUL too).
std::string line_fault(const value_line& line, const std::string& why)
{
    return line.where + " " + line.entry + ": " + why;
}

// The first line of the value a lookup does not read: one that is no entry
// NAME=VALUE, one outside the first [Benchrun2], or a second one. Empty when
// there is none.
std::string placement_fault(const std::vector<value_line>& lines, const std::string& name)
{
    for (std::size_t at = 0; at < lines.size(); ++at) {
        const value_line& line = lines[at];
        if (!line.keyed)
            return line_fault(line, format_string("a line of the value %s that the station does not read: it reads "
                                                  "only a line %s=VALUE\r\nOnly the station's own line holds the "
                                                  "name %s, in any letter case: a note or another line must not.",
                                                  name.c_str(), name.c_str(), name.c_str()));
        if (line.in_store_section && !line.looked_up)
            return line_fault(line, format_string("a value in a second section [%s], which the station does not "
                                                  "read (a line that begins with '[' begins a section)",
                                                  store_section.c_str()));
        if (!line.looked_up)
            return line_fault(line, format_string("a value of the station's own outside its section [%s] (a line "
                                                  "that begins with '[' begins a section)",
                                                  store_section.c_str()));
        if (at > 0)
            return line_fault(line, "the value " + name + " is in the file a second time");
    }
    return {};
}

// Where values keeps the number of an S/N's value.
std::optional<std::uint64_t>& next_of(own_values& values, own_value value)
{
    switch (value) {
    case own_value::next_device_name_sn:
        return values.next_device_name_sn;
    case own_value::next_accessory_sn:
        return values.next_accessory_sn;
    default:
        return values.next_serial;
    }
}

// Checks one value, its lines as lines_of found them, and reads it into
// values: its fault, else empty.
std::string read_value(const platform::ini_document& document, own_value value, const std::string& name,
                       const std::vector<value_line>& lines, own_values& values)
{
    if (std::string fault = placement_fault(lines, name); !fault.empty())
        return fault;
    if (lines.empty())
        return {};
    // The one line, as the store's lookup reads it.
    const std::string text = document.get(store_section, name).value_or("");
    if (value == own_value::mark) {
        if (!iequals(text, bd_address_range_section))
            return line_fault(lines.front(), format_string("a mark the station never writes: it writes %s=%s",
                                                           name.c_str(), bd_address_range_section));
        values.marked = true;
        return {};
    }
    const auto number = serial_number_of(text);
    if (!number)
        return line_fault(lines.front(), serial_number_rule());
    next_of(values, value) = number;
    return {};
}

}  // namespace

std::optional<std::uint64_t> serial_number_of(const std::string& text)
{
    const auto number = whole_digits(text, 10, serial_digits);
    if (!number || *number == all_ones)
        return std::nullopt;
    return number;
}

std::string serial_number_rule()
{
    return format_string("not an S/N of at most %zu decimal digits below %llu", serial_digits,
                         static_cast<unsigned long long>(all_ones));
}

own_values read_own_values(const platform::ini_document& document, std::span<const own_value_name> names)
{
    own_values values;
    const std::vector<std::vector<value_line>> lines = lines_of(document, names);
    for (std::size_t at = 0; at < names.size(); ++at) {
        const auto& [value, name] = names[at];
        values.fault = read_value(document, value, std::string(name), lines[at], values);
        if (!values.fault.empty()) {
            values.faulty = value;
            return values;
        }
    }
    return values;
}

bool holds_own_value_line(const std::string& text)
{
    return std::any_of(std::begin(own_value_names), std::end(own_value_names),
                       [&](const auto& own) { return holds_joined(text, std::string(own.name)); });
}

std::string next_log_serial_unreadable(const std::filesystem::path& file, const std::string& why)
{
    // why whole: a line it names may hold a NUL.
    return "The log's next S/N in " + file.string() + " cannot be read: " + why;
}

std::string own_values_unreadable(const std::filesystem::path& file, const own_values& values)
{
    // The fault whole: a line it names may hold a NUL.
    switch (values.faulty) {
    case own_value::none:
        return {};
    case own_value::mark:
        return bt_address_record_unreadable(file, values.fault);
    case own_value::next_serial:
        return next_log_serial_unreadable(file, values.fault);
    case own_value::next_device_name_sn:
        return "The next device name's S/N in " + file.string() + " cannot be read: " + values.fault;
    case own_value::next_accessory_sn:
        return "The next accessory's S/N in " + file.string() + " cannot be read: " + values.fault;
    }
    return {};
}

}  // namespace zvbttool::benchrun
