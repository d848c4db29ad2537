/*
 * Builds, checks, reads and replaces the text file that repeats a station's handed-out values
 * beside its settings file, and tells one settings folder from another. On the way out, values and
 * a folder identity become lines, the lines become text, and a checksum line closes it. On the way
 * in, the file's type, first line, checksum, layout and values are checked in that order; then the
 * text is built again from the values and compared with the bytes read. Both ways share the same
 * line builders, so a change to one also changes which existing files still read.
 */
#include "benchrun/core/own_values_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "benchrun/base/conversions.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/env_settings.h"
#include "benchrun/core/own_values.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/atomic_file.h"
#include "zvbttool/platform/error_text.h"
#include "zvbttool/platform/file_descriptor.h"
#include "zvbttool/platform/ini_file.h"
#include "zvbttool/platform/settings_store.h"
#include "zvbttool/platform/whole_file.h"
#include "zvbttool/util/sha256.h"

namespace zvbttool::benchrun {

namespace {

// Form 1's one note line, as earlier releases wrote it: it begins the file.
constexpr std::string_view form_1_note =
    "; The Bluetooth addresses and S/Ns this station handed out. The station alone writes this file: never edit it, "
    "and remove it only together with its settings file.";
// Form 2 begins with its form's line, then the note the station writes.
constexpr std::string_view form_prefix = "Form=";
// The form the station writes; form 2, which the last release wrote, still
// reads (it has no generation line), and so does form 1.
constexpr std::uint64_t written_form = own_values_form_with_generation;
// Passed as the form, this leaves the generation line out: folder_form_lines adds that line for
// written_form alone.
constexpr std::uint64_t form_without_generation = 2;
constexpr char note_mark = ';';
// Each line must begin with note_mark, because the reader ends the note at the first line that
// does not. The words may change freely: the reader takes the note from the file itself.
constexpr std::string_view note_lines[] = {
    "; The Bluetooth addresses and S/Ns this station handed out, kept a second time beside its settings file.",
    "; The station alone writes this file: never edit it, and never restore it alone from a backup.",
    "; Remove it only while the station is closed.",
};
// The headers and keys of one form must all differ: line_of takes the first expected line with a
// given key, and layout_fault tells a repeated line by its key.
constexpr std::string_view folder_section = "[Folder]";
constexpr std::string_view inode_key = "Inode";
constexpr std::string_view birth_key = "Birth";
constexpr std::string_view machine_key = "Machine";
constexpr std::string_view serials_section = "[Serials]";
constexpr std::string_view checksum_key = "SHA256";
// Two hexadecimal digits for each of the 32 bytes of a SHA-256.
constexpr std::size_t checksum_digits = 64;
// The largest, 18446744073709551615, has exactly 20.
constexpr std::size_t decimal_digits = 20;   // the most a 64-bit number has
constexpr std::size_t nanosecond_digits = 9;
constexpr std::size_t machine_id_digits = 32;

// Atomic, so that a test can exchange the hook while another thread is looking at a folder.
std::atomic<folder_look_hook> look_hook{nullptr};
std::mutex machine_id_lock;
// Hands out a reference to the shared path, so hold machine_id_lock for as long as the reference
// is used.
std::filesystem::path& machine_id_file()
{
    static std::filesystem::path file = "/etc/machine-id";
    return file;
}

// The S/N lines, in the order the station writes them: the names the
// settings file keeps them under.
struct serial_line {
    // The member pointer lets one table serve both directions: value_lines reads a number through
    // it, and parse_own_values_file stores one through it.
    std::string key;
    std::uint64_t own_values_kept::*value;
};
// All three forms take their S/N lines from here. A line added, dropped or moved changes the
// layout expected of forms 1 and 2 as well, and files already written would stop reading.
std::vector<serial_line> serial_lines()
{
    return {
        {std::string(registry_next_serial_num), &own_values_kept::next_log_serial},
        {setting_value_name(SI64_DEVICE_NAME_SN), &own_values_kept::next_device_name_sn},
        {setting_value_name(SI64_SPP_ACC_SN), &own_values_kept::next_accessory_sn},
    };
}

// Writes upper-case digits. The reader compares the checksum as text, so the same digest in lower
// case does not match.
std::string checksum_of(std::string_view bytes)
{
    std::string hex;
    hex.reserve(checksum_digits);
    for (const std::uint8_t byte : sha256_of(bytes))
        hex += format_string("%02X", byte);
    return hex;
}

// Holds no '=', so key_of gives the whole header back and line_of can look it up like a key.
std::string record_header() { return std::string("[") + bd_address_range_section + "]"; }

std::string keyed(std::string_view key, const std::string& value) { return std::string(key) + "=" + value; }

std::string birth_value(const std::optional<folder_birth>& birth)
{
    // The line is still written, as "Birth=" with nothing after it, so the layout is the same with
    // and without a birth time.
    if (!birth)
        return {};
    // The nanoseconds are padded to nine digits: 1734480595 seconds and 5 nanoseconds give
    // "1734480595.000000005". Unpadded, the fraction ".5" would be refused by read_birth.
    return format_string("%llu.%0*u", static_cast<unsigned long long>(birth->seconds),
                         static_cast<int>(nanosecond_digits), birth->nanoseconds);
}

// The lines of the record and the S/Ns, as every form writes them.
std::vector<std::string> value_lines(const own_values_kept& values)
{
    // The record's entries follow their header directly, with nothing between. The reader relies
    // on this when it copies the record's section out by position.
    std::vector<std::string> lines{record_header()};
    for (const platform::ini_entry& entry : bt_address_range_entries(values.record))
        lines.push_back(entry.key + "=" + entry.value);
    lines.emplace_back(serials_section);
    for (const serial_line& line : serial_lines())
        lines.push_back(line.key + "=" + std::to_string(values.*line.value));
    return lines;
}

// The lines form 2 or 3 writes after its note, without the checksum's: form
// 3 closes its S/Ns with the values' generation.
std::vector<std::string> folder_form_lines(const own_values_kept& values, const settings_folder_identity& identity,
                                           std::uint64_t form)
{
    // All three keys are written even when the birth or the machine is empty; the reader expects
    // them by position.
    std::vector<std::string> lines{std::string(folder_section), keyed(inode_key, std::to_string(identity.inode)),
                                   keyed(birth_key, birth_value(identity.birth)),
                                   keyed(machine_key, identity.machine)};
    for (std::string& line : value_lines(values))
        lines.push_back(std::move(line));
    // Form 2 must stay without this line, or its files would fail the layout check. In form 3 it
    // comes last, right above the checksum's line.
    if (form == written_form)
        lines.push_back(keyed(registry_values_generation, std::to_string(values.generation)));
    return lines;
}

// The lines, each with its line end, closed by the checksum's line.
std::string sealed(std::string text, const std::vector<std::string>& lines)
{
    // On entry text already holds the first line and any note, so the checksum covers them too.
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    // The digest is taken of text up to and including its last line end, before the checksum's own
    // line is joined on. The reader's above is cut at the same place.
    return text + std::string(checksum_key) + "=" + checksum_of(text) + "\n";
}

// Form 2's or 3's bytes with the note given (its lines with their line ends).
std::string folder_form_text(const own_values_kept& values, const settings_folder_identity& identity,
                             std::string_view note, std::uint64_t form)
{
    // The note must end with its line end, or [Folder] would run on from the note's last line. It
    // is the station's own when writing, and the file's when the reader builds the text again.
    return sealed(std::string(form_prefix) + std::to_string(form) + "\n" + std::string(note),
                  folder_form_lines(values, identity, form));
}

// The note the station writes, each line with its line end.
std::string station_note()
{
    std::string note;
    for (const std::string_view line : note_lines) {
        note += line;
        note += '\n';
    }
    return note;
}

// Text for a message: printable ASCII as it is, other bytes as <XX>.
std::string shown(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        // Where char is signed, a byte such as 0xC3 would be negative, fail the range test for the
        // wrong reason and print as FFFFFFC3. As unsigned it prints as <C3>.
        const auto byte = static_cast<unsigned char>(c);
        out += byte >= 0x20 && byte < 0x7F ? std::string(1, c) : format_string("<%02X>", byte);
    }
    return out;
}

// The line's key (the text before its first '='), or the whole line.
std::string_view key_of(std::string_view line) { return line.substr(0, line.find('=')); }

// Why lines from index from on (the checksum's taken off) are not the lines
// the station writes there (expected, its values unread): the first line
// unknown, missing or twice.
std::string layout_fault(const std::vector<std::string_view>& lines, std::size_t from,
                         const std::vector<std::string>& expected)
{
    // Walks both lists in step, expected[at] against lines[from + at], and stops at the first line
    // that differs, so a message names one fault even when several lines are wrong.
    for (std::size_t at = 0; at < expected.size(); ++at) {
        // Counted from 1 over the whole file, the first line and the note included, as an editor
        // counts lines.
        const std::size_t number = from + at + 1;
        // Equality is enough: from is at most lines.size() and at grows by one, so the end cannot
        // be stepped over.
        if (from + at == lines.size())
            return format_string("it holds no line \"%s\"", std::string(key_of(expected[at])).c_str());
        const std::string_view actual = lines[from + at];
        // A header must match whole, a keyed line by its key alone. The keyed line must also have
        // its '=': a bare "Inode" has the right key but is still a fault.
        const bool keyed = expected[at].find('=') != std::string::npos;
        if (keyed ? key_of(actual) == key_of(expected[at]) && actual.find('=') != std::string_view::npos
                  : actual == expected[at])
            continue;
        const std::string line = shown(actual);
        // A key that was expected earlier has already been matched, so this is a repeat. With
        // Inode, Inode, Birth in the file, the second Inode stands where Birth is due and is
        // reported as a second one.
        for (std::size_t before = 0; before < at; ++before)
            if (key_of(expected[before]) == key_of(actual))
                return format_string("line %zu \"%s\" stands in it a second time", number, line.c_str());
        // A key that is due later means the expected line was left out or moved down. With Inode
        // followed by Machine, the message says there is no Birth before the Machine line.
        for (std::size_t later = at + 1; later < expected.size(); ++later)
            if (key_of(expected[later]) == key_of(actual))
                return format_string("it holds no line \"%s\" before line %zu \"%s\"",
                                     std::string(key_of(expected[at])).c_str(), number, line.c_str());
        return format_string("line %zu \"%s\" is no line the station writes there (it writes \"%s\")", number,
                             line.c_str(), std::string(keyed ? key_of(expected[at]) : expected[at]).c_str());
    }
    // All expected lines matched and more follow; the first of the extra ones is named.
    if (lines.size() > from + expected.size())
        return format_string("line %zu \"%s\" is no line the station writes", from + expected.size() + 1,
                             shown(lines[from + expected.size()]).c_str());
    return {};
}

// The value of a line "KEY=value".
std::string value_of(std::string_view line) { return std::string(line.substr(line.find('=') + 1)); }

// A number as the station writes one: decimal digits alone, no leading zero
// but in "0", at most 64 bits.
std::optional<std::uint64_t> decimal_of(const std::string& text)
{
    // Refuses "007" but lets "0" through. The station writes 7 as "7", so each number has one
    // spelling and reading it loses nothing.
    if (text.size() > 1 && text.front() == '0')
        return std::nullopt;
    return whole_digits(text, 10, decimal_digits);
}

// seconds.nanoseconds, the nanoseconds in nanosecond_digits digits; empty
// for none. False when text is neither.
bool read_birth(const std::string& text, std::optional<folder_birth>& birth)
{
    // Cleared first, so that an empty or a refused text leaves no earlier birth behind.
    birth.reset();
    if (text.empty())
        return true;
    const std::size_t dot = text.find('.');
    if (dot == std::string::npos)
        return false;
    const auto seconds = decimal_of(text.substr(0, dot));
    const std::string fraction = text.substr(dot + 1);
    // Exactly nine digits are asked for, since a shorter fraction is ambiguous: ".5" could be half
    // a second or 5 nanoseconds. Leading zeros are normal here ("000000005"), which is why
    // decimal_of is not used.
    const auto nanoseconds = fraction.size() == nanosecond_digits ? whole_digits(fraction, 10, nanosecond_digits)
                                                                  : std::nullopt;
    if (!seconds || !nanoseconds)
        return false;
    // Nine digits give at most 999999999, which fits 32 bits and keeps the nanoseconds below a
    // full second.
    birth = folder_birth{*seconds, static_cast<std::uint32_t>(*nanoseconds)};
    return true;
}

// Upper-case digits are refused because ids are compared as plain text. Empty text is refused too,
// so a caller for whom an empty id is allowed tests for that first.
bool machine_id_reads(std::string_view text)
{
    return text.size() == machine_id_digits &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The first line of the machine's id file when it is an id, else empty.
std::string machine_id()
{
    // The path is copied under the lock and the file read after it is released, so a slow read
    // does not hold up set_machine_id_file.
    std::filesystem::path file;
    {
        const std::lock_guard<std::mutex> guard(machine_id_lock);
        file = machine_id_file();
    }
    const platform::whole_file read = platform::read_whole_file(file);
    // An unreadable id file is not an error: the machine is left empty, and same_machine then lets
    // it match any other.
    if (!read.read())
        return {};
    // With no line end in the file, find gives npos and substr takes the whole text, so an id
    // without a closing line end still reads.
    const std::string_view first = std::string_view(read.bytes).substr(0, read.bytes.find('\n'));
    return machine_id_reads(first) ? std::string(first) : std::string();
}

// Why a first line that is neither form 1's note nor Form=2 does not read.
std::string first_line_fault(std::string_view first)
{
    if (first.substr(0, form_prefix.size()) != form_prefix)
        return format_string("its first line \"%s\" is neither a line %s<form> nor the note a file of form 1 "
                             "begins with",
                             shown(first).c_str(), std::string(form_prefix).c_str());
    const std::string form = value_of(first);
    // "Form=4" is told as a later release's file. "Form=0", "Form=03" and "Form=1" fall through to
    // the last message; form 1 has no such line, so naming it this way does not read either.
    if (const auto number = decimal_of(form); number && *number > written_form)
        return format_string("it is of form %s, which this station does not read (it reads forms 1 to %llu): a "
                             "later release wrote it",
                             form.c_str(), static_cast<unsigned long long>(written_form));
    return format_string("its first line \"%s\" names no form this station reads (it reads forms 1 to %llu)",
                         shown(first).c_str(), static_cast<unsigned long long>(written_form));
}

// "line <n> "<line>": <rule>" for the line at index at.
std::string line_fault(const std::vector<std::string_view>& lines, std::size_t at, const std::string& rule)
{
    return format_string("line %zu \"%s\": %s", at + 1, shown(lines[at]).c_str(), rule.c_str());
}

// The names other than name that the file of status has in the folder name
// stands in (relative to folder), in order; empty where that folder cannot
// be listed.
std::vector<std::string> other_names_of(int folder, const std::string& name, const struct stat& status)
{
    // The name may carry a folder part; the search then goes to that folder, still relative to the
    // descriptor. A plain name is searched for in ".".
    const std::filesystem::path path(name);
    const std::string parent = path.has_parent_path() ? path.parent_path().string() : ".";
    platform::file_descriptor listing_fd(::openat(folder, parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing_fd.valid())
        return {};
    // On success the stream takes over the descriptor, which is why listing_fd is released only
    // after the check. On failure listing_fd still owns it and closes it.
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listing_fd.get()), ::closedir);
    if (!listing)
        return {};
    (void)listing_fd.release();   // closedir closes it
    std::vector<std::string> names;
    // readdir gives null both at the end and on an error, so the list may be short. It serves a
    // message; the refusal itself rests on the link count.
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string candidate = entry->d_name;
        struct stat other {};
        // An inode number is unique only within one file system, so the device is compared as
        // well. Links are not followed: a symbolic link to the file is no second name of it. An
        // entry that vanishes before its look is skipped.
        if (candidate != path.filename().string() &&
            ::fstatat(::dirfd(listing.get()), entry->d_name, &other, AT_SYMLINK_NOFOLLOW) == 0 &&
            other.st_dev == status.st_dev && other.st_ino == status.st_ino)
            names.push_back(candidate);
    }
    // readdir promises no order; sorted, the same names give the same message each time.
    std::sort(names.begin(), names.end());
    return names;
}

