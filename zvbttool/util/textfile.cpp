#include "zvbttool/util/textfile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "zvbttool/base/strings.h"

namespace zvbttool {

namespace {

constexpr char32_t char_cr = 13;
constexpr char32_t char_lf = 10;
constexpr char32_t char_replacement = 0xFFFD;

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

CTextFileException::CTextFileException(std::uint32_t error_code)
    : error_code(error_code),
      text(format_string("text file read failed: error %u (%s)", error_code,
                         std::strerror(static_cast<int>(error_code))))
{
}

CTextFileBase::~CTextFileBase() { CTextFileBase::close(); }

void CTextFileBase::close()
{
    if (file == nullptr)
        return;
    std::fclose(file);
    file = nullptr;
}

CTextFileRead::CTextFileRead(const std::wstring& path)
{
    const std::string name = to_multibyte(path);
    // A directory is not a file to read; it fails to open like a missing file.
    std::error_code ignored;
    if (!std::filesystem::is_directory(name, ignored))
        file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) {
        end_of_file = true;
        return;
    }
    detect_encoding();
}

void CTextFileRead::detect_encoding()
{
    if (!is_open())
        return;
    const std::uint8_t b0 = read_byte();
    const std::uint8_t b1 = read_byte();
    if (b0 == 0xFF && b1 == 0xFE) {
        file_encoding = encoding_type_utf16_le;
        return;
    }
    if (b0 == 0xFE && b1 == 0xFF) {
        file_encoding = encoding_type_utf16_be;
        return;
    }
    if (b0 == 0xEF && b1 == 0xBB && read_byte() == 0xBF) {
        file_encoding = encoding_type_utf8;
        return;
    }
    file_encoding = encoding_type_ansi;
    rewind();
}

// Hands out the next byte; at the end of the data it sets the end-of-file flag
// and hands out 0.
std::uint8_t CTextFileRead::read_byte()
{
    if (has_pending) {
        has_pending = false;
        return static_cast<std::uint8_t>(pending);
    }
    if (buffer_position == -1 || buffer_position == buffer_size - 1) {
        // A closed file (closed by the caller or by an earlier failure) fails
        // to read like any other read.
        if (!is_open())
            fail_read(EBADF);
        const std::size_t got = std::fread(buffer, 1, buffer_size, file);
        // fread stops at an error even when part of the block arrived: that is
        // a failed read, not a short last block.
        if (std::ferror(file))
            fail_read(errno);
        if (got == 0) {
            end_of_file = true;
            return 0;
        }
        buffer_count = static_cast<int>(got);
        buffer_position = 0;
        return buffer[0];
    }
    ++buffer_position;
    if (buffer_position >= buffer_count) {
        end_of_file = true;
        return 0;
    }
    return buffer[buffer_position];
}

void CTextFileRead::fail_read(int error)
{
    close();
    buffer_count = 0;
    throw CTextFileException(static_cast<std::uint32_t>(error));
}

// One character of a file with a byte-order mark.
char32_t CTextFileRead::read_char()
{
    if (file_encoding == encoding_type_utf8) {
        if (has_pending) {
            has_pending = false;
            return pending;
        }
        const std::uint8_t b = read_byte();
        if (b < 0x80)
            return b;
        int leading = 0;
        for (unsigned m = 0x80; (b & m) != 0; m >>= 1)
            ++leading;
        if (leading == 2) {
            const std::uint8_t c = read_byte();
            return (char32_t{b & 0x1Fu} << 6) | (c & 0x3Fu);
        }
        if (leading == 3) {
            const std::uint8_t c1 = read_byte();
            const std::uint8_t c2 = read_byte();
            return (char32_t{b & 0x0Fu} << 12) | (char32_t{c1 & 0x3Fu} << 6) | (c2 & 0x3Fu);
        }
        // A stray continuation byte or the lead byte of a longer sequence: one
        // replacement character per byte.
        return char_replacement;
    }

    auto unit = [this]() -> char32_t {
        if (has_pending) {
            has_pending = false;
            return pending;
        }
        const std::uint8_t b0 = read_byte();
        const std::uint8_t b1 = read_byte();
        if (file_encoding == encoding_type_utf16_be)
            return (char32_t{b0} << 8) | b1;
        return (char32_t{b1} << 8) | b0;
    };
    const char32_t first = unit();
    if (!is_high_surrogate(first) || end_of_file)
        return first;
    // Wide text holds code points: a surrogate pair becomes one character. A
    // unit that does not complete the pair is held back for the next read.
    const char32_t second = unit();
    if (end_of_file) {
        // The file ends after a lone high surrogate: it is a character of its
        // own, and the next read finds the end again.
        end_of_file = false;
        return first;
    }
    if (is_low_surrogate(second))
        return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
    pending = second;
    has_pending = true;
    return first;
}

template <class Out, class Reader>
void CTextFileRead::read_line_with(Out& out, Reader next)
{
    out.clear();
    char32_t c = next();
    // The previous line's terminator comes first: one CR and one following LF are skipped.
    if (!first_line) {
        if (c == char_cr)
            c = next();
        if (c == char_lf)
            c = next();
    }
    first_line = false;
    while (c != char_cr && c != char_lf && !end_of_file) {
        out.push_back(static_cast<typename Out::value_type>(c));
        c = next();
    }
    pending = c;
    has_pending = true;
}

bool CTextFileRead::read_line(std::wstring& out)
{
    if (end_of_file)
        return false;
    if (file_encoding == encoding_type_ansi) {
        std::string bytes;
        read_line_with(bytes, [this] { return char32_t{read_byte()}; });
        out = to_wide_cp(code_page, bytes);
        return true;
    }
    std::wstring line;
    read_line_with(line, [this] { return read_char(); });
    out = std::move(line);
    return true;
}

bool CTextFileRead::read_line(std::string& out)
{
    if (end_of_file)
        return false;
    std::string line;
    read_line_with(line, [this] { return char32_t{read_byte()}; });
    out = std::move(line);
    return true;
}

void CTextFileRead::rewind()
{
    // A reader whose file is closed stays at its end.
    if (!is_open())
        return;
    std::fseek(file, 0, SEEK_SET);
    has_pending = false;
    buffer_position = -1;
    buffer_count = 0;
    first_line = true;
    end_of_file = false;
}

std::wstring to_wide_cp(unsigned code_page, const std::string& text)
{
    constexpr unsigned code_page_system = 0;
    constexpr unsigned code_page_utf8 = 65001;
    if (code_page != code_page_system && code_page != code_page_utf8)
        return {};
    return to_wide(text);
}

}  // namespace zvbttool
