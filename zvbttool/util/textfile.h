#pragma once
// Line-oriented text files.
//
// CTextFileWrite writes a file through a 1024-byte buffer in one of the four
// encodings, from narrow (UTF-8) or wide (code point) text; textfile_read_line
// gives a reader's next line as narrow text whatever the file's encoding.
//
// CTextFileRead reads a file line by line into wide text whatever its encoding:
// a byte-order mark selects UTF-16 LE, UTF-16 BE or UTF-8; a file without one is
// 8-bit text in the system code page, which is UTF-8 here. CR LF, LF and CR each
// end one line; LF CR and CR CR end a line and then give an empty one; a file
// that ends with a terminator gives a last, empty, line. The file is read whole
// when the reader opens it, by the platform's whole-file read
// (platform/whole_file.h): a folder, a pipe or a device is refused unopened,
// and a read that fails gives no line at all.
//
// Objects are plain members or locals of their user and belong to one thread
// at a time. A writer writes through 1024-byte blocks.

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

namespace zvbttool {

// Which transfer of a text file failed.
enum class text_file_operation { read, write };

// Thrown when writing an open file fails, or reading a reader closed; the file
// is closed by then. The text names the operation and decodes the error.
class CTextFileException : public std::exception {
public:
    explicit CTextFileException(std::uint32_t error_code, text_file_operation operation = text_file_operation::read);
    const char* what() const noexcept override { return text.c_str(); }

    std::uint32_t error_code;   // errno of the failed read or write
    text_file_operation operation;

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
    virtual ~CTextFileBase() = default;
    CTextFileBase(const CTextFileBase&) = delete;
    CTextFileBase& operator=(const CTextFileBase&) = delete;

    // Closes the file when open; harmless when closed.
    virtual void close() = 0;

    [[nodiscard]] virtual bool is_open() const noexcept = 0;
    encoding_type encoding() const noexcept { return file_encoding; }

protected:
    encoding_type file_encoding = encoding_type_ansi;
};

class CTextFileRead : public CTextFileBase {
public:
    // Reads the whole file and detects its encoding. A file that cannot be
    // read throws nothing: the reader is closed and at end of file, and
    // failure() says why.
    explicit CTextFileRead(const std::wstring& path);

    // Drops the file's bytes; later reads fail (EBADF).
    void close() override;
    [[nodiscard]] bool is_open() const noexcept override { return open; }

    // Why the file was not read, as the platform read names it ("a folder,
    // not a regular file", "No such file or directory", ...); empty when it was.
    [[nodiscard]] const std::string& failure() const noexcept { return why; }
    // The platform read's error: 0 when read, ENOENT when nothing is there, ...
    [[nodiscard]] int failure_error() const noexcept { return error; }

    // True once a read found no more data (from the start when opening failed).
    [[nodiscard]] bool eof() const noexcept { return end_of_file; }

    // The next line without its terminator, decoded to wide text. False, and out
    // untouched, at end of file. Throws CTextFileException (EBADF) when the
    // reader was closed.
    [[nodiscard]] bool read_line(std::wstring& out);
    // The same line rule over raw bytes, without decoding.
    [[nodiscard]] bool read_line(std::string& out);

    // Back to the first byte (the byte-order mark, if any, is not skipped again).
    void rewind();

private:
    void detect_encoding();
    std::uint8_t read_byte();
    char32_t read_char();
    template <class Out, class Reader>
    void read_line_with(Out& out, Reader next);

    bool open = false;
    int error = 0;
    std::string why;
    std::string bytes;               // the whole file, while open
    std::size_t position = 0;        // of the next byte handed out
    bool end_of_file = false;
    unsigned code_page = 0;          // files without a mark: 0 = the system code page (UTF-8)
    bool has_pending = false;        // the previous line's terminator is held back
    bool first_line = true;          // no line read since opening or rewinding
    char32_t pending = 0;            // the held-back terminator
};

class CTextFileWrite : public CTextFileBase {
public:
    static constexpr int buffer_size = 1024;

    // Creates the file (an existing one is emptied) and puts the encoding's
    // byte-order mark (none for ANSI) into the buffer. A file that cannot be
    // created throws nothing: the writer is closed and puts no mark; callers
    // test is_open() before they write.
    CTextFileWrite(const std::wstring& path, encoding_type encoding);
    // Flushes an open file and closes it. Never throws: a failed final write
    // is traced. Callers that need to know flush or close first.
    ~CTextFileWrite() override;

    // Flushes when open, then closes; throws CTextFileException (write) when
    // the flush fails, with the file closed.
    void close() override;
    [[nodiscard]] bool is_open() const noexcept override { return file != nullptr; }

    // Writes the buffered bytes with one write and empties the buffer. Throws
    // CTextFileException (write) with the errno when the write fails, or EBADF
    // when the file is not open; the file is closed then and the buffer kept.
    void textfile_flush();
    // Puts one byte, flushing a full buffer first.
    void textfile_put_byte(std::uint8_t byte);
    // Puts one UTF-16 unit in the bytes of the file's encoding (ANSI and UTF-8
    // write its UTF-8 form; a lone surrogate gives U+FFFD there).
    void textfile_put_char(char16_t unit);
    // Narrow (UTF-8) text up to its NUL: with ANSI its bytes unchanged, else
    // decoded with the code page and put character by character.
    void textfile_write_cstr(const char* text);
    // The string up to its first NUL, as textfile_write_cstr; returns the
    // writer so that writes can be chained.
    CTextFileWrite& textfile_write_string(const std::string& text);
    // Wide text (code points) up to its NUL: UTF-16 splits a code point past
    // U+FFFF into a surrogate pair, UTF-8 writes it as one sequence, ANSI
    // converts the text to the code page with the default character.
    void textfile_write_wide(const wchar_t* text);
    // CR LF in the file's encoding.
    void textfile_write_line_end();

    // The byte that the conversion to ANSI puts for a character the code page
    // lacks; 0 (the default) leaves the choice to the conversion (U+FFFD).
    void set_default_char(char c) noexcept { default_char = c; }
    // Set once a conversion to ANSI had to use the default character; never cleared.
    [[nodiscard]] bool default_used() const noexcept { return default_char_used; }

private:
    void put_code_point(char32_t code_point);
    void put_bytes(const std::string& bytes);
    // Closes the file without a flush.
    void close_file() noexcept;

    std::FILE* file = nullptr;     // nullptr when closed or never opened
    std::uint8_t buffer[buffer_size];
    int buffer_position = -1;      // index of the byte last put; -1 when empty
    char default_char = 0;
    bool default_char_used = false;
    unsigned code_page = 0;        // 0: the system code page (UTF-8)
};

// The reader's next line as narrow text (UTF-8), without its line end: an
// ANSI file's bytes unchanged, any other file's line converted from its
// encoding. False at the end of the file. Throws as the reader does.
[[nodiscard]] bool textfile_read_line(CTextFileRead& reader, std::string& line);

// Text in a code page to wide text: 0 (the system code page) and 65001 are
// UTF-8 here, invalid sequences giving U+FFFD; any other code page is unknown
// and gives an empty result.
std::wstring to_wide_cp(unsigned code_page, const std::string& text);
// Wide text to text in a code page (0 and 65001: UTF-8); a character the code
// page lacks (a lone surrogate, a value past U+10FFFF) becomes default_char,
// or U+FFFD when it is 0, and sets *default_used. Any other code page gives an
// empty result.
std::string to_narrow_cp(unsigned code_page, const std::wstring& text, char default_char, bool* default_used);

}  // namespace zvbttool