// The fault of a whole-file read that failed with error after the look
// found a regular file with one name.
own_file_fault read_fault(int error)
{
    // A size past the limit counts as a fault of the content. The file can be replaced between the
    // look and the read, so errors that point to a link, a folder or another special file are
    // still told as the wrong kind of file.
    switch (error) {
    case EFBIG:
        return own_file_fault::content;
    case ELOOP:
    case EISDIR:
    case EINVAL:
        return own_file_fault::not_regular_file;
    default:
        return own_file_fault::cannot_open;
    }
}

}  // namespace

// The identity joins two sources: statx on the open descriptor for the inode and the birth, and
// the id file for the machine. Only a failed statx gives nullopt; a missing birth or machine id
// leaves that part empty.
std::optional<settings_folder_identity> folder_identity_of(int folder, int* error)
{
    struct statx status {};
    // The empty path with AT_EMPTY_PATH looks at the descriptor itself, so the answer is for the
    // folder held open even if it has been renamed since.
    if (::statx(folder, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &status) != 0) {
        if (error != nullptr)
            *error = errno;
        return std::nullopt;
    }
    if (error != nullptr)
        *error = 0;
    // The device is filled in for the hook alone; the identity made below leaves it out.
    folder_look look;
    look.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    look.inode = status.stx_ino;
    // A birth before 1970 tells nothing of the folder: the clock was wrong.
    if ((status.stx_mask & STATX_BTIME) != 0 && status.stx_btime.tv_sec >= 0)
        look.birth = folder_birth{static_cast<std::uint64_t>(status.stx_btime.tv_sec), status.stx_btime.tv_nsec};
    // Loaded once into a local, so a hook reset by another thread cannot turn null between the
    // test and the call. What it changes in the inode or the birth goes into the identity; the
    // machine id is not part of the look.
    if (const folder_look_hook hook = look_hook.load())
        hook(look);
    // The id file is read anew on each call, so a path set by set_machine_id_file counts from the
    // next call on.
    return settings_folder_identity{look.inode, look.birth, machine_id()};
}

