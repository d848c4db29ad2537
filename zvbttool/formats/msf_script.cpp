#include "zvbttool/formats/msf_script.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <iterator>

#include "zvbttool/formats/e2p_readers.h"
#include "zvbttool/util/fixed_settings.h"
#include "zvbttool/util/sha256.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/textfile.h"

namespace zvbttool {

namespace {

const wchar_t* const message_success = L"success !!";
const wchar_t* const message_open_failed = L"Error: Open Test Script Failed !!";
const wchar_t* const message_ends_not_found = L"Error: ENDS Not Found !!";
const wchar_t* const message_check_open_failed = L"Error:Open Test Script Failed !!";
const wchar_t* const message_check_failed = L"Error: Verify MSF Checksum Value Failed !!";
const wchar_t* const message_duplicated_id = L"ERROR: Duplicated the EXTDATA ID!!";
const wchar_t* const message_extdata_failed = L"ERROR: The EXTDATA formats failed !!";

// Zero bytes hashed after the checked span.
constexpr std::size_t check_padding = 30;

template <class Char>
bool is_space(Char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A decimal number as "%d" reads it: white space, an optional sign, at least
// one digit. Answers the position after the digits (the rest of the text is
// not looked at), or nullptr when no number is there; a number outside int
// does not read.
template <class Char>
const Char* scan_decimal(const Char* p, const Char* end, int& out)
{
    while (p != end && is_space(*p))
        ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end || *p < '0' || *p > '9')
        return nullptr;
    long long value = 0;
    for (; p != end && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            return nullptr;
    }
    if (negative)
        value = -value;
    if (value < INT_MIN || value > INT_MAX)
        return nullptr;
    out = static_cast<int>(value);
    return p;
}

// The check line as the first pass finds it: the last line that contains
// "ENDS" gives the span, the last one that reads as "ENDS %d" the number.
struct check_line {
    bool found = false;
    std::size_t bytes = 0;  // length of the line in the file's own encoding
    int number = 0;
};

// Bytes a line takes in the file: 8-bit text is read undecoded, one byte a
// character; UTF-16 text is read as code points, and one above U+FFFF was a
// surrogate pair of two units in the file.
std::size_t encoded_size(const std::string& line) { return line.size(); }

std::size_t encoded_size(const std::wstring& line)
{
    std::size_t bytes = 0;
    for (wchar_t c : line)
        bytes += static_cast<std::uint32_t>(c) > 0xFFFF ? 4 : 2;
    return bytes;
}

template <class Text>
void scan_check_lines(CTextFileRead& file, check_line& check)
{
    static constexpr typename Text::value_type ends[] = {'E', 'N', 'D', 'S', 0};
    Text line;
    while (file.read_line(line)) {
        if (line.find(ends) == Text::npos)
            continue;
        check.found = true;
        check.bytes = encoded_size(line);
        if (line.compare(0, 4, ends) == 0)
            scan_decimal(line.data() + 4, line.data() + line.size(), check.number);
    }
}

std::wstring trimmed(const std::wstring& text, std::size_t from, std::size_t to)
{
    while (from < to && is_space(text[from]))
        ++from;
    while (to > from && is_space(text[to - 1]))
        --to;
    return text.substr(from, to - from);
}

// The word that begins an item line, and what separates the words of one:
// a blank or a tab.
constexpr std::wstring_view item_mark = L"ITEM";
bool is_word_break(wchar_t c) { return c == L' ' || c == L'\t'; }

// How a line's first word, after any blanks and tabs, stands as the word
// ITEM: a line an operator reads as an item line (ITEM in any letter case)
// is one, or refuses the script; it is never filed as a header key or
// passed over.
enum class item_word { none, at_start, indented, other_case };

item_word item_word_of(const std::wstring& line)
{
    const auto word_begin = std::find_if_not(line.begin(), line.end(), is_word_break);
    const auto word_end = std::find_if(word_begin, line.end(), is_word_break);
    const auto same_letter = [](wchar_t c, wchar_t capital) { return c == capital || c == capital - L'A' + L'a'; };
    if (!std::equal(word_begin, word_end, item_mark.begin(), item_mark.end(), same_letter))
        return item_word::none;
    if (word_begin != line.begin())
        return item_word::indented;
    if (!std::equal(word_begin, word_end, item_mark.begin(), item_mark.end()))
        return item_word::other_case;
    return item_word::at_start;
}

// The second pass over the lines: header keys, items and blocks.
class content_reader {
public:
    content_reader(msf_item_map& items, msf_header_map& header, msf_extdata_map& extdata, std::wstring& message)
        : items(items), header(header), extdata(extdata), message(message)
    {
    }

