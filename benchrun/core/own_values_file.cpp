#include "benchrun/core/own_values_file.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/env_settings.h"
#include "benchrun/core/own_values.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/atomic_file.h"
#include "zvbttool/platform/error_text.h"
#include "zvbttool/platform/ini_file.h"
#include "zvbttool/platform/whole_file.h"
#include "zvbttool/util/sha256.h"

namespace zvbttool::benchrun {

namespace {

constexpr std::string_view note =
    "; The Bluetooth addresses and S/Ns this station handed out. The station alone writes this file: never edit it, "
    "and remove it only together with its settings file.";
constexpr std::string_view serials_section = "[Serials]";
constexpr std::string_view checksum_key = "SHA256";
constexpr std::size_t checksum_digits = 64;

// The S/N lines, in the order the station writes them: the names the
// settings file keeps them under.
struct serial_line {
    std::string key;
    std::uint64_t own_values_kept::*value;
};
std::vector<serial_line> serial_lines()
{
    return {
        {std::string(registry_next_serial_num), &own_values_kept::next_log_serial},
        {setting_value_name(SI64_DEVICE_NAME_SN), &own_values_kept::next_device_name_sn},
        {setting_value_name(SI64_SPP_ACC_SN), &own_values_kept::next_accessory_sn},
    };
}

std::string checksum_of(std::string_view bytes)
{
    std::string hex;
    hex.reserve(checksum_digits);
    for (const std::uint8_t byte : sha256_of(bytes))
        hex += format_string("%02X", byte);
    return hex;
}

std::string record_header() { return std::string("[") + bd_address_range_section + "]"; }

// The lines the station writes, without the checksum's; key=value lines
// with their values.
std::vector<std::string> lines_of(const own_values_kept& values)
{
    std::vector<std::string> lines{std::string(note), record_header()};
    for (const platform::ini_entry& entry : bt_address_range_entries(values.record))
        lines.push_back(entry.key + "=" + entry.value);
    lines.emplace_back(serials_section);
    for (const serial_line& line : serial_lines())
        lines.push_back(line.key + "=" + std::to_string(values.*line.value));
    return lines;
}

// Text for a message: printable ASCII as it is, other bytes as <XX>.
std::string shown(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        out += byte >= 0x20 && byte < 0x7F ? std::string(1, c) : format_string("<%02X>", byte);
    }
    return out;
}

// The line's key (the text before its first '='), or the whole line.
std::string_view key_of(std::string_view line) { return line.substr(0, line.find('=')); }

// Why lines (the checksum's taken off) are not the lines the station writes
// (expected, its values unread): the first line unknown, missing or twice.
std::string layout_fault(const std::vector<std::string_view>& lines, const std::vector<std::string>& expected)
{
    for (std::size_t at = 0; at < expected.size(); ++at) {
        if (at == lines.size())
            return format_string("it holds no line \"%s\"", std::string(key_of(expected[at])).c_str());
        const bool keyed = expected[at].find('=') != std::string::npos;
        if (keyed ? key_of(lines[at]) == key_of(expected[at]) && lines[at].find('=') != std::string_view::npos
                  : lines[at] == expected[at])
            continue;
        const std::string line = shown(lines[at]);
        for (std::size_t before = 0; before < at; ++before)
            if (key_of(expected[before]) == key_of(lines[at]))
                return format_string("line %zu \"%s\" stands in it a second time", at + 1, line.c_str());
        for (std::size_t later = at + 1; later < expected.size(); ++later)
            if (key_of(expected[later]) == key_of(lines[at]))
                return format_string("it holds no line \"%s\" before line %zu \"%s\"",
                                     std::string(key_of(expected[at])).c_str(), at + 1, line.c_str());
        return format_string("line %zu \"%s\" is no line the station writes there (it writes \"%s\")", at + 1,
                             line.c_str(), std::string(keyed ? key_of(expected[at]) : expected[at]).c_str());
    }
    if (lines.size() > expected.size())
        return format_string("line %zu \"%s\" is no line the station writes", expected.size() + 1,
                             shown(lines[expected.size()]).c_str());
    return {};
}

// The value of a line "KEY=value".
std::string value_of(std::string_view line) { return std::string(line.substr(line.find('=') + 1)); }

}  // namespace

std::filesystem::path own_values_file_of(const std::filesystem::path& settings_file)
{
    std::filesystem::path file = settings_file;
    file += ".given";
    return file;
}

std::string own_values_file_text(const own_values_kept& values)
{
    std::string text;
    for (const std::string& line : lines_of(values)) {
        text += line;
        text += '\n';
    }
    text += std::string(checksum_key) + "=" + checksum_of(text) + "\n";
    return text;
}