// Not transitive: an empty id matches both machine A and machine B, though A and B do not match
// each other. Do not group identities by this test.
bool same_machine(const settings_folder_identity& a, const settings_folder_identity& b)
{
    return a.machine.empty() || b.machine.empty() || a.machine == b.machine;
}

// A file system may give a removed folder's inode number to a new one; the birth time tells the
// two apart. Where either birth is missing, the inode and the machine decide alone, so this too is
// not transitive.
bool same_settings_folder(const settings_folder_identity& a, const settings_folder_identity& b)
{
    return same_machine(a, b) && a.inode == b.inode && (!a.birth || !b.birth || *a.birth == *b.birth);
}

std::string settings_folder_identity_text(const settings_folder_identity& identity)
{
    std::string text = format_string("folder inode %llu", static_cast<unsigned long long>(identity.inode));
    if (identity.birth) {
        const folder_birth& birth = *identity.birth;
        std::tm utc{};
        const auto seconds = static_cast<std::time_t>(birth.seconds);
        // Seconds read from a file can be any 64-bit number. The converted value is used only when
        // it fits time_t, and gmtime_r gives null when the year does not fit its field; either way
        // the raw seconds are shown instead.
        if (birth.seconds <= static_cast<std::uint64_t>(std::numeric_limits<std::time_t>::max()) &&
            ::gmtime_r(&seconds, &utc) != nullptr)
            text += format_string(", made %04lld-%02d-%02d %02d:%02d:%02d.%0*u UTC",
                                  static_cast<long long>(utc.tm_year) + 1900, utc.tm_mon + 1, utc.tm_mday,
                                  utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(nanosecond_digits),
                                  birth.nanoseconds);
        else
            text += ", made " + birth_value(birth) + " seconds after 1970-01-01 00:00:00 UTC";
    }
    if (!identity.machine.empty())
        text += ", machine " + identity.machine;
    return text;
}