    // false stops reading.
    bool read(const std::wstring& line);
    bool finish();

private:
    bool read_block_line(const std::wstring& line);
    bool read_item(const std::wstring& line);
    bool refuse(const std::wstring& line, const wchar_t* why);

    msf_item_map& items;
    msf_header_map& header;
    msf_extdata_map& extdata;
    std::wstring& message;
    std::size_t line_number = 0;  // of the line being read, from 1
    bool in_block = false;
    bool failed = false;
    std::wstring block_id;
    std::vector<std::wstring> block_lines;
};

bool content_reader::read_block_line(const std::wstring& line)
{
    static const std::wstring end_mark = L"EXTDATAEND ";
    if (line.compare(0, end_mark.size(), end_mark) != 0) {
        block_lines.push_back(line);
        return true;
    }
    if (line.compare(end_mark.size(), std::wstring::npos, block_id) != 0) {
        message = message_extdata_failed;
        failed = true;
        return false;
    }
    extdata[block_id] = std::move(block_lines);
    in_block = false;
    block_id.clear();
    block_lines.clear();
    return true;
}

// "ITEM <number> <parameter text>" or "ITEM <number>", a blank or a tab
// after each word: the number is the text between the break after ITEM and
// the next one (or the line's end), and the parameter text is the rest, both
// trimmed; "ITEM 65" names item 65 with an empty text, as "ITEM 65 " does. A
// number text that is not wholly a decimal number within int ("6x5", nothing
// at all) refuses the script rather than file the line under a number it
// does not say.
bool content_reader::read_item(const std::wstring& line)
{
    const std::size_t number_begin = std::min(item_mark.size() + 1, line.size());
    const auto number_break = std::find_if(line.begin() + static_cast<std::ptrdiff_t>(number_begin), line.end(),
                                           is_word_break);
    const auto number_end = static_cast<std::size_t>(number_break - line.begin());
    const std::wstring number_text = trimmed(line, number_begin, number_end);
    const wchar_t* const end = number_text.data() + number_text.size();
    int number = 0;
    if (number_text.empty() || scan_decimal(number_text.data(), end, number) != end)
        return refuse(line, L"the item number is not a whole decimal number");
    items[number] = trimmed(line, number_end, line.size());
    return true;
}

// Refuses the script naming the line as a text editor numbers it and why.
bool content_reader::refuse(const std::wstring& line, const wchar_t* why)
{
    message = L"Error: script line " + std::to_wstring(line_number) + L" \"" + line + L"\": " + why + L" !!";
    failed = true;
    return false;
}

bool content_reader::read(const std::wstring& line)
{
    static const std::wstring open_mark = L"EXTDATA ";
    ++line_number;
    if (line.find(L';') != std::wstring::npos)
        return true;
    if (in_block)
        return read_block_line(line);
    if (line.compare(0, open_mark.size(), open_mark) == 0) {
        block_id = line.substr(open_mark.size());
        if (extdata.count(block_id) != 0) {
            message = message_duplicated_id;
            failed = true;
        }
        in_block = true;
        block_lines.clear();
        return true;
    }
    switch (item_word_of(line)) {
    case item_word::at_start:
        return read_item(line);
    case item_word::indented:
        return refuse(line, L"the word ITEM is not at the line's start");
    case item_word::other_case:
        return refuse(line, L"the word ITEM is not in capital letters");
    case item_word::none:
        break;
    }
    const std::size_t blank = line.find(L' ');
    if (blank == std::wstring::npos || blank == 0)
        return true;
    const std::wstring key = line.substr(0, blank);
    if (key != L"ENDS")
        header[key] = trimmed(line, blank, line.size());
    return true;
}

bool content_reader::finish()
{
    if (failed)
        return false;
    if (in_block || !block_id.empty()) {
        message = message_extdata_failed;
        return false;
    }
    message = message_success;
    return true;
}

// "<path>: <why>" of a file that stands at path but cannot be read; empty
// for a missing one.
std::string refusal_of(const std::wstring& path, int error, const std::string& why)
{
    return error == ENOENT ? std::string() : to_multibyte(path) + ": " + why;
}

}  // namespace

std::optional<int> msf_master_check()
{
    const std::string text = fixed_setting_get(fixed_setting_msf_master_check);
    int value = 0;
    const char* end = text.data() + text.size();
    if (text.empty() || is_space(text.front()) || scan_decimal(text.data(), end, value) != end)
        return std::nullopt;
    return value;
}

int msf_check_value(const void* data, std::size_t size)
{
    static constexpr std::uint8_t zeros[check_padding] = {};
    sha256 hasher;
    hasher.update(data, size);
    hasher.update(zeros, sizeof zeros);
    const sha256_digest d = hasher.finish();
    return d[0] + d[1] + d[2] + d[3] + d[4] + d[5];
}

msf_check_result check_msf_file(const std::wstring& path, std::string* refusal)
{
    // Pass 1: the check line. Its length is taken in the file's own encoding,
    // so the checked span ends exactly where the line begins, whatever the
    // width of the characters.
    check_line check;
    {
        CTextFileRead file(path);
        if (!file.is_open()) {
            if (refusal != nullptr)
                *refusal = refusal_of(path, file.failure_error(), file.failure());
            return msf_check_result::open_failed;
        }
        switch (file.encoding()) {
        case CTextFileBase::encoding_type_utf16_be:
        case CTextFileBase::encoding_type_utf16_le:
            scan_check_lines<std::wstring>(file, check);
            break;
        case CTextFileBase::encoding_type_ansi:
        case CTextFileBase::encoding_type_utf8:
            scan_check_lines<std::string>(file, check);
            break;
        }
    }
    if (!check.found)
        return msf_check_result::ends_not_found;

    // The check over the raw bytes. A file shorter than its check line (it
    // changed between the passes) fails the check.
    std::string bytes;
    std::string why;
    if (const int error = e2pfile::read_whole_file(path, bytes, &why); error != 0) {
        if (refusal != nullptr)
            *refusal = refusal_of(path, error, why);
        return msf_check_result::read_failed;
    }
    const std::optional<int> master = msf_master_check();
    const bool master_accepted = master.has_value() && check.number == *master;
    if (!master_accepted
        && (check.bytes > bytes.size() || msf_check_value(bytes.data(), bytes.size() - check.bytes) != check.number))
        return msf_check_result::check_failed;
    return msf_check_result::passed;
}

bool load_msf_script(const std::wstring& path, msf_item_map& items, std::wstring& message,
                     msf_header_map& header, msf_extdata_map& extdata)
{
    extdata.clear();
    std::string refusal;
    // The fixed text, and a file that stands there but cannot be read named below it.
    const auto not_read = [&](const wchar_t* text) {
        message = text;
        if (!refusal.empty())
            message += L"\n" + to_wide(refusal);
        return false;
    };
    switch (check_msf_file(path, &refusal)) {
    case msf_check_result::passed:
        break;
    case msf_check_result::open_failed:
        return not_read(message_open_failed);
    case msf_check_result::ends_not_found:
        message = message_ends_not_found;
        return false;
    case msf_check_result::read_failed:
        return not_read(message_check_open_failed);
    case msf_check_result::check_failed:
        message = message_check_failed;
        return false;
    }

    // Pass 2: the content.
    content_reader reader(items, header, extdata, message);
    CTextFileRead file(path);
    if (!file.is_open()) {
        refusal = refusal_of(path, file.failure_error(), file.failure());
        return not_read(message_open_failed);
    }
    std::wstring line;
    while (file.read_line(line)) {
        if (!reader.read(line))
            return false;
    }
    return reader.finish();
}

}  // namespace zvbttool
