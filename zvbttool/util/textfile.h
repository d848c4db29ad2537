#pragma once
// Line-oriented text files.
//
// CTextFileRead reads a file line by line into wide text whatever its encoding:
// a byte-order mark selects UTF-16 LE, UTF-16 BE or UTF-8; a file without one is
// 8-bit text in the system code page, which is UTF-8 here. CR LF, LF and CR each
// end one line; LF CR and CR CR end a line and then give an empty one; a file
// that ends with a terminator gives a last, empty, line.
//
// Objects are plain members or locals of their user and belong to one thread
// at a time. The file is read in 1024-byte blocks.

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

namespace zvbttool {

// Thrown when reading an open file fails; the file is closed by then.
class CTextFileException : public std::exception {
public:
    explicit CTextFileException(std::uint32_t error_code);
    const char* what() const noexcept override { return text.c_str(); }

    std::uint32_t error_code;   // errno of the failed read

private:
    std::string text;
};

class CTextFileBase {
public:
    enum encoding_type : int {
        encoding_type_ansi = 0,        // no byte-order mark
        encoding_type_utf16_be = 1,
        encoding_type_utf16_le = 2,
        encoding_type_utf8 = 3,
    };

    CTextFileBase() = default;
    virtual ~CTextFileBase();
    CTextFileBase(const CTextFileBase&) = delete;
    CTextFileBase& operator=(const CTextFileBase&) = delete;

    // Closes the file when open; harmless when closed.
    virtual void close();

    [[nodiscard]] bool is_open() const noexcept { return file != nullptr; }
    encoding_type encoding() const noexcept { return file_encoding; }

protected:
    encoding_type file_encoding = encoding_type_ansi;
    std::FILE* file = nullptr;   // nullptr when closed or never opened
};

class CTextFileRead : public CTextFileBase {
public:
    // Opens the file for reading and detects its encoding. A file that cannot be
    // opened throws nothing: the reader is closed and at end of file.
    explicit CTextFileRead(const std::wstring& path);

    // True once a read found no more data (from the start when opening failed).
    [[nodiscard]] bool eof() const noexcept { return end_of_file; }

    // The next line without its terminator, decoded to wide text. False, and out
    // untouched, at end of file. Throws CTextFileException when a read fails.
    [[nodiscard]] bool read_line(std::wstring& out);
    // The same line rule over raw bytes, without decoding.
    [[nodiscard]] bool read_line(std::string& out);

    // Back to the first byte (the byte-order mark, if any, is not skipped again).
    void rewind();

private:
    static constexpr int buffer_size = 1024;

    void detect_encoding();
    std::uint8_t read_byte();
    // Closes the file and throws CTextFileException with error.
    [[noreturn]] void fail_read(int error);
    char32_t read_char();
    template <class Out, class Reader>
    void read_line_with(Out& out, Reader next);

    bool end_of_file = false;
    std::uint8_t buffer[buffer_size];
    int buffer_position = -1;        // index of the byte last handed out; -1 when empty
    int buffer_count = 0;            // bytes the last fill delivered
    unsigned code_page = 0;          // files without a mark: 0 = the system code page (UTF-8)
    bool has_pending = false;        // the previous line's terminator is held back
    bool first_line = true;          // no line read since opening or rewinding
    char32_t pending = 0;            // the held-back terminator
};

// Text in a code page to wide text: 0 (the system code page) and 65001 are
// UTF-8 here, invalid sequences giving U+FFFD; any other code page is unknown
// and gives an empty result.
std::wstring to_wide_cp(unsigned code_page, const std::string& text);

}  // namespace zvbttool