std::string settings_file_folder_value(const settings_folder_identity& identity, const std::filesystem::path& folder)
{
    std::string path = folder.string();
    // A line end in the path would split the value over two lines of the settings file. The path
    // is dropped whole, not shortened; the identity still goes out.
    if (path.find_first_of("\r\n") != std::string::npos || holds_own_value_line(path))
        path.clear();
    // The path comes last because it may hold commas, while digits, a dot and hexadecimal digits
    // cannot. All three commas are written even around empty fields: "1234,,,/srv/line1".
    return std::to_string(identity.inode) + "," + birth_value(identity.birth) + "," + identity.machine + "," + path;
}

namespace {

// The value of the station's line name in the first [Benchrun2]; nothing
// where it stands nowhere or more than once in the whole file, in any
// letter case (a key's line is no comment, header or blank, its key the
// text before its first '='): such a line counts as none.
std::optional<std::string> single_line_value(const platform::ini_document& document, std::string_view name)
{
    // Takes off spaces and tabs at both ends; text of nothing else gives an empty view, which the
    // loop below skips as blank.
    const auto trim = [](std::string_view text) {
        const std::size_t first = text.find_first_not_of(" \t");
        if (first == std::string_view::npos)
            return std::string_view();
        return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
    };
    // Counts through all sections, not just the one read at the end, so a second copy anywhere
    // makes the line count as none.
    int lines = 0;
    for (const std::string& text : document.lines()) {
        const std::string_view line = trim(text);
        const std::size_t equals = line.find('=');
        if (line.empty() || line.front() == ';' || line.front() == '[' || equals == std::string_view::npos)
            continue;
        const std::string_view key = trim(line.substr(0, equals));
        if (key.size() == name.size() && iequals(std::string(key), std::string(name)))
            ++lines;
    }
    // With two copies nothing tells which one holds, so neither is used. A single copy in another
    // section passes this test, but the value is looked up in settings_values_section.
    if (lines != 1)
        return std::nullopt;
    return document.get(platform::settings_values_section, name);
}

}  // namespace

