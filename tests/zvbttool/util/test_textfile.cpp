/*
 * Checks how CTextFileRead turns the bytes of a file into lines: the mark at the start selects the
 * encoding, and CR, LF or CR LF ends a line. Most cases write raw bytes to a scratch file and read
 * them back to the end. A path that cannot be read leaves the reader at its end with a reason in
 * failure, while reading after close throws. The last test covers the code page conversion
 * to_wide_cp.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/not_regular_files.h"
#include "support/scratch_dir.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/textfile.h"

namespace test_textfile {

using zvbttool::CTextFileBase;
using zvbttool::CTextFileRead;

std::wstring wide_path(const std::filesystem::path& path) { return zvbttool::to_wide(path.string()); }

// Every line the reader gives, checking that the call after the last one answers false.
std::vector<std::wstring> read_all(CTextFileRead& reader)
{
    std::vector<std::wstring> lines;
    std::wstring line;
    // eof turns true once the last line has been given, not when the bytes run out: after "abc" of
    // "abc\r\n" one empty line is still to come.
    while (!reader.eof()) {
        if (!reader.read_line(line))
            break;
        lines.push_back(line);
        // Stops a reader that never reaches its end; the check below then fails instead of the
        // test hanging.
        if (lines.size() > 10000)
            break;
    }
    // A read that answers false must leave the caller's string as it was.
    line = L"untouched";
    EXPECT_FALSE(reader.read_line(line));
    EXPECT_EQ(line, L"untouched");
    return lines;
}

// bytes is the whole file, mark included. It is a std::string because UTF-16 text contains zero
// bytes, which would end a C string.
struct file_case {
    const char* name;
    std::string bytes;
    CTextFileBase::encoding_type encoding;
    std::vector<std::wstring> lines;
};

// Low byte first: U+20AC becomes AC 20. Units are copied one by one without checking pairs, so the
// cases can also write a lone surrogate.
std::string utf16le(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

// High byte first: U+20AC becomes 20 AC.
std::string utf16be(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) {
        out += static_cast<char>(c >> 8);
        out += static_cast<char>(c & 0xFF);
    }
    return out;
}

// As std::string objects the marks can be joined to the case bytes with +.
const std::string bom_le = "\xFF\xFE";
const std::string bom_be = "\xFE\xFF";
const std::string bom_utf8 = "\xEF\xBB\xBF";

TEST(CTextFileRead, encodings_and_line_ends)
{
    // 3000 bytes reach into a third block of 1024, so the line has to be put together from several
    // reads.
    const std::wstring long_line(3000, L'q');
    std::string split_crlf(1023, 'x');   // CR is the last byte of the first block, LF the first of the next
    split_crlf += "\r\nnext";

    // Text after the last line end is one more line, even when empty, so "abc\r\n" gives two. LF
    // CR is two line ends: "d\n\re" gives "d", an empty line and "e". Lone surrogates are kept as
    // they are, and an odd last byte of UTF-16 is dropped. With a UTF-8 mark, each byte that
    // cannot be decoded gives one U+FFFD. Literals such as "a\x80" "b" are split because the hex
    // escape would otherwise take in the "b".
    const file_case cases[] = {
        {"empty file", "", CTextFileBase::encoding_type_ansi, {L""}},
        {"one byte", "x", CTextFileBase::encoding_type_ansi, {L"x"}},
        {"utf16le crlf", bom_le + utf16le(u"AB\r\n"), CTextFileBase::encoding_type_utf16_le, {L"AB", L""}},
        {"utf16be", bom_be + utf16be(u"AB\r\nC"), CTextFileBase::encoding_type_utf16_be, {L"AB", L"C"}},
        {"utf16le surrogate pair", bom_le + utf16le(u"\U0001F600z"), CTextFileBase::encoding_type_utf16_le,
         {L"\U0001F600z"}},
        {"utf16le lone high surrogate", bom_le + utf16le(u"a\xD800" u"b"), CTextFileBase::encoding_type_utf16_le,
         {std::wstring{L'a', wchar_t(0xD800), L'b'}}},
        {"utf16le lone high surrogate at the end", bom_le + utf16le(u"a\xD800"), CTextFileBase::encoding_type_utf16_le,
         {std::wstring{L'a', wchar_t(0xD800)}}},
        {"utf16le lone high surrogate before a line end", bom_le + utf16le(u"a\xD800\r\nb"),
         CTextFileBase::encoding_type_utf16_le, {std::wstring{L'a', wchar_t(0xD800)}, L"b"}},
        {"utf16le odd byte at the end", bom_le + utf16le(u"A") + "B", CTextFileBase::encoding_type_utf16_le, {L"A"}},
        {"mark only", bom_le, CTextFileBase::encoding_type_utf16_le, {L""}},
        {"ansi lf and no final terminator", "abc\ndef", CTextFileBase::encoding_type_ansi, {L"abc", L"def"}},
        {"ansi every line end", "a\r\nb\rc\nd\n\re", CTextFileBase::encoding_type_ansi,
         {L"a", L"b", L"c", L"d", L"", L"e"}},
        {"two CRs give an empty line", "a\r\r b", CTextFileBase::encoding_type_ansi, {L"a", L"", L" b"}},
        {"trailing crlf gives a last empty line", "abc\r\n", CTextFileBase::encoding_type_ansi, {L"abc", L""}},
        {"empty lines", "\r\n\r\n", CTextFileBase::encoding_type_ansi, {L"", L"", L""}},
        {"ansi is utf8 here", "caf\xC3\xA9", CTextFileBase::encoding_type_ansi, {L"caf\u00E9"}},
        {"utf8 mark three-byte character", bom_utf8 + "\xE2\x82\xAC", CTextFileBase::encoding_type_utf8,
         {L"\u20AC"}},
        {"utf8 two-byte character", bom_utf8 + "\xC3\xA9\nx", CTextFileBase::encoding_type_utf8, {L"\u00E9", L"x"}},
        {"utf8 four-byte sequence reads as one U+FFFD a byte", bom_utf8 + "x\xF0\x9F\x98\x80y",
         CTextFileBase::encoding_type_utf8, {L"x\uFFFD\uFFFD\uFFFD\uFFFDy"}},
        {"utf8 stray continuation byte", bom_utf8 + "a\x80" "b", CTextFileBase::encoding_type_utf8,
         {L"a\uFFFDb"}},
        {"incomplete utf8 mark is ansi", "\xEF\xBB" "A", CTextFileBase::encoding_type_ansi,
         {zvbttool::to_wide("\xEF\xBB" "A")}},
        {"long line across blocks", std::string(3000, 'q') + "\r\nz", CTextFileBase::encoding_type_ansi,
         {long_line, L"z"}},
        {"crlf split across blocks", split_crlf, CTextFileBase::encoding_type_ansi,
         {std::wstring(1023, L'x'), L"next"}},
        {"file of exactly one block", std::string(1024, 'k'), CTextFileBase::encoding_type_ansi,
         {std::wstring(1024, L'k')}},
        {"utf16 long line across blocks", bom_le + utf16le(std::u16string(1500, u'\u00E9') + u"\n."),
         CTextFileBase::encoding_type_utf16_le, {std::wstring(1500, L'\u00E9'), L"."}},
    };

    zv_test::scratch_dir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTextFileRead reader(wide_path(dir.write("f.txt", c.bytes)));
        ASSERT_TRUE(reader.is_open());
        // The encoding is known as soon as the file is open, before a line is read.
        EXPECT_EQ(reader.encoding(), c.encoding);
        EXPECT_EQ(read_all(reader), c.lines);
    }
}

TEST(CTextFileRead, narrow_lines_are_raw_bytes)
{
    zv_test::scratch_dir dir;
    // 0xFF is not valid in UTF-8, so any decoding on the way would change the second line. With no
    // line end after it, the third read finds nothing.
    CTextFileRead reader(wide_path(dir.write("f.txt", "caf\xC3\xA9\r\n\xFF\x01z")));
    std::string line;
    ASSERT_TRUE(reader.read_line(line));
    EXPECT_EQ(line, "caf\xC3\xA9");
    ASSERT_TRUE(reader.read_line(line));
    EXPECT_EQ(line, "\xFF\x01z");
    EXPECT_FALSE(reader.read_line(line));
}

// A file the reader cannot read (missing, or no regular file: never opened,
// so a pipe without a writer does not block it and a device is not read on)
// reads as ended, and the reader says why.
TEST(CTextFileRead, what_it_cannot_read_reads_as_ended_and_says_why)
{
    zv_test::scratch_dir dir;
    const auto at = dir.file("script.msf");
    // Each entry brings a way to make the file and the text and error number the reader should
    // report for it.
    for (const auto& made : zv_test::unreadable_files()) {
        SCOPED_TRACE(made.kind);
        made.make(at);
        CTextFileRead reader(wide_path(at));
        EXPECT_FALSE(reader.is_open());
        EXPECT_TRUE(reader.eof());
        EXPECT_EQ(reader.failure(), made.named);
        EXPECT_EQ(reader.failure_error(), made.error);
        std::wstring line = L"untouched";
        EXPECT_FALSE(reader.read_line(line));
        EXPECT_EQ(line, L"untouched");
        // With no file open, rewind must not make the reader look readable again.
        reader.rewind();
        EXPECT_TRUE(reader.eof());
    }
}

TEST(CTextFileRead, rewind_starts_again)
{
    zv_test::scratch_dir dir;
    CTextFileRead reader(wide_path(dir.write("f.txt", "one\r\ntwo\r\n")));
    // Reads to the end first, so rewind has to clear the ended state as well as the position.
    EXPECT_EQ(read_all(reader), (std::vector<std::wstring>{L"one", L"two", L""}));
    reader.rewind();
    EXPECT_FALSE(reader.eof());
    std::wstring line;
    ASSERT_TRUE(reader.read_line(line));
    EXPECT_EQ(line, L"one");
    reader.close();
    EXPECT_FALSE(reader.is_open());
}

// A read that fails gives no line at all: the reader is closed, at its
// end, and says why.
TEST(CTextFileRead, a_failed_read_gives_no_line_and_says_why)
{
    // Reading the start of the process's own address space fails with EIO.
    CTextFileRead reader(L"/proc/self/mem");
    // The path counts as a regular file and can be opened, so it is the read that fails. This
    // shows right after construction, before any read_line.
    EXPECT_FALSE(reader.is_open());
    EXPECT_TRUE(reader.eof());
    EXPECT_EQ(reader.failure(), "Input/output error");
}

// A pipe is no file: bytes waiting in it, its writer holding it open, are
// not lines of a file, and the reader neither takes them nor waits for the
// rest.
TEST(CTextFileRead, a_pipe_with_bytes_waiting_gives_no_line)
{
    zv_test::scratch_dir dir;
    const auto fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // On Linux, opening a pipe with O_RDWR does not wait for another end; O_WRONLY would block
    // here, as nobody reads yet.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    // 3 bytes of mark and 8 of text, few enough to stay in the pipe without blocking the write.
    ASSERT_EQ(::write(writer, "\xEF\xBB\xBF" "abc\ndef\n", 11), 11);

    std::vector<std::wstring> lines;
    CTextFileRead reader(wide_path(fifo));
    std::wstring line;
    while (reader.read_line(line))
        lines.push_back(line);
    ::close(writer);
    EXPECT_TRUE(lines.empty());
    // The reason names the kind of file, which shows that it was turned down for being a pipe and
    // not for being empty.
    EXPECT_EQ(reader.failure(), "a named pipe, not a regular file");
}

// Reading a reader whose file was closed fails like any other read; it does
// not make up an empty line.
TEST(CTextFileRead, reading_after_close_throws)
{
    zv_test::scratch_dir dir;
    CTextFileRead reader(wide_path(dir.write("f.txt", "abc\r\n")));
    reader.close();
    std::wstring line = L"untouched";
    // Caught by hand because the error code is checked too, and so that a wrongly returned line
    // appears in the message.
    try {
        (void)reader.read_line(line);  // the read throws; its answer never comes
        FAIL() << "no exception, line \"" << zvbttool::to_multibyte(line) << "\"";
    } catch (const zvbttool::CTextFileException& e) {
        // EBADF is the system's error for a descriptor that is not open.
        EXPECT_EQ(e.error_code, static_cast<std::uint32_t>(EBADF));
    }
    // The exception leaves the caller's string untouched, like a read that answers false.
    EXPECT_EQ(line, L"untouched");
}

TEST(to_wide_cp, system_and_utf8_code_pages_decode_others_give_nothing)
{
    // Code page 0 stands for the system's own, which is read as UTF-8 here, just like 65001.
    EXPECT_EQ(zvbttool::to_wide_cp(0, "\xC3\xA9"), L"\u00E9");
    EXPECT_EQ(zvbttool::to_wide_cp(65001, "\xC3\xA9"), L"\u00E9");
    // Even plain ASCII gives nothing under another code page; there is no fallback to UTF-8.
    EXPECT_EQ(zvbttool::to_wide_cp(1252, "abc"), L"");
}

}  // namespace
