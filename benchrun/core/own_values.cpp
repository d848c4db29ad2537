#include "benchrun/core/own_values.h"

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
    std::string entry;   // as section_entries gives it
    bool keyed;          // NAME=VALUE, the entry a lookup reads as the value
    bool looked_up;      // in the first [Benchrun2], where a lookup reads it
    bool in_store_section;
};

// Every line of the value in the file, in file order, in any letter case:
// its entries NAME=VALUE and every other line that begins with its name.
std::vector<value_line> lines_of(const platform::ini_document& document, const std::string& name)
{
    std::vector<value_line> found;
    const auto collect = [&](const std::string& where, const std::vector<std::string>& entries, bool store,
                             bool looked_up) {
        for (const std::string& entry : entries) {
            // A line that lost its '=' joins the name and the value
            // ("NEXT_SERIAL_NUM14"): any line that begins with the name
            // names it, whatever follows.
            if (!istarts_with(name, entry))
                continue;
            const std::size_t equals = entry.find('=');
            const bool keyed = equals != std::string::npos && iequals(entry.substr(0, equals), name);
            found.push_back(value_line{where, entry, keyed, looked_up, store});
        }
    };
    collect("above the first section,", document.leading_entries(), false, false);
    bool first_store_section = true;
    for (const platform::ini_document::section& section : document.sections()) {
        const bool store = iequals(section.name, store_section);
        collect("[" + section.name + "]", section.entries, store, store && first_store_section);
        first_store_section = first_store_section && !store;
    }
    return found;
}

std::string line_fault(const value_line& line, const std::string& why)
{
    return format_string("%s %s: %s", line.where.c_str(), line.entry.c_str(), why.c_str());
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
                                                  "only a line %s=VALUE\r\nA note begins with ';'.",
                                                  name.c_str(), name.c_str()));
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

// Checks one value and reads it into values: its fault, else empty.
std::string read_value(const platform::ini_document& document, const std::string& name, own_values& values)
{
    const std::vector<value_line> lines = lines_of(document, name);
    if (std::string fault = placement_fault(lines, name); !fault.empty())
        return fault;
    if (lines.empty())
        return {};
    // The one line, as the store's lookup reads it.
    const std::string text = document.get(store_section, name).value_or("");
    if (name == bd_address_record_mark_value) {
        if (!iequals(text, bd_address_range_section))
            return line_fault(lines.front(), format_string("a mark the station never writes: it writes %s=%s",
                                                           name.c_str(), bd_address_range_section));
        values.marked = true;
        return {};
    }
    const auto number = whole_digits(text, 10, serial_digits);
    if (!number || *number == all_ones)
        return line_fault(lines.front(), format_string("not an S/N of at most %zu decimal digits below %llu",
                                                       serial_digits, static_cast<unsigned long long>(all_ones)));
    values.next_serial = number;
    return {};
}

}  // namespace

own_values read_own_values(const platform::ini_document& document)
{
    own_values values;
    const struct {
        own_value value;
        std::string name;
    } checked[] = {
        {own_value::mark, bd_address_record_mark_value},
        {own_value::next_serial, std::string(registry_next_serial_num)},
    };
    for (const auto& [value, name] : checked) {
        values.fault = read_value(document, name, values);
        if (!values.fault.empty()) {
            values.faulty = value;
            return values;
        }
    }
    return values;
}

std::string next_log_serial_unreadable(const std::filesystem::path& file, const std::string& why)
{
    return format_string("The log's next S/N in %s cannot be read: %s", file.string().c_str(), why.c_str());
}

std::string own_values_unreadable(const std::filesystem::path& file, const own_values& values)
{
    switch (values.faulty) {
    case own_value::none:
        return {};
    case own_value::mark:
        return bt_address_record_unreadable(file, values.fault);
    case own_value::next_serial:
        return next_log_serial_unreadable(file, values.fault);
    }
    return {};
}

}  // namespace zvbttool::benchrun