std::optional<std::uint64_t> read_values_generation(const platform::ini_document& document)
{
    const auto value = single_line_value(document, registry_values_generation);
    // A value with a leading zero, such as "04", gives the same result as a missing line; the
    // caller cannot tell the two apart.
    return value ? decimal_of(*value) : std::nullopt;
}

std::optional<settings_file_folder> read_settings_file_folder(const platform::ini_document& document)
{
    const auto value = single_line_value(document, registry_written_in_folder);
    if (!value)
        return std::nullopt;
    // <inode>,<birth>,<machine>,<folder>: the folder's path may hold commas.
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Cuts at the first three commas and leaves the rest as the path. For "1234,,,/a,b" the fields
    // are "1234", "" and "", start ends at 7, and the path is "/a,b" with its comma kept.
    for (int field = 0; field < 3; ++field) {
        const std::size_t comma = value->find(',', start);
        if (comma == std::string::npos)
            return std::nullopt;
        fields.push_back(value->substr(start, comma - start));
        start = comma + 1;
    }
    settings_file_folder folder;
    const auto inode = decimal_of(fields[0]);
    // An empty birth or machine is allowed, an empty inode is not a way to leave it out. One bad
    // field drops the whole line, so no half-read identity gets out.
    if (!inode || !read_birth(fields[1], folder.identity.birth) ||
        (!fields[2].empty() && !machine_id_reads(fields[2])))
        return std::nullopt;
    folder.identity.inode = *inode;
    folder.identity.machine = fields[2];
    // start may equal the value's length when no path was written; substr then gives an empty
    // string and does not throw.
    folder.path = value->substr(start);
    return folder;
}