std::string own_values_file_unreadable(const std::filesystem::path& file, const std::string& why)
{
    return "The values this station handed out, kept in " + file.string() + ", cannot be read: " + why;
}

own_values_file_reading parse_own_values_file(const std::filesystem::path& file, std::string_view bytes)
{
    own_values_file_reading reading;
    reading.found = true;
    const auto refuse = [&](const std::string& why) {
        reading.unreadable = own_values_file_unreadable(file, why);
        reading.values = own_values_kept{};
        return reading;
    };
    if (const std::size_t nul = bytes.find('\0'); nul != std::string_view::npos)
        return refuse(format_string("it holds a NUL byte at byte %zu", nul + 1));
    if (bytes.empty())
        return refuse("it is empty");
    if (bytes.back() != '\n')
        return refuse("its last line is cut (it ends without a line end)");
    // The checksum's line closes the file.
    const std::string_view body = bytes.substr(0, bytes.size() - 1);
    const std::size_t last = body.rfind('\n');
    const std::string_view closing = last == std::string_view::npos ? body : body.substr(last + 1);
    const std::string_view above = last == std::string_view::npos ? std::string_view() : bytes.substr(0, last + 1);
    const std::string key = std::string(checksum_key) + "=";
    if (closing.substr(0, key.size()) != key || closing.size() != key.size() + checksum_digits)
        return refuse(format_string("its last line \"%s\" is not the line %s=<%zu hexadecimal digits> that closes "
                                    "it: the file was cut or added to",
                                    shown(closing).c_str(), std::string(checksum_key).c_str(), checksum_digits));
    if (closing.substr(key.size()) != checksum_of(above))
        return refuse(format_string("the bytes above its last line are not those its %s was taken of: a byte was "
                                    "changed, added or removed",
                                    std::string(checksum_key).c_str()));
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < above.size();) {
        const std::size_t end = above.find('\n', start);
        lines.push_back(above.substr(start, end - start));
        start = end + 1;
    }
    if (std::string fault = layout_fault(lines, lines_of(own_values_kept{})); !fault.empty())
        return refuse(fault);
    // The record as the settings file's reader reads its section.
    std::string record_text = record_header() + "\n";
    for (std::size_t at = 2; at < 7; ++at)
        record_text += std::string(lines[at]) + "\n";
    const bt_address_range_reading record =
        read_bt_address_range(file, platform::ini_document::parse(record_text));
    if (!record.unreadable.empty()) {
        const std::string lead = bt_address_record_unreadable(file, "");
        return refuse(record.unreadable.substr(record.unreadable.rfind(lead, 0) == 0 ? lead.size() : 0));
    }
    reading.values.record = record.range;
    const std::vector<serial_line> serials = serial_lines();
    for (std::size_t at = 0; at < serials.size(); ++at) {
        const std::string_view line = lines[8 + at];
        const auto number = serial_number_of(value_of(line));
        if (!number)
            return refuse(format_string("line %zu \"%s\": %s", 9 + at, shown(line).c_str(),
                                        serial_number_rule().c_str()));
        reading.values.*serials[at].value = *number;
    }
    // Every value read: the bytes are the station's for them, or the file
    // was written by another hand (a number with a leading zero, a span
    // written apart from its neighbour).
    if (own_values_file_text(reading.values) != bytes)
        return refuse("its lines are not as the station writes them for the values they hold");
    return reading;
}

own_values_file_reading read_own_values_file_at(int folder, const std::string& name,
                                                const std::filesystem::path& file)
{
    own_values_file_reading reading;
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return reading;   // nothing stands there, or can
        reading.found = true;
        reading.unreadable = own_values_file_unreadable(file, platform::system_error_text(errno));
        return reading;
    }
    reading.found = true;
    if (!S_ISREG(status.st_mode)) {
        reading.unreadable = own_values_file_unreadable(file, platform::not_regular_file_text(status.st_mode));
        return reading;
    }
    if (status.st_nlink > 1) {
        reading.unreadable = own_values_file_unreadable(
            file, format_string("it has %llu names (hard links): the station writes it with one",
                                static_cast<unsigned long long>(status.st_nlink)));
        return reading;
    }
    platform::whole_file_options options;
    options.links = platform::link_policy::refuse;
    options.limit = platform::ini_file_limit;
    const platform::whole_file read = platform::read_whole_file_at(folder, name, options);
    if (!read.read()) {
        reading.unreadable = own_values_file_unreadable(file, read.why);
        return reading;
    }
    return parse_own_values_file(file, read.bytes);
}

int write_own_values_file_at(int folder, const std::string& name, const own_values_kept& values)
{
    return platform::replace_at(folder, name, own_values_file_text(values));
}

}  // namespace zvbttool::benchrun
