/*
 * Reads and writes text as UTF-16 in either byte order, as UTF-8, or as ANSI bytes without a mark.
 * The reader loads the whole file, picks the encoding from its first bytes and builds lines from
 * single bytes or characters, with one held-back character shared by these steps. The writer
 * encodes into a buffer that textfile_flush sends to the file. A failed opening leaves the object
 * closed, while a failed flush throws CTextFileException. The code page helpers at the end convert
 * text for both directions.
 */
#include "zvbttool/util/textfile.h"

#include <cerrno>
#include <cstring>

#include "zvbttool/base/strings.h"
#include "zvbttool/platform/whole_file.h"
#include "zvbttool/util/trace.h"

namespace zvbttool {

namespace {

constexpr char32_t char_cr = 13;
constexpr char32_t char_lf = 10;
constexpr char32_t char_replacement = 0xFFFD;
constexpr char16_t byte_order_mark = 0xFEFF;

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

// error_code has to be an errno value, because strerror takes the wording of the message from it.
CTextFileException::CTextFileException(std::uint32_t error_code, text_file_operation operation)
    : error_code(error_code),
      operation(operation),
      text(format_string("text file %s failed: error %u (%s)", operation == text_file_operation::write ? "write" : "read",
                         error_code, std::strerror(static_cast<int>(error_code))))
{
}

CTextFileRead::CTextFileRead(const std::wstring& path)
{
    platform::whole_file file = platform::read_whole_file(to_multibyte(path));
    if (!file.read()) {
        error = file.error;
        why = std::move(file.why);
        // With the end already marked, read_line returns false at once and does not get as far as
        // the exception in read_byte.
        end_of_file = true;
        return;
    }
    bytes = std::move(file.bytes);
    // Must be set before detect_encoding, which does nothing on a closed reader.
    open = true;
    detect_encoding();
}

void CTextFileRead::close()
{
    open = false;
    bytes.clear();
    // clear() alone would keep the memory of the whole file reserved.
    bytes.shrink_to_fit();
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
    // The third byte is read only after the first two fit. After a full mark there is no rewind,
    // so the text starts right behind it.
    if (b0 == 0xEF && b1 == 0xBB && read_byte() == 0xBF) {
        file_encoding = encoding_type_utf8;
        return;
    }
    file_encoding = encoding_type_ansi;
    // Without a mark the bytes just read belong to the text. rewind hands them out again and
    // clears the end-of-file flag that a very short file has raised by now.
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
    // A closed reader (closed by the caller) fails to read.
    if (!is_open())
        throw CTextFileException(EBADF);
    // A NUL byte in the file gives 0 as well, so callers have to test end_of_file and not the
    // value.
    if (position >= bytes.size()) {
        end_of_file = true;
        return 0;
    }
    return static_cast<std::uint8_t>(bytes[position++]);
}

// One character of a file with a byte-order mark.
char32_t CTextFileRead::read_char()
{
    if (file_encoding == encoding_type_utf8) {
        // Taken here as a whole character, since read_byte would cut it to eight bits.
        if (has_pending) {
            has_pending = false;
            return pending;
        }
        const std::uint8_t b = read_byte();
        if (b < 0x80)
            return b;
        int leading = 0;
        // Counts the 1 bits at the top of the byte, which is the sequence length for a lead byte:
        // 0xC3 gives 2, 0xE2 gives 3, and a stray 0x80 gives 1.
        for (unsigned m = 0x80; (b & m) != 0; m >>= 1)
            ++leading;
        if (leading == 2) {
            const std::uint8_t c = read_byte();
            // Five bits from the lead byte and six from the next: 0xC3 0xA9 gives (3 << 6) | 0x29
            // = 0xE9.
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
    // If the flag stayed set, the loop in read_line_with would stop before storing the surrogate.
    if (end_of_file) {
        // The file ends after a lone high surrogate: it is a character of its
        // own, and the next read finds the end again.
        end_of_file = false;
        return first;
    }
    // For example 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (is_low_surrogate(second))
        return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
    pending = second;
    has_pending = true;
    return first;
}

// Stops at a line end and holds it back; the next call then drops it. This way CR LF needs no
// look-ahead: for "a" CR LF "b" the first call returns "a" and holds the CR, the second skips CR
// and LF and returns "b". A lone CR or a lone LF ends a line too.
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
    // The flag rises only when a read goes past the last byte. A final line end is therefore
    // followed by one more, empty line: "a" LF gives "a", then "", then false. An empty file gives
    // one empty line.
    if (end_of_file)
        return false;
    if (file_encoding == encoding_type_ansi) {
        // The bytes of the line are collected first and converted together, because a multi-byte
        // character cannot be decoded byte by byte.
        std::string bytes;
        read_line_with(bytes, [this] { return char32_t{read_byte()}; });
        out = to_wide_cp(code_page, bytes);
        return true;
    }
    // Filled in a local because read_line_with clears its target first; if a read throws, out
    // keeps its old text.
    std::wstring line;
    read_line_with(line, [this] { return read_char(); });
    out = std::move(line);
    return true;
}

// Hands out the file's bytes unconverted, whatever the encoding; textfile_read_line calls it for
// ANSI files and takes the wide form for the others.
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
    position = 0;
    has_pending = false;
    first_line = true;
    end_of_file = false;
}

CTextFileWrite::CTextFileWrite(const std::wstring& path, encoding_type encoding)
{
    file_encoding = encoding;
    file = std::fopen(to_multibyte(path).c_str(), "wb");
    // A failed open does not throw, so the caller has to ask is_open().
    if (file == nullptr)
        return;
    // The buffer is this class's: each flush goes out as one write.
    std::setvbuf(file, nullptr, _IONBF, 0);
    // The mark passes through the same byte-order switch as the text, so it comes out as FF FE or
    // FE FF to suit the encoding. It stays in the buffer until the first flush.
    switch (file_encoding) {
    case encoding_type_utf16_be:
    case encoding_type_utf16_le:
        textfile_put_char(byte_order_mark);
        break;
    case encoding_type_utf8:
        for (const std::uint8_t b : {0xEF, 0xBB, 0xBF})
            textfile_put_byte(b);
        break;
    case encoding_type_ansi:
        break;
    }
}

CTextFileWrite::~CTextFileWrite()
{
    if (is_open()) {
        // An exception leaving a destructor would end the program, so a failure is only traced
        // here. A caller that must know about it calls close() first.
        try {
            textfile_flush();
        } catch (const CTextFileException& error) {
            get_trace_printer()("[ERROR] text file closed with bytes unwritten: %s", error.what());
        }
    }
    close_file();
}

// If the flush throws, it has closed the file already, so no handle is left open and the
// destructor does not try again.
void CTextFileWrite::close()
{
    if (is_open())
        textfile_flush();
    close_file();
}

void CTextFileWrite::close_file() noexcept
{
    if (file == nullptr)
        return;
    std::fclose(file);
    file = nullptr;
}

void CTextFileWrite::textfile_flush()
{
    // buffer_position is the index of the last filled byte, with -1 for an empty buffer.
    const std::size_t count = static_cast<std::size_t>(buffer_position + 1);
    if (!is_open())
        throw CTextFileException(EBADF, text_file_operation::write);
    // Cleared so that an old errno is not reported; a failed write that sets none is reported as
    // EIO. The code is saved before close_file, since fclose may change errno.
    errno = 0;
    if (count > 0 && std::fwrite(buffer, 1, count, file) != count) {
        const int error = errno != 0 ? errno : EIO;
        close_file();
        throw CTextFileException(static_cast<std::uint32_t>(error), text_file_operation::write);
    }
    buffer_position = -1;
}

void CTextFileWrite::textfile_put_byte(std::uint8_t byte)
{
    // Flushing before the store keeps the index inside the buffer.
    if (buffer_position == buffer_size - 1)
        textfile_flush();
    buffer[++buffer_position] = byte;
}

void CTextFileWrite::textfile_put_char(char16_t unit)
{
    switch (file_encoding) {
    case encoding_type_utf16_be:
        textfile_put_byte(static_cast<std::uint8_t>(unit >> 8));
        textfile_put_byte(static_cast<std::uint8_t>(unit & 0xFF));
        return;
    case encoding_type_utf16_le:
        textfile_put_byte(static_cast<std::uint8_t>(unit & 0xFF));
        textfile_put_byte(static_cast<std::uint8_t>(unit >> 8));
        return;
    case encoding_type_ansi:
    case encoding_type_utf8:
        break;
    }
    // In the byte encodings the unit is encoded as UTF-8 on its own, which is enough for the CR
    // and LF of textfile_write_line_end.
    std::string bytes;
    append_utf8(bytes, unit);
    put_bytes(bytes);
}

void CTextFileWrite::put_code_point(char32_t code_point)
{
    if (file_encoding == encoding_type_utf16_be || file_encoding == encoding_type_utf16_le) {
        // A character above 0xFFFF takes two units: 0x1F600 becomes 0xD83D 0xDE00, each then
        // written in the file's byte order.
        char16_t units[2];
        const int count = to_utf16_units(code_point, units);
        for (int i = 0; i < count; ++i)
            textfile_put_char(units[i]);
        return;
    }
    std::string bytes;
    append_utf8(bytes, code_point);
    put_bytes(bytes);
}

void CTextFileWrite::put_bytes(const std::string& bytes)
{
    for (const char c : bytes)
        textfile_put_byte(static_cast<std::uint8_t>(c));
}

void CTextFileWrite::textfile_write_cstr(const char* text)
{
    if (text == nullptr)
        return;
    // An ANSI file takes the bytes as they are, without looking at code_page; other encodings
    // decode them by it first.
    if (file_encoding == encoding_type_ansi) {
        for (; *text != '\0'; ++text)
            textfile_put_byte(static_cast<std::uint8_t>(*text));
        return;
    }
    for (const wchar_t c : to_wide_cp(code_page, text))
        put_code_point(static_cast<char32_t>(c));
}

// Passes through c_str(), so the text ends at its first NUL. The returned reference allows chained
// calls.
CTextFileWrite& CTextFileWrite::textfile_write_string(const std::string& text)
{
    textfile_write_cstr(text.c_str());
    return *this;
}

void CTextFileWrite::textfile_write_wide(const wchar_t* text)
{
    if (text == nullptr)
        return;
    if (file_encoding == encoding_type_ansi) {
        // to_narrow_cp sets the flag but does not clear it, so it stays true over later writes
        // once a character was replaced.
        put_bytes(to_narrow_cp(code_page, text, default_char, &default_char_used));
        return;
    }
    for (; *text != L'\0'; ++text)
        put_code_point(static_cast<char32_t>(*text));
}

void CTextFileWrite::textfile_write_line_end()
{
    if (file_encoding == encoding_type_ansi) {
        textfile_put_byte(static_cast<std::uint8_t>(char_cr));
        textfile_put_byte(static_cast<std::uint8_t>(char_lf));
        return;
    }
    textfile_put_char(static_cast<char16_t>(char_cr));
    textfile_put_char(static_cast<char16_t>(char_lf));
}

bool textfile_read_line(CTextFileRead& reader, std::string& line)
{
    if (reader.encoding() == CTextFileBase::encoding_type_ansi)
        return reader.read_line(line);
    std::wstring wide;
    if (!reader.read_line(wide))
        return false;
    // Code page 0 gives UTF-8, and with no default character an invalid unit becomes U+FFFD.
    line = to_narrow_cp(0, wide, 0, nullptr);
    return true;
}

namespace {

constexpr unsigned code_page_system = 0;
constexpr unsigned code_page_utf8 = 65001;

bool is_utf8_code_page(unsigned code_page) { return code_page == code_page_system || code_page == code_page_utf8; }

}  // namespace

std::wstring to_wide_cp(unsigned code_page, const std::string& text)
{
    // A code page other than 0 and 65001 yields empty text, not an error.
    if (!is_utf8_code_page(code_page))
        return {};
    return to_wide(text);
}

std::string to_narrow_cp(unsigned code_page, const std::wstring& text, char default_char, bool* default_used)
{
    if (!is_utf8_code_page(code_page))
        return {};
    std::string out;
    out.reserve(text.size());
    for (const wchar_t wc : text) {
        const auto c = static_cast<char32_t>(wc);
        if (c == 0)
            break;
        // Surrogate values and numbers above 0x10FFFF are no characters and have no valid UTF-8
        // form, so they take the replacement path below.
        if ((c < 0xD800 || c > 0xDFFF) && c <= 0x10FFFF) {
            append_utf8(out, c);
            continue;
        }
        if (default_used != nullptr)
            *default_used = true;
        if (default_char != 0)
            out.push_back(default_char);
        else
            append_utf8(out, char_replacement);
    }
    return out;
}

}  // namespace zvbttool
