/*
 * Checks the readers that turn files on disk into images, patches and containers, along with the
 * small helpers for lines, address runs, stored names and paths. Text files are made in two ways,
 * by the library's own dump and by hand, so that the reader is not measured only against its
 * matching writer. Content goes into a scratch folder, is loaded by path and compared with what it
 * was made from. Several refusal tests preset the output with a marker value, because a failed
 * load must leave the caller's object as it was. Trace capture shows which reason was reported.
 */
#include <gtest/gtest.h>

#include "support/file_fixtures.h"
#include "support/not_regular_files.h"
#include "support/scratch_dir.h"
#include "support/trace_capture.h"
#include "zvbttool/formats/e2p_readers.h"
#include "zvbttool/formats/e2p_text.h"

namespace test_e2p_readers {

using namespace zvbttool;

// Cells step by 7 and keep the low byte, so they stay in the range of real values and neighbouring
// rows differ: row 0 starts with 00, row 1 with 16 * 7 = 112, written 70.
e2p_image image_of(std::vector<std::string> lines, std::size_t cell_count)
{
    e2p_image image;
    image.lines = std::move(lines);
    for (std::size_t i = 0; i < cell_count; ++i)
        image.cells.push_back(static_cast<std::uint16_t>((i * 7) & 0xFF));
    return image;
}

// A text file by hand in the documented form: header lines without a closing
// ";", the check line, rows of 16 cells with single blanks.
std::string hand_made_text(const std::vector<std::string>& headers, const std::vector<std::uint16_t>& cells,
                           std::optional<std::uint32_t> check = std::nullopt)
{
    std::string text;
    for (const auto& h : headers)
        text += ";" + h + "; comment after the second semicolon\r\n";
    // The check value is worked out from the same headers and cells unless the caller passes one,
    // which is how a test gets a file that is wrong in this line alone.
    text += format_string(";CheckSum : %04X;\r\n", check ? *check : e2pfile::e2p_check_value(headers, cells));
    text += ";note without a second semicolon\r\n";
    for (std::size_t k = 0; k < cells.size(); k += 16) {
        text += format_string("%04X", static_cast<unsigned>(k));
        // The inner bound stops a short last row at the final cell. Cells of 256 and more have no
        // two-digit form and are written as "**".
        for (std::size_t i = k; i < std::min(cells.size(), k + 16); ++i)
            text += cells[i] < 256 ? format_string(" %02x", cells[i]) : std::string(" **");
        text += "\r\n";
    }
    return text;
}

class text_file : public ::testing::Test {
protected:
    bool load(const std::string& content, e2p_image& out)
    {
        return e2pfile::load_txt(zv_test::wide_path(scratch.write("image_0A1B.txt", content)), out);
    }
    // Uses EXPECT for the dump because ASSERT cannot be used in a function that returns a value.
    // If the dump fails, the load that follows still decides the result.
    bool load_dump(const e2p_image& image, e2p_image& out)
    {
        const auto path = scratch.file("dump.txt");
        EXPECT_TRUE(e2pfile::dump_e2p_text(image, zv_test::wide_path(path)));
        return e2pfile::load_txt(zv_test::wide_path(path), out);
    }
    zv_test::scratch_dir scratch;
};

TEST_F(text_file, dump_of_the_library_reads_back_whole)
{
    // The sizes cover a single cell, a partial second row (20 = 16 + 4) and images made of full
    // rows.
    for (std::size_t count : {std::size_t{1}, std::size_t{20}, std::size_t{512}, std::size_t{0x800}}) {
        SCOPED_TRACE(count);
        e2p_image image = image_of({"Project Name      : demo", "ROM Version : 0200", "caf\xC3\xA9"}, count);
        // An unset cell is dumped as "**" and has to come back as no_data, not as zero or as a gap
        // that shifts the cells after it.
        image.cells[0] = e2p_image::no_data;
        e2p_image out;
        ASSERT_TRUE(load_dump(image, out));
        EXPECT_EQ(out.name, "dump.txt");
        EXPECT_EQ(out.lines, image.lines);
        EXPECT_EQ(out.cells, image.cells);
    }
}

TEST_F(text_file, hand_made_file_reads)
{
    std::vector<std::uint16_t> cells(0x200);
    for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i] = static_cast<std::uint16_t>(i & 0xFF);
    cells[0x1F0] = e2p_image::no_data;
    // Cell 0x1FF is the last of 0x200. If trailing unset cells were cut off, the size below would
    // come out as 511.
    cells[0x1FF] = e2p_image::no_data;  // "**" at the end still counts for the length
    e2p_image out;
    zv_test::trace_capture trace;
    ASSERT_TRUE(load(hand_made_text({"Project Name : demo"}, cells), out));
    EXPECT_EQ(out.name, "image_0A1B.txt");
    EXPECT_EQ(out.lines, std::vector<std::string>{"Project Name : demo"});
    EXPECT_EQ(out.cells.size(), 512u);
    EXPECT_EQ(out.cells, cells);
    // The length mismatch is only a warning: the load succeeds and the result keeps the 512 cells
    // of the file.
    EXPECT_TRUE(trace.contains("WARNING databuf size is not same mend, 1024:512"));
}

