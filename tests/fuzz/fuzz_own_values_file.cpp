// Fuzz target of the station's own file's reader: a file reads only as the
// very bytes the station writes for the values read in its form (from form 2
// on the note's lines aside, which the checksum covers all the same), and
// what the station writes in each form reads back as those values, form 3's
// generation too. The first byte picks what is made of the rest: its low bit
// closes the bytes with the checksum line made for them, so the lines' own
// checks are reached; its next bit puts a start (Form=<n> and a note) in
// front, of form 2, or of form 3 where the bit after that is set too. The
// rest, read as a settings file, has its lines of the folder its values were
// handed out in and of the values' generation read: a folder line that reads
// is written back as the station writes it and reads the same; the
// generation's line, set as the station sets it, reads as set, standing
// twice reads as none, and is never one of the station's own values.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/own_values.h"
#include "benchrun/core/own_values_file.h"
#include "fuzz_input.h"
#include "zvbttool/platform/ini_file.h"
#include "zvbttool/platform/settings_store.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/sha256.h"

namespace {

namespace platform = zvbttool::platform;

std::string checksum_of(std::string_view bytes)
{
    std::string sum;
    for (const std::uint8_t byte : zvbttool::sha256_of(bytes))
        sum += zvbttool::format_string("%02X", byte);
    return sum;
}

// The text without its last line and, after a first line Form=..., without
// the note's lines (those beginning with ';' right after it).
std::string without_note_and_checksum(std::string_view text)
{
    text = text.substr(0, text.rfind('\n', text.size() - 2) + 1);
    const std::size_t first_end = text.find('\n') + 1;
    std::size_t at = first_end;
    while (at < text.size() && text[at] == ';')
        at = text.find('\n', at) + 1;
    return std::string(text.substr(0, first_end)) + std::string(text.substr(at));
}

// Whether two readings of the station's own values in a settings file are
// the same, their fault's words too.
bool same_own_values(const zvbttool::benchrun::own_values& a, const zvbttool::benchrun::own_values& b)
{
    return a.marked == b.marked && a.next_serial == b.next_serial && a.next_device_name_sn == b.next_device_name_sn &&
           a.next_accessory_sn == b.next_accessory_sn && a.fault == b.fault && a.faulty == b.faulty;
}

// ASCII text as bytes of a file in document's encoding, to be put after
// its serialized bytes.
std::string in_encoding_of(const platform::ini_document& document, std::string_view text)
{
    if (document.encoding() != platform::ini_encoding_utf16_le)
        return std::string(text);
    std::string bytes;
    for (const char c : text) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace zvbttool::benchrun;
    zv_fuzz::input in(data, size);
    const std::uint8_t form_byte = in.byte();
    const bool closed = (form_byte & 1) != 0;
    const int start_form = (form_byte & 2) == 0 ? 0 : (form_byte & 4) != 0 ? own_values_form_with_generation : 2;
    const zvbttool::byte_vector rest = in.take(in.remaining());
    std::string bytes =
        start_form == 0 ? "" : "Form=" + std::to_string(start_form) + "\n; A note of another release.\n";
    bytes.append(rest.begin(), rest.end());
    if (closed)
        bytes += "SHA256=" + checksum_of(bytes) + "\n";
    const std::filesystem::path file = "/station/Benchrun2.ini.given";
    const own_values_file_reading reading = parse_own_values_file(file, bytes);
    zv_fuzz::require(reading.found);
    if (!reading.unreadable.empty()) {
        zv_fuzz::require(reading.values == own_values_kept{} && reading.form == 0 && !reading.written_in &&
                         reading.fault == own_file_fault::content);
    } else if (reading.form == 1) {
        zv_fuzz::require(start_form == 0 && !reading.written_in && reading.values.generation == 0 &&
                         own_values_file_text_of_form_1(reading.values) == bytes);
    } else {
        // The first line names the form; only form 3 holds a generation.
        zv_fuzz::require((reading.form == 2 || reading.form == own_values_form_with_generation) &&
                         (start_form == 0 || reading.form == start_form) && reading.written_in.has_value() &&
                         (reading.form == own_values_form_with_generation || reading.values.generation == 0));
        const std::string written = reading.form == own_values_form_with_generation
                                        ? own_values_file_text(reading.values, *reading.written_in)
                                        : own_values_file_text_of_form_2(reading.values, *reading.written_in);
        zv_fuzz::require(without_note_and_checksum(written) == without_note_and_checksum(bytes));
        const std::size_t closing = bytes.rfind('\n', bytes.size() - 2) + 1;
        zv_fuzz::require(bytes.substr(closing) == "SHA256=" + checksum_of(bytes.substr(0, closing)) + "\n");
    }

    const std::string_view settings(reinterpret_cast<const char*>(rest.data()), rest.size());
    const platform::ini_document document = platform::ini_document::parse(settings);
    const std::optional<std::uint64_t> generation = read_values_generation(document);

    // What the station writes, in the folder the file names or another, in
    // each form: the values read, their generation the settings file's line's
    // where one reads (any number, no checksum to make), form 3 whole and the
    // earlier forms without it.
    own_values_kept values = reading.values;
    values.generation = generation.value_or(values.generation);
    own_values_kept without_generation = values;
    without_generation.generation = 0;
    const settings_folder_identity identity = reading.written_in.value_or(settings_folder_identity{});
    const own_values_file_reading again = parse_own_values_file(file, own_values_file_text(values, identity));
    zv_fuzz::require(again.unreadable.empty() && again.form == own_values_form_with_generation &&
                     again.values == values && again.written_in == identity);
    const own_values_file_reading form_2 =
        parse_own_values_file(file, own_values_file_text_of_form_2(values, identity));
    zv_fuzz::require(form_2.unreadable.empty() && form_2.form == 2 && form_2.values == without_generation &&
                     form_2.written_in == identity);
    const own_values_file_reading form_1 = parse_own_values_file(file, own_values_file_text_of_form_1(values));
    zv_fuzz::require(form_1.unreadable.empty() && form_1.form == 1 && form_1.values == without_generation);

    // The settings file's line of the folder the values were handed out in.
    if (const auto folder = read_settings_file_folder(document)) {
        const std::string value = settings_file_folder_value(folder->identity, folder->path);
        const auto line = read_settings_file_folder(platform::ini_document::parse(
            "[Benchrun2]\r\nWRITTEN_IN_FOLDER=" + platform::settings_stored_form(value) + "\r\n"));
        zv_fuzz::require(line && line->identity == folder->identity &&
                         (line->path == folder->path || line->path.empty()));
    }

    // The settings file's line of the values' generation, set to the next
    // number past the own file's and the line's, as a write that moves it
    // sets it: it reads as set, unless the file held its name already on a
    // line that did not read (a second line, one in another section), where
    // it may still count as none.
    const std::string name(registry_values_generation);
    const bool named = std::any_of(document.lines().begin(), document.lines().end(), [&](const std::string& line) {
        return zvbttool::to_upper(line).find(name) != std::string::npos;
    });
    const std::uint64_t next = std::max(reading.values.generation, generation.value_or(0)) + 1;
    const std::string number = std::to_string(next);
    platform::ini_document moved = document;
    moved.set(platform::settings_values_section, name, platform::settings_stored_form(number));
    const std::string written_bytes = moved.serialize();
    const platform::ini_document written = platform::ini_document::parse(written_bytes);
    const std::optional<std::uint64_t> read_back = read_values_generation(written);
    zv_fuzz::require(read_back == next || (!generation && named && !read_back));
    // It is none of the station's own values: a line that read, set to
    // another number, or one added where the name stood nowhere, leaves them
    // read as before.
    const own_values own = read_own_values(written);
    if (generation || !named)
        zv_fuzz::require(same_own_values(own, read_own_values(document)));
    // A second line at the file's end, as the station writes it or in
    // another letter case with blanks: none, the own values read as before.
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    for (const std::string& second : {name + "=" + number, lower + " = " + number}) {
        const platform::ini_document twice =
            platform::ini_document::parse(written_bytes + in_encoding_of(written, "\r\n" + second + "\r\n"));
        zv_fuzz::require(!read_values_generation(twice) && same_own_values(read_own_values(twice), own));
    }
    return 0;
}