// Rests on same_settings_folder, so a birth or machine id missing on one side does not by itself
// make the folder another one.
bool names_another_folder(const std::optional<settings_file_folder>& line,
                          const std::optional<settings_file_folder>& here)
{
    return line && here && !same_settings_folder(line->identity, here->identity);
}

// Swaps in one step, so the hook returned is the one replaced and a test can put it back
// afterwards.
folder_look_hook set_folder_look_hook(folder_look_hook hook) { return look_hook.exchange(hook); }

std::filesystem::path set_machine_id_file(std::filesystem::path file)
{
    const std::lock_guard<std::mutex> guard(machine_id_lock);
    // The old path is moved out and the new one in under one hold of the lock, so machine_id
    // copies one or the other whole.
    return std::exchange(machine_id_file(), std::move(file));
}

std::filesystem::path own_values_file_of(const std::filesystem::path& settings_file)
{
    std::filesystem::path file = settings_file;
    // Appends to the whole name. Replacing the extension instead would turn Benchrun2.ini into
    // Benchrun2.given.
    file += ".given";
    return file;
}

std::string own_values_file_text(const own_values_kept& values, const settings_folder_identity& identity)
{
    return folder_form_text(values, identity, station_note(), written_form);
}

std::string own_values_file_text_of_form_2(const own_values_kept& values, const settings_folder_identity& identity)
{
    // values.generation is not written, so two sets of values that differ in it alone give the
    // same bytes.
    return folder_form_text(values, identity, station_note(), form_without_generation);
}

std::string own_values_file_text_of_form_1(const own_values_kept& values)
{
    // The note must stay byte for byte as it is: the reader knows form 1 by this first line and
    // builds the file again with it for the final comparison.
    return sealed(std::string(form_1_note) + "\n", value_lines(values));
}

std::string own_values_file_unreadable(const std::filesystem::path& file, const std::string& why)
{
    return "The values this station handed out, kept in " + file.string() + ", cannot be read: " + why;
}

