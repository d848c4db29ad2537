// Fuzz target of the station's own file's reader: a file reads only as the
// very bytes the station writes for the values read in its form (in form 2
// the note's lines aside, which the checksum covers all the same), and what
// the station writes reads back as those values. The first byte picks what
// is made of the rest: its low bit closes the bytes with the checksum line
// made for them, so the lines' own checks are reached; its next bit puts a
// form-2 start (Form=2 and a note) in front. The rest, read as a settings
// file, has the line of the folder its values were handed out in read: one
// that reads is written back as the station writes it and reads the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "benchrun/core/own_values_file.h"
#include "fuzz_input.h"
#include "zvbttool/platform/ini_file.h"
#include "zvbttool/platform/settings_store.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/sha256.h"

namespace {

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace zvbttool::benchrun;
    zv_fuzz::input in(data, size);
    const std::uint8_t form_byte = in.byte();
    const bool closed = (form_byte & 1) != 0;
    const bool form_2_start = (form_byte & 2) != 0;
    const zvbttool::byte_vector rest = in.take(in.remaining());
    std::string bytes = form_2_start ? "Form=2\n; A note of another release.\n" : "";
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
        zv_fuzz::require(!reading.written_in && own_values_file_text_of_form_1(reading.values) == bytes);
    } else {
        zv_fuzz::require(reading.form == 2 && reading.written_in.has_value());
        const std::string written = own_values_file_text(reading.values, *reading.written_in);
        zv_fuzz::require(without_note_and_checksum(written) == without_note_and_checksum(bytes));
        const std::size_t closing = bytes.rfind('\n', bytes.size() - 2) + 1;
        zv_fuzz::require(bytes.substr(closing) == "SHA256=" + checksum_of(bytes.substr(0, closing)) + "\n");
    }
    // What the station writes, in the folder the file names or another.
    const settings_folder_identity identity = reading.written_in.value_or(settings_folder_identity{});
    const own_values_file_reading again = parse_own_values_file(file, own_values_file_text(reading.values, identity));
    zv_fuzz::require(again.unreadable.empty() && again.form == 2 && again.values == reading.values &&
                     again.written_in == identity);
    const own_values_file_reading form_1 = parse_own_values_file(file, own_values_file_text_of_form_1(reading.values));
    zv_fuzz::require(form_1.unreadable.empty() && form_1.form == 1 && form_1.values == reading.values);

    namespace platform = zvbttool::platform;
    const std::string_view settings(reinterpret_cast<const char*>(rest.data()), rest.size());
    if (const auto folder = read_settings_file_folder(platform::ini_document::parse(settings))) {
        const std::string value = settings_file_folder_value(folder->identity, folder->path);
        const auto line = read_settings_file_folder(platform::ini_document::parse(
            "[Benchrun2]\r\nWRITTEN_IN_FOLDER=" + platform::settings_stored_form(value) + "\r\n"));
        zv_fuzz::require(line && line->identity == folder->identity &&
                         (line->path == folder->path || line->path.empty()));
    }
    return 0;
}
