// The MP script writer and the check line that seals scripts and definition
// files.
//
// A script is UTF-16 LE text with its byte-order mark, every line ended by
// CR LF, and a last line "ENDS n" without line end: n is the sum of the first
// six bytes of the SHA-256 of every byte before that line followed by 30 zero
// bytes. The whole file is assembled in memory and replaces the old one in one
// atomic write, so a failed save leaves the old file as it was. The library's
// load_msf_script is the reader every program uses.

#include <cerrno>
#include <cstdio>
#include <string>

#include "scribbet/ini_file.h"
#include "scribbet/keywords.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/formats/msf_script.h"
#include "zvbttool/platform/atomic_file.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/platform/error_text.h"
#include "zvbttool/util/system.h"
#include "zvbttool/util/textfile.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::scribbet {

namespace {

constexpr wchar_t line_end[] = L"\r\n";
constexpr std::size_t system_message_limit = 1023;

const std::wstring write_failed = L"Write File Fail - Please Check Space and Path !";

bool fail(const char* source, std::wstring& error, std::wstring message)
{
    get_trace_printer()("%s: %s", source, to_multibyte(message).c_str());
    error = std::move(message);
    return false;
}

void append_lines(std::wstring& text, const text_list& lines)
{
    for (const std::wstring& line : lines) {
        text += line;
        text += line_end;
    }
}

// A group of block lines, then one empty line; an empty group adds nothing.
void append_group(std::wstring& text, const text_list& lines)
{
    if (lines.empty())
        return;
    append_lines(text, lines);
    text += line_end;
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

std::wstring system_message(int code)
{
    std::wstring text = to_wide(platform::system_error_text(code));
    if (text.size() > system_message_limit)
        text.resize(system_message_limit);
    return text;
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
    std::string bytes = "\xFF\xFE";
    const byte_vector body = to_utf16le(text);
    bytes.append(body.begin(), body.end());
    const int check = msf_check_value(bytes.data(), bytes.size());
    const byte_vector check_line = to_utf16le(format_wstring("ENDS %d", check));
    bytes.append(check_line.begin(), check_line.end());
    if (platform::write_file_atomic(to_multibyte(path), bytes) != 0)
        return fail(source, error, write_failed);
    return true;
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
    std::wstring text;
    text += rule + line_end;
    text += std::wstring(L";") + line_end;
    text += to_wide(format_string("; Scribbet Version : %s", get_module_version().c_str())) + line_end;
    text += to_wide(format_string("; Date : %04d/%02d/%02d %02d:%02d:%02d", now.year, now.month, now.day, now.hour,
                                  now.minute, now.second))
            + line_end;
    text += std::wstring(L";") + line_end;
    // The closing rule carries a line end of its own: an empty line follows.
    text += rule + line_end + line_end;
    text += std::wstring(kw::PRODUCTNAME) + L" " + product_name + line_end;
    text += format_wstring("GU %d", 1) + line_end;
    text += std::wstring(kw::DUT) + L" " + device_key + line_end;
    for (std::size_t i = 0; i < std::size(instruments); ++i)
        text += std::wstring(instruments[i]) + L" " + std::to_wstring(instrument_ids[i]) + line_end;
    text += line_end;

    for (const auto& [key, lines] : item_lines)
        append_group(text, lines);
    for (const auto& [kind, lines] : kind_blocks) {
        append_lines(text, lines);
        text += line_end;
    }
    append_group(text, test_data_lines);
    append_group(text, raw_lines);
    append_group(text, patch_lines);

    return write_sealed_text(path, text, source, error);
}

bool CIniFile::AddFileCheckSum(const std::wstring& path, std::wstring& error)
{
    static const char* const source = "CIniFile::AddFileCheckSum";

    // The reader opens silently; ask the system first for its reason.
    if (std::FILE* probe = std::fopen(to_multibyte(path).c_str(), "rb"))
        std::fclose(probe);
    else
        return fail(source, error, system_message(errno));

    text_list lines;
    try {
        CTextFileRead file(path);
        if (!file.is_open())
            return fail(source, error, system_message(EIO));
        std::wstring line;
        while (file.read_line(line))
            lines.push_back(std::move(line));
    } catch (const CTextFileException& e) {
        return fail(source, error, system_message(static_cast<int>(e.error_code)));
    }
    // The read after the last line end gives an empty remainder, which is not
    // a line; a check line already at the end is replaced.
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    if (!lines.empty() && is_check_line(lines.back()))
        lines.pop_back();

    std::wstring text;
    append_lines(text, lines);
    return write_sealed_text(path, text, source, error);
}

}  // namespace zvbttool::scribbet