// Each check relies on those before it: positions are looked up only after the layout matched, and
// the text is built again only after all values were read. Values get out only at the last return.
own_values_file_reading parse_own_values_file(const std::filesystem::path& file, std::string_view bytes)
{
    // Makes a fresh result for each refusal, so values read before the fault do not reach the
    // caller and form stays 0.
    const auto refuse = [&](const std::string& why) {
        own_values_file_reading refused;
        refused.found = true;
        refused.unreadable = own_values_file_unreadable(file, why);
        refused.fault = own_file_fault::content;
        return refused;
    };
    if (const std::size_t nul = bytes.find('\0'); nul != std::string_view::npos)
        return refuse(format_string("it holds a NUL byte at byte %zu", nul + 1));
    if (bytes.empty())
        return refuse("it is empty");
    // The first line names the form, before anything a later form may
    // write otherwise.
    const std::string_view first = bytes.substr(0, bytes.find('\n'));
    // 0 stands for no known form. The whole first line is compared, so "Form=3" followed by a
    // space or a carriage return is not form 3.
    int form = first == form_1_note ? 1 : 0;
    for (const std::uint64_t folder_form : {form_without_generation, written_form})
        if (first == std::string(form_prefix) + std::to_string(folder_form))
            form = static_cast<int>(folder_form);
    if (form == 0)
        return refuse(first_line_fault(first));
    // Tested after the form, so a file of an unknown form is told as such before its ending is
    // judged. The empty file was turned away above, so back() has a byte to look at.
    if (bytes.back() != '\n')
        return refuse("its last line is cut (it ends without a line end)");
    // The checksum's line closes the file.
    const std::string_view body = bytes.substr(0, bytes.size() - 1);
    // body lacks the last line end, so this finds the end of the line before the closing one.
    // above keeps that line end, because sealed took the checksum with it.
    const std::size_t last = body.rfind('\n');
    const std::string_view closing = last == std::string_view::npos ? body : body.substr(last + 1);
    const std::string_view above = last == std::string_view::npos ? std::string_view() : bytes.substr(0, last + 1);
    const std::string key = std::string(checksum_key) + "=";
    // "SHA256=" and 64 digits make 71 characters. The digits themselves are not tested here:
    // anything but the right ones fails the comparison below.
    if (closing.substr(0, key.size()) != key || closing.size() != key.size() + checksum_digits)
        return refuse(format_string("its last line \"%s\" is not the line %s=<%zu hexadecimal digits> that closes "
                                    "it: the file was cut or added to",
                                    shown(closing).c_str(), std::string(checksum_key).c_str(), checksum_digits));
    if (closing.substr(key.size()) != checksum_of(above))
        return refuse(format_string("the bytes above its last line are not those its %s was taken of: a byte was "
                                    "changed, added or removed",
                                    std::string(checksum_key).c_str()));
    std::vector<std::string_view> lines;
    // above is not empty here and ends with a line end, so find succeeds each time and start lands
    // exactly on its size. The views point into bytes, which the offset taken further down depends
    // on.
    for (std::size_t start = 0; start < above.size();) {
        const std::size_t end = above.find('\n', start);
        lines.push_back(above.substr(start, end - start));
        start = end + 1;
    }
    // After the first line: from form 2 on the note, any lines beginning
    // with ';'; then the lines of the form's values.
    const bool folder_form = form != 1;
    std::size_t from = 1;
    // Form 1 has no note after its first line, so from stays 1 there. With the station's three
    // note lines from becomes 4, the index of [Folder].
    while (folder_form && from < lines.size() && !lines[from].empty() && lines[from].front() == note_mark)
        ++from;
    if (folder_form && from == 1)
        return refuse(format_string("it holds no note (a line beginning with '%c') after its first line", note_mark));
    // Built from default values because the layout check looks at headers and keys alone. This
    // needs value_lines to give the same lines in the same order whatever the values are.
    const std::vector<std::string> expected =
        form == 1 ? value_lines(own_values_kept{})
                  : folder_form_lines(own_values_kept{}, settings_folder_identity{}, static_cast<std::uint64_t>(form));
    if (std::string fault = layout_fault(lines, from, expected); !fault.empty())
        return refuse(fault);
    // The index in lines of the line of key, which the layout put there.
    const auto line_of = [&](std::string_view line_key) {
        std::size_t at = 0;
        // Has no bound, so the key must belong to the form at hand. That is why the folder keys
        // are looked up for forms 2 and 3 alone, and the generation for form 3 alone.
        while (key_of(expected[at]) != line_key)
            ++at;
        // Example: in form 3 the record's header comes after [Folder] and its three keys, so at is
        // 4; with three note lines from is 4 too, and the line is lines[8].
        return from + at;
    };

    own_values_file_reading reading;
    reading.found = true;
    reading.form = form;
    if (folder_form) {
        settings_folder_identity identity;
        const std::size_t inode_at = line_of(inode_key);
        const auto inode = decimal_of(value_of(lines[inode_at]));
        if (!inode)
            return refuse(line_fault(lines, inode_at, "not an inode number of decimal digits without a leading zero"));
        identity.inode = *inode;
        const std::size_t birth_at = line_of(birth_key);
        if (!read_birth(value_of(lines[birth_at]), identity.birth))
            return refuse(line_fault(lines, birth_at,
                                     format_string("neither empty nor a birth time <seconds>.<%zu digits of "
                                                   "nanoseconds> in decimal digits",
                                                   nanosecond_digits)));
        const std::size_t machine_at = line_of(machine_key);
        identity.machine = value_of(lines[machine_at]);
        if (!identity.machine.empty() && !machine_id_reads(identity.machine))
            return refuse(line_fault(lines, machine_at,
                                     format_string("neither empty nor a machine id of %zu lower-case hexadecimal "
                                                   "digits",
                                                   machine_id_digits)));
        // Set only once inode, birth and machine have all read. The rebuilding below dereferences
        // it for forms 2 and 3, which both pass through here.
        reading.written_in = identity;
    }
    // The record as the settings file's reader reads its section.
    const std::size_t record_at = line_of(record_header());
    // The number of lines comes from an empty range's entries, so it follows
    // bt_address_range_entries when keys are added there, as long as their number does not depend
    // on the range.
    const std::size_t record_lines = bt_address_range_entries(bt_address_range{}).size();
    std::string record_text = record_header() + "\n";
    for (std::size_t at = record_at + 1; at <= record_at + record_lines; ++at)
        record_text += std::string(lines[at]) + "\n";
    const bt_address_range_reading record =
        read_bt_address_range(file, platform::ini_document::parse(record_text));
    if (!record.unreadable.empty()) {
        // The record's reader puts its own lead-in before the reason, and refuse adds this file's.
        // The first is taken off when the text begins with it, so the message does not carry two.
        const std::string lead = bt_address_record_unreadable(file, "");
        return refuse(record.unreadable.substr(record.unreadable.rfind(lead, 0) == 0 ? lead.size() : 0));
    }
    reading.values.record = record.range;
    for (const serial_line& serial : serial_lines()) {
        const std::size_t at = line_of(serial.key);
        // Held to the rule for S/Ns, not just to that of a plain number, and the message quotes
        // the same rule.
        const auto number = serial_number_of(value_of(lines[at]));
        if (!number)
            return refuse(line_fault(lines, at, serial_number_rule()));
        reading.values.*serial.value = *number;
    }
    // In forms 1 and 2 the generation keeps its default of 0.
    if (form == static_cast<int>(written_form)) {
        const std::size_t at = line_of(registry_values_generation);
        const auto number = decimal_of(value_of(lines[at]));
        if (!number)
            return refuse(line_fault(lines, at, "not a generation number of decimal digits without a leading zero"));
        reading.values.generation = *number;
    }
    // Every value read: the bytes are the station's for them, or the file
    // was written by another hand (a number with a leading zero, a span
    // written apart from its neighbour). The note is the file's own.
    const std::size_t note_start = first.size() + 1;
    // The note is cut out of bytes by position, from after the first line up to lines[from], which
    // the layout check showed to be [Folder]. With "Form=3" the note starts at offset 7; if
    // [Folder] stood at 300, it would be the 293 bytes from 7 to 299.
    const std::string station_text =
        form == 1 ? own_values_file_text_of_form_1(reading.values)
                  : folder_form_text(reading.values, *reading.written_in,
                                     bytes.substr(note_start,
                                                  static_cast<std::size_t>(lines[from].data() - bytes.data()) -
                                                      note_start),
                                     static_cast<std::uint64_t>(form));
    // A matching checksum shows that the bytes agree with their last line, not that they are in
    // the station's spelling. This comparison adds that, so writing the values again in the same
    // form, folder and note gives the same file.
    if (station_text != bytes)
        return refuse("its lines are not as the station writes them for the values they hold");
    return reading;
}

