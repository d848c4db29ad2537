// The MP script writer and the check line that seals scripts and definition
// files.
//
// A script is UTF-16 LE text with its byte-order mark, every line ended by
// CR LF, and a last line "ENDS n" without line end: n is the sum of the first
// six bytes of the SHA-256 of every byte before that line followed by 30 zero
// bytes. The whole file is assembled in memory and replaces the old one in one
// atomic write, so a failed save leaves the old file as it was. The library's
// load_msf_script is the reader every program uses.

#include <string>

#include "scribbet/functions.h"
#include "scribbet/ini_file.h"
#include "scribbet/keywords.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/formats/msf_script.h"
#include "zvbttool/platform/atomic_file.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/util/system.h"
#include "zvbttool/util/textfile.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::scribbet {

namespace {

const std::wstring write_failed = L"Write File Fail - Please Check Space and Path !";

bool fail(const char* source, std::wstring& error, std::wstring message)
{
    get_trace_printer()("%s: %s", source, to_multibyte(message).c_str());
    error = std::move(message);
    return false;
}

// The file's bytes as they are assembled: UTF-16 LE after the byte-order
// mark, each line followed by CR LF. Lines are encoded as they are added, so
// a script of megabytes is held once.
class utf16_file {
public:
    utf16_file() : bytes("\xFF\xFE") {}

    void reserve(std::size_t characters) { bytes.reserve(bytes.size() + 2 * characters); }

    void add(const std::wstring& text)
    {
        const byte_vector encoded = to_utf16le(text);
        bytes.append(encoded.begin(), encoded.end());
    }

    void line(const std::wstring& text)
    {
        add(text);
        end_line();
    }

    void end_line() { bytes.append("\r\0\n\0", 4); }

    void lines(const text_list& list)
    {
        for (const std::wstring& text : list)
            line(text);
    }

    // A group of block lines, then one empty line; an empty group adds nothing.
    void group(const text_list& list)
    {
        if (list.empty())
            return;
        lines(list);
        end_line();
    }

    std::string bytes;
};

std::size_t characters_of(const text_list& list)
{
    std::size_t count = 0;
    for (const std::wstring& text : list)
        count += text.size() + 2;
    return count + 2;
}

std::size_t characters_of(const script_line_map& map)
{
    std::size_t count = 0;
    for (const auto& [key, list] : map)
        count += characters_of(list);
    return count;
}

// Appends the check line over the bytes so far and replaces the file.
bool seal_and_write(const std::wstring& path, utf16_file& file, const char* source, std::wstring& error)
{
    const int check = msf_check_value(file.bytes.data(), file.bytes.size());
    file.add(format_wstring("ENDS %d", check));
    if (platform::write_file_atomic(to_multibyte(path), file.bytes) != 0)
        return fail(source, error, write_failed);
    return true;
}

std::wstring setting_key(std::wstring_view name)
{
    return std::wstring(name) + std::wstring(kw::KEY_SEPARATOR) + std::wstring(kw::P_VALUE);
}

// "ENDS", a blank and a decimal number: the check line of a sealed file.
bool is_check_line(const std::wstring& line)
{
    static const std::wstring mark = L"ENDS ";
    if (line.size() <= mark.size() || line.compare(0, mark.size(), mark) != 0)
        return false;
    for (std::size_t i = mark.size(); i < line.size(); ++i) {
        if (line[i] < L'0' || line[i] > L'9')
            return false;
    }
    return true;
}


}  // namespace

bool is_msf_value_allowed(std::wstring_view text, bool quoted)
{
    for (wchar_t c : text) {
        if (c == L';' || c == L'\r' || c == L'\n' || (quoted && c == L'"'))
            return false;
    }
    return true;
}

bool CIniFile::write_sealed_text(const std::wstring& path, const std::wstring& text, const char* source,
                                 std::wstring& error)
{
    utf16_file file;
    file.reserve(text.size() + 16);
    file.add(text);
    return seal_and_write(path, file, source, error);
}

bool CIniFile::SaveMsf(const std::wstring& product_name, const std::wstring& path, const param_handle& tree,
                       const script_line_map& item_lines, const script_line_map& kind_blocks,
                       const text_list& patch_lines, const text_list& raw_lines, const text_list& test_data_lines,
                       std::wstring& error)
{
    static const char* const source = "CIniFile::SaveMsf";
    static const std::wstring rule(40, L';');

    if (!is_msf_value_allowed(product_name, false))
        return fail(source, error, L"Product Name Has Not Allowed Character !");

    param_handle setting;
    if (!tree || !tree->GetChild(kw::SETTING, setting))
        return fail(source, error, L"Get Set Box Fail !");
    std::wstring device_key;
    if (!setting->GetChildValue(setting_key(kw::DUT), device_key))
        return fail(source, error, L"Get DUT ID Fail !");
    static constexpr std::wstring_view instruments[] = {kw::RFINDEVICE, kw::METERDEVICE, kw::SUPPLYDEVICE,
                                                        kw::I_METERDEVICE};
    std::int32_t instrument_ids[std::size(instruments)] = {};
    for (std::size_t i = 0; i < std::size(instruments); ++i) {
        if (!setting->GetChildValue(setting_key(instruments[i]), instrument_ids[i]))
            return fail(source, error, L"Get " + std::wstring(instruments[i]) + L" ID Fail !");
    }

    const platform::local_date_type now = platform::local_date();
    utf16_file file;
    file.reserve(1024 + product_name.size() + device_key.size() + characters_of(item_lines)
                 + characters_of(kind_blocks) + characters_of(test_data_lines) + characters_of(raw_lines)
                 + characters_of(patch_lines));
    file.line(rule);
    file.line(L";");
    file.line(to_wide(format_string("; Scribbet Version : %s", get_module_version().c_str())));
    file.line(to_wide(format_string("; Date : %04d/%02d/%02d %02d:%02d:%02d", now.year, now.month, now.day,
                                    now.hour, now.minute, now.second)));
    file.line(L";");
    // The closing rule carries a line end of its own: an empty line follows.
    file.line(rule);
    file.end_line();
    file.line(std::wstring(kw::PRODUCTNAME) + L" " + product_name);
    file.line(format_wstring("GU %d", 1));
    file.line(std::wstring(kw::DUT) + L" " + device_key);
    for (std::size_t i = 0; i < std::size(instruments); ++i)
        file.line(std::wstring(instruments[i]) + L" " + std::to_wstring(instrument_ids[i]));
    file.end_line();

    for (const auto& [key, lines] : item_lines)
        file.group(lines);
    for (const auto& [kind, lines] : kind_blocks) {
        file.lines(lines);
        file.end_line();
    }
    file.group(test_data_lines);
    file.group(raw_lines);
    file.group(patch_lines);

    return seal_and_write(path, file, source, error);
}

bool CIniFile::AddFileCheckSum(const std::wstring& path, std::wstring& error)
{
    static const char* const source = "CIniFile::AddFileCheckSum";

    text_list lines;
    {
        // The reader names why it could not read the file (missing, no
        // access, a folder or a pipe, ...).
        CTextFileRead file(path);
        if (!file.is_open())
            return fail(source, error, to_wide(file.failure()));
        std::wstring line;
        while (file.read_line(line))
            lines.push_back(std::move(line));
    }
    // The read after the last line end gives an empty remainder, which is not
    // a line; a check line already at the end is replaced.
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    if (!lines.empty() && is_check_line(lines.back()))
        lines.pop_back();

    utf16_file file;
    file.reserve(characters_of(lines));
    file.lines(lines);
    return seal_and_write(path, file, source, error);
}

}  // namespace zvbttool::scribbet
