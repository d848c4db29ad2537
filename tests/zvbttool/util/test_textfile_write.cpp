/*
 * Drives the text file writer against real files in a scratch directory, compares the bytes left
 * on disk, and reads files back through the line reader. Writers are closed explicitly, flushed or
 * left to an inner scope before a file is checked, because bytes stay in the writer's buffer until
 * then. The failure tests cap the file size so that a real write fails, and tell an error thrown
 * to the caller from one that the destructor only traces.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/file_size_limit.h"
#include "support/scratch_dir.h"
#include "support/trace_capture.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/textfile.h"

namespace test_textfile_write {

using zvbttool::CTextFileBase;
using zvbttool::CTextFileRead;
using zvbttool::CTextFileWrite;

std::wstring wide_path(const std::filesystem::path& path) { return zvbttool::to_wide(path.string()); }

// Taking unsigned values lets a table list bytes above 0x7F without casts, and push_back keeps
// zero bytes, which the UTF-16 rows need and a C string would cut off.
std::string bytes_of(std::initializer_list<unsigned> values)
{
    std::string out;
    for (unsigned v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

// What a fresh writer of each encoding leaves for U+20AC, U+00E9 and U+1F600
// written as wide text, and for the same text written as narrow text.
TEST(CTextFileWrite, marks_and_characters_in_each_encoding)
{
    struct encoding_case {
        const char* name;
        CTextFileBase::encoding_type encoding;
        std::string mark;
        std::string euro_e_acute_grin;
    };
    // U+1F600 lies above 0xFFFF, so UTF-16 needs a surrogate pair: 0x1F600 - 0x10000 = 0xF600,
    // giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00. The ansi row expects the UTF-8
    // bytes and differs from utf8 only in having no mark.
    const encoding_case cases[] = {
        {"ansi", CTextFileBase::encoding_type_ansi, "",
         bytes_of({0xE2, 0x82, 0xAC, 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80})},
        {"utf8", CTextFileBase::encoding_type_utf8, bytes_of({0xEF, 0xBB, 0xBF}),
         bytes_of({0xE2, 0x82, 0xAC, 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80})},
        {"utf16 be", CTextFileBase::encoding_type_utf16_be, bytes_of({0xFE, 0xFF}),
         bytes_of({0x20, 0xAC, 0x00, 0xE9, 0xD8, 0x3D, 0xDE, 0x00})},
        {"utf16 le", CTextFileBase::encoding_type_utf16_le, bytes_of({0xFF, 0xFE}),
         bytes_of({0xAC, 0x20, 0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE})},
    };
    zv_test::scratch_dir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir.file("w.txt");
        {
            CTextFileWrite writer(wide_path(file), c.encoding);
            ASSERT_TRUE(writer.is_open());
            EXPECT_EQ(writer.encoding(), c.encoding);
        }
        EXPECT_EQ(zv_test::scratch_dir::read(file), c.mark);
        {
            // This writer opens the file that already holds the mark; the expected contents have a
            // single mark, so opening must truncate and not append.
            CTextFileWrite writer(wide_path(file), c.encoding);
            writer.textfile_write_wide(L"\u20AC\u00E9\U0001F600");
            writer.textfile_write_line_end();
            // The three-byte string has a zero in the middle, and the expected text ends at x:
            // narrow writing stops at the first zero even when the string's size says more.
            writer.textfile_write_string("\u20AC\u00E9\U0001F600").textfile_write_string(std::string("x\0y", 3));
            writer.close();
            EXPECT_FALSE(writer.is_open());
            EXPECT_FALSE(writer.default_used());
        }
        const bool wide = c.encoding == CTextFileBase::encoding_type_utf16_be ||
                          c.encoding == CTextFileBase::encoding_type_utf16_le;
        const std::string line_end = !wide ? "\r\n"
                                     : c.encoding == CTextFileBase::encoding_type_utf16_be ? bytes_of({0, 13, 0, 10})
                                                                                           : bytes_of({13, 0, 10, 0});
        const std::string x = !wide ? "x"
                              : c.encoding == CTextFileBase::encoding_type_utf16_be ? bytes_of({0, 'x'})
                                                                                    : bytes_of({'x', 0});
        EXPECT_EQ(zv_test::scratch_dir::read(file), c.mark + c.euro_e_acute_grin + line_end + c.euro_e_acute_grin + x);
    }
}

TEST(CTextFileWrite, ansi_conversion_uses_the_default_character_and_says_so)
{
    zv_test::scratch_dir dir;
    const auto file = dir.file("w.txt");
    const wchar_t lone_surrogate[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
    {
        CTextFileWrite writer(wide_path(file), CTextFileBase::encoding_type_ansi);
        writer.textfile_write_wide(L"\u00E9");
        EXPECT_FALSE(writer.default_used());
        writer.set_default_char('?');
        writer.textfile_write_wide(lone_surrogate);
        EXPECT_TRUE(writer.default_used());
        // Zero means no chosen character: the next substitution yields EF BF BD, the UTF-8 form of
        // U+FFFD, where '?' was used before.
        writer.set_default_char(0);
        writer.textfile_write_wide(lone_surrogate);
        writer.textfile_write_wide(L"c");
        EXPECT_TRUE(writer.default_used());   // never cleared
    }
    // The literals are split because a hex escape takes every hex digit that follows: \xA9a would
    // be read as one escape.
    EXPECT_EQ(zv_test::scratch_dir::read(file), "\xC3\xA9" "a?b" "a\xEF\xBF\xBD" "bc");
}

// The buffer goes out as one write of 1024 bytes when the 1025th byte is put,
// not before; the last bytes wait for the flush.
TEST(CTextFileWrite, full_buffer_goes_out_when_the_next_byte_is_put)
{
    zv_test::scratch_dir dir;
    const auto file = dir.file("w.txt");
    // ANSI writes no mark, so the number of bytes put equals the number buffered and 1024 puts
    // fill the buffer exactly.
    CTextFileWrite writer(wide_path(file), CTextFileBase::encoding_type_ansi);
    for (int i = 0; i < 1024; ++i)
        writer.textfile_put_byte(static_cast<std::uint8_t>('a' + i % 26));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    writer.textfile_put_byte('!');
    EXPECT_EQ(std::filesystem::file_size(file), 1024u);
    writer.textfile_flush();
    EXPECT_EQ(std::filesystem::file_size(file), 1025u);
    writer.textfile_flush();   // nothing buffered: nothing written
    EXPECT_EQ(std::filesystem::file_size(file), 1025u);
    EXPECT_EQ(zv_test::scratch_dir::read(file).back(), '!');
}

// A write that fails throws naming the write and its errno, leaves the writer
// closed, and a later flush fails the same way; the destructor stays quiet.
TEST(CTextFileWrite, failed_write_throws_and_closes)
{
    zv_test::scratch_dir dir;
    const auto file = dir.file("w.txt");
    // The limit is declared before the writer and so outlives it: the writer's destructor still
    // runs under the limit.
    zv_test::file_size_limit limit(100);
    CTextFileWrite writer(wide_path(file), CTextFileBase::encoding_type_ansi);
    ASSERT_TRUE(writer.is_open());
    // These puts only fill the buffer; the first write to the file is the one that the 1025th byte
    // forces inside the try block.
    for (int i = 0; i < 1024; ++i)
        writer.textfile_put_byte('z');
    try {
        writer.textfile_put_byte('z');
        FAIL() << "no exception";
    } catch (const zvbttool::CTextFileException& e) {
        EXPECT_EQ(e.error_code, static_cast<std::uint32_t>(EFBIG));
        EXPECT_EQ(e.operation, zvbttool::text_file_operation::write);
        EXPECT_EQ(std::string(e.what()).rfind("text file write failed: error 27", 0), 0u) << e.what();
    }
    EXPECT_FALSE(writer.is_open());
    try {
        writer.textfile_flush();
        FAIL() << "no exception";
    } catch (const zvbttool::CTextFileException& e) {
        // The failed write closed the file, so the flush reports a bad descriptor and not the size
        // limit again.
        EXPECT_EQ(e.error_code, static_cast<std::uint32_t>(EBADF));
    }
}

TEST(CTextFileWrite, failed_final_write_in_the_destructor_is_traced_not_thrown)
{
    zv_test::scratch_dir dir;
    zv_test::trace_capture trace;
    {
        zv_test::file_size_limit limit(3);
        CTextFileWrite writer(wide_path(dir.file("w.txt")), CTextFileBase::encoding_type_ansi);
        // These 21 bytes fit in the buffer, so nothing reaches the file until the destructor
        // flushes, and the limit declared before the writer is still in force then.
        writer.textfile_write_cstr("more than three bytes");
    }
    EXPECT_TRUE(trace.contains_text("text file write failed"));
}

TEST(CTextFileWrite, file_that_cannot_be_created_leaves_the_writer_closed)
{
    zv_test::scratch_dir dir;
    // Two ways to fail: the parent directory does not exist, and the path names a directory.
    for (const auto& path : {dir.file("missing/w.txt"), dir.path()}) {
        CTextFileWrite writer(wide_path(path), CTextFileBase::encoding_type_utf8);
        EXPECT_FALSE(writer.is_open());
        writer.close();   // nothing to flush, nothing thrown
    }
}

// The same lines come back as narrow text from a UTF-16 file, its UTF-8 twin
// and its ANSI twin; the end of the file answers false.
TEST(textfile_read_line, every_encoding_gives_the_ansi_lines)
{
    zv_test::scratch_dir dir;
    const std::vector<std::string> lines = {"BIN1,2100", "caf\xC3\xA9 \xE2\x82\xAC", "", "last"};
    for (const auto encoding : {CTextFileBase::encoding_type_ansi, CTextFileBase::encoding_type_utf16_le,
                                CTextFileBase::encoding_type_utf16_be, CTextFileBase::encoding_type_utf8}) {
        SCOPED_TRACE(encoding);
        const auto file = dir.file("r.txt");
        {
            CTextFileWrite writer(wide_path(file), encoding);
            // Line ends go only between lines, so the last line has none and the reader must still
            // return it; the empty third line must come back as an empty string and not as the
            // end.
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (i > 0)
                    writer.textfile_write_line_end();
                writer.textfile_write_string(lines[i]);
            }
        }
        CTextFileRead reader(wide_path(file));
        // The reader is given no encoding and must find it from the file. The ansi file holds
        // UTF-8 bytes too, but without a mark, and is reported as ansi.
        EXPECT_EQ(reader.encoding(), encoding);
        std::vector<std::string> read;
        std::string line;
        while (zvbttool::textfile_read_line(reader, line))
            read.push_back(line);
        EXPECT_EQ(read, lines);
        EXPECT_FALSE(zvbttool::textfile_read_line(reader, line));
    }
}

TEST(CTextFileException, names_the_operation)
{
    EXPECT_EQ(std::string(zvbttool::CTextFileException(5).what()), "text file read failed: error 5 (Input/output error)");
    EXPECT_EQ(std::string(zvbttool::CTextFileException(28, zvbttool::text_file_operation::write).what()),
              "text file write failed: error 28 (No space left on device)");
}

}  // namespace