TEST_F(text_file, refusals)
{
    const std::vector<std::uint16_t> cells{1, 2, 3, 4};
    const std::string good = hand_made_text({"Project : demo"}, cells);
    struct refused_case {
        const char* what;
        std::string content;
    };
    std::string changed_value = good;
    // Searching for the address together with the first value pins the change to the first row.
    // Old and new text are both 7 characters long, so only the value differs and the old check
    // value no longer fits.
    changed_value.replace(changed_value.find("0000 01"), 7, "0000 09");
    std::string changed_header = good;
    // Header texts are part of the check value and their case counts, so "DEMO" must be refused
    // although the line is still well formed.
    changed_header.replace(changed_header.find("demo"), 4, "DEMO");
    std::string no_check = good;
    // Erases from the semicolon up to and including the line end. The 2 stands for the carriage
    // return and line feed, so no blank line is left behind.
    no_check.erase(no_check.find(";CheckSum"), no_check.find("\r\n", no_check.find(";CheckSum")) + 2 - no_check.find(";CheckSum"));
    // The value is a sum of 32 digest bytes, at most 32 * 255 = 8160. Adding one therefore still
    // fits the four hex digits and is sure to be wrong.
    const std::uint32_t right = e2pfile::e2p_check_value({"Project : demo"}, cells);
    const refused_case cases[] = {
        {"no check line", no_check},
        {"a changed value", changed_value},
        {"a changed header text", changed_header},
        {"a wrong check value", hand_made_text({"Project : demo"}, cells, (right + 1) & 0xFFFF)},
        {"a check line without colon", ";CheckSum = 0001;\r\n0000 01 02\r\n"},
        {"a bad cell token", hand_made_text({"p"}, cells) + "0010 01 zz\r\n"},
        {"an address past 0xFFFF", hand_made_text({"p"}, cells) + "10000 01 02\r\n"},
        {"a line of 8192 characters", good + std::string(8192, ' ') + "\r\n"},
        {"nothing to check", ";CheckSum : 0000;\r\n"},
        {"an empty file", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        e2p_image out;
        // The marker shows that a refused load does not write to its output, not even the name.
        out.name = "untouched";
        EXPECT_FALSE(load(c.content, out));
        EXPECT_EQ(out.name, "untouched");
    }
    e2p_image out;
    // The unchanged text must load, which ties the refusals above to what each case altered. A
    // line of blanks adds no cells, so the second load tests the length limit alone.
    EXPECT_TRUE(load(good, out));
    EXPECT_TRUE(load(good + std::string(8191, ' ') + "\r\n", out));  // the longest line taken
}

TEST_F(text_file, header_only_file_has_no_cells)
{
    e2p_image out;
    // One header line is enough for a file without cells to be accepted. The refused "nothing to
    // check" case differs in having neither headers nor cells.
    ASSERT_TRUE(load(hand_made_text({"Project : demo", "x"}, {}), out));
    EXPECT_TRUE(out.cells.empty());
    EXPECT_EQ(out.lines, (std::vector<std::string>{"Project : demo", "x"}));
}

TEST(file_lines, line_ends_nul_and_limits)
{
    // Starts as true so that the check below proves the call clears the flag for good input.
    bool too_long = true;
    // Empty lines are dropped, a carriage return counts as part of the line end only right before
    // a line feed, so "c\rd" stays one line, and the last line needs no line end.
    EXPECT_EQ(e2pfile::split_file_lines("a\r\nb\n\r\n\nc\rd\r\ne", &too_long),
              (std::vector<std::string>{"a", "b", "c\rd", "e"}));
    EXPECT_FALSE(too_long);
    // The length 9 takes in the literal's closing NUL. Each line is cut at its first NUL: "x\0y"
    // gives "x", "\0z" becomes empty and is dropped, and "w\0" gives "w".
    EXPECT_EQ(e2pfile::split_file_lines(std::string_view("x\0y\n\0z\nw", 9)), (std::vector<std::string>{"x", "w"}));
    // One line over the limit empties the whole result, including the good lines around it. The
    // flag is what tells this apart from an empty file.
    EXPECT_TRUE(e2pfile::split_file_lines("a\n" + std::string(8192, 'q') + "\nb", &too_long).empty());
    EXPECT_TRUE(too_long);
    // The limit counts the text without its line end, so 8191 characters followed by a carriage
    // return and line feed still pass.
    EXPECT_EQ(e2pfile::split_file_lines(std::string(8191, 'q') + "\r\n").size(), 1u);

    zv_test::scratch_dir scratch;
    EXPECT_TRUE(e2pfile::get_file_lines(zv_test::wide_path(scratch.file("missing.txt"))).empty());
    zv_test::trace_capture trace;
    EXPECT_TRUE(e2pfile::get_file_lines(zv_test::wide_path(scratch.write("long.txt", std::string(9000, 'a')))).empty());
    EXPECT_TRUE(trace.contains_text("longer than 8191"));
}

TEST(file_readers, patch_with_windows_and_unix_line_ends)
{
    zv_test::scratch_dir scratch;
    const ipf_patch patch = zv_test::sample_patch();
    const std::string crlf = zv_test::ipf_text(patch);
    std::string lf = crlf;
    // Removes one carriage return per round until none is found, leaving plain line feeds.
    for (std::size_t at; (at = lf.find('\r')) != std::string::npos;)
        lf.erase(at, 1);
    for (const auto& [name, content] : {std::pair{"crlf.ipf", crlf}, std::pair{"lf.ipf", lf}}) {
        SCOPED_TRACE(name);
        ipf_patch out;
        std::vector<std::string> lines;
        ASSERT_TRUE(e2pfile::load_ipf(zv_test::wide_path(scratch.write(name, content)), out, &lines));
        EXPECT_EQ(out.name, name);
        EXPECT_EQ(out.entries.size(), patch.entries.size());
        // The line list comes back without empty lines, and it is the same for both kinds of line
        // end.
        EXPECT_EQ(lines, zv_test::without_empty(zv_test::ipf_lines(patch)));
    }
    ipf_patch untouched;
    untouched.name = "kept";
    EXPECT_FALSE(e2pfile::load_ipf(zv_test::wide_path(scratch.write("bad.ipf", "DEVICE 1\r\n")), untouched));
    EXPECT_FALSE(e2pfile::load_ipf(zv_test::wide_path(scratch.file("missing.ipf")), untouched));
    EXPECT_EQ(untouched.name, "kept");
}

TEST(file_readers, container_from_disk)
{
    zv_test::scratch_dir scratch;
    const bin_image image = zv_test::sample_image(512);
    const byte_vector file = zv_test::container_bytes(image, 4);
    bin_image out;
    ASSERT_TRUE(e2pfile::load_bin(zv_test::wide_path(scratch.write("a.bin", zv_test::to_text(file))), out));
    EXPECT_EQ(out.header.data, image.header.data);
    EXPECT_FALSE(e2pfile::load_bin(zv_test::wide_path(scratch.file("missing.bin")), out));
    byte_vector broken = file;
    // Offset 300 is data byte 44, behind the 256-byte header. One flipped bit there leaves the
    // layout valid, so the refusal comes from the seal.
    broken[300] ^= 1;
    EXPECT_FALSE(e2pfile::load_bin(zv_test::wide_path(scratch.write("b.bin", zv_test::to_text(broken))), out));
}

// A data, hex or container file where no regular file stands is read not at
// all: read_whole_file answers the error and why, its content untouched; the
// readers above it refuse, their trace naming the file and what stands there.
TEST(file_readers, what_is_no_regular_file_is_refused_naming_it)
{
    zv_test::scratch_dir scratch;
    const std::filesystem::path at = scratch.file("data.bin");
    const std::wstring path = zv_test::wide_path(at);
    for (const auto& made : zv_test::not_regular_files) {
        SCOPED_TRACE(made.kind);
        made.make(at);
        std::string text = "kept";
        std::string why;
        EXPECT_EQ(e2pfile::read_whole_file(path, text, &why), made.error);
        EXPECT_EQ(why, made.named);
        EXPECT_EQ(text, "kept");
        // The overload that fills bytes must follow the same rule as the one for text: return the
        // error and leave the existing content alone.
        byte_vector bytes{1, 2};
        EXPECT_EQ(e2pfile::read_whole_file(path, bytes), made.error);
        EXPECT_EQ(bytes, (byte_vector{1, 2}));

        zv_test::trace_capture trace;
        const std::string traced = "read " + at.string() + ": " + made.named;
        EXPECT_TRUE(e2pfile::get_file_lines(path).empty());
        EXPECT_TRUE(trace.contains_text(traced));
        // Cleared so that the line from get_file_lines cannot satisfy the check meant for
        // load_bin.
        trace.clear();
        bin_image image;
        EXPECT_FALSE(e2pfile::load_bin(path, image));
        EXPECT_TRUE(trace.contains_text(traced));
    }
}

TEST(cells_and_runs, diff_map_and_cells_from_bytes)
{
    const e2pfile::address_runs runs = e2pfile::image_diff_map({0xFF00, 1, 2, 0xFF00, 3});
    // Cells above 0xFF are unset and split the image into runs keyed by start address. Here cells
    // 1 and 2 form one run and cell 4 another; 0xFF itself is still a value, as the third check
    // shows.
    EXPECT_EQ(runs, (e2pfile::address_runs{{1, {1, 2}}, {4, {3}}}));
    EXPECT_TRUE(e2pfile::image_diff_map({}).empty());
    EXPECT_EQ(e2pfile::image_diff_map({0x100, 0xFF, 0}), (e2pfile::address_runs{{1, {0xFF, 0}}}));
    EXPECT_EQ(e2pfile::cells_from_bytes({0, 0x7F, 0xFF}), (std::vector<std::uint16_t>{0, 0x7F, 0xFF}));
}

TEST(stored_names_and_paths, forms)
{
    // The index is padded to two digits. The prefix is matched without regard to case, but only at
    // the very start of the name.
    EXPECT_EQ(e2pfile::make_stored_name("a.txt", 2), "bin://a.txt:02");
    EXPECT_EQ(e2pfile::make_stored_name("p.ipf", 12), "bin://p.ipf:12");
    EXPECT_TRUE(e2pfile::is_stored_name("bin://a.txt:02"));
    EXPECT_TRUE(e2pfile::is_stored_name("BIN://a.txt:02"));
    EXPECT_FALSE(e2pfile::is_stored_name("bin:/a.txt"));
    EXPECT_FALSE(e2pfile::is_stored_name("/data/bin://x"));

    EXPECT_EQ(e2pfile::path_folder("a\\b.c"), "a");
    EXPECT_EQ(e2pfile::path_folder("a/b.c"), "a");
    EXPECT_EQ(e2pfile::path_folder("x/y\\z"), "x/y");
    // With no separator the whole input comes back, not an empty string. The extension behaves the
    // same way when there is no dot, so a caller cannot use emptiness to detect either case.
    EXPECT_EQ(e2pfile::path_folder("b.c"), "b.c");
    EXPECT_EQ(e2pfile::path_leaf_w(L"a\\b.c"), L"b.c");
    EXPECT_EQ(e2pfile::path_leaf_w(L"a/b.c"), L"b.c");
    EXPECT_EQ(e2pfile::path_leaf_w(L"b.c"), L"b.c");
    EXPECT_EQ(e2pfile::path_extension("a\\b.c"), "c");
    EXPECT_EQ(e2pfile::path_extension("a/b.tar.gz"), "gz");
    EXPECT_EQ(e2pfile::path_extension("a/b"), "a/b");
}

}  // namespace