// Looks before it opens: the kind of file and its link count are settled by fstatat, so a pipe or
// a device found there is not opened.
own_values_file_reading read_own_values_file_at(int folder, const std::string& name,
                                                const std::filesystem::path& file)
{
    own_values_file_reading reading;
    // Unlike the one in parse_own_values_file, this returns the shared reading, so found, error
    // and other_names must be set before it is called.
    const auto refuse = [&](own_file_fault fault, const std::string& why) {
        reading.unreadable = own_values_file_unreadable(file, why);
        reading.fault = fault;
        return reading;
    };
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        // Both mean that nothing can stand at the name: found stays false and unreadable empty,
        // which callers get as an absent file, not a fault. Any other errno leaves that open and
        // is reported with found set.
        if (errno == ENOENT || errno == ENOTDIR)
            return reading;   // nothing stands there, or can
        reading.found = true;
        // Saved before the message is built, since the calls that build it may change errno.
        reading.error = errno;
        return refuse(own_file_fault::cannot_open, platform::system_error_text(reading.error));
    }
    reading.found = true;
    if (!S_ISREG(status.st_mode))
        return refuse(own_file_fault::not_regular_file, platform::not_regular_file_text(status.st_mode));
    // The count covers names anywhere in the file system, while the search sees one folder, so
    // other_names may be empty although the file is refused.
    if (status.st_nlink > 1) {
        reading.other_names = other_names_of(folder, name, status);
        return refuse(own_file_fault::second_name,
                      format_string("it has %llu names (hard links): the station writes it with one",
                                    static_cast<unsigned long long>(status.st_nlink)));
    }
    platform::whole_file_options options;
    // Links are refused again here because the look and the read are two steps, and a link could
    // take the file's place between them.
    options.links = platform::link_policy::refuse;
    options.limit = platform::ini_file_limit;
    const platform::whole_file read = platform::read_whole_file_at(folder, name, options);
    if (!read.read()) {
        // error is kept for cannot_open alone; for the other faults it stays 0 and the kind of
        // fault tells the reason.
        if (read_fault(read.error) == own_file_fault::cannot_open)
            reading.error = read.error;
        return refuse(read_fault(read.error), read.why);
    }
    // The parser returns a result of its own and sets found itself, so nothing gathered in reading
    // is carried over.
    return parse_own_values_file(file, read.bytes);
}

// identity is written as given and not compared with folder, so the caller must pass the identity
// of the folder it writes into. With another one the file would still read, but would name the
// wrong folder.
int write_own_values_file_at(int folder, const std::string& name, const own_values_kept& values,
                             const settings_folder_identity& identity)
{
    return platform::replace_at(folder, name, own_values_file_text(values, identity));
}

}  // namespace zvbttool::benchrun
