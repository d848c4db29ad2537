/*
 * Checks how an image is turned into text, how its check value is formed, how files are saved, and
 * how address runs become a flat list of cells. The layout tests compare exact strings, so one
 * blank more or less in the format shows up. The save tests go through ordinary files, a full
 * device, a pipe and a size limit, and expect a failed save to be reported and an existing file to
 * keep its content. Formatting works with plain line feeds; carriage returns are added on saving.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/file_fixtures.h"
#include "support/file_size_limit.h"
#include "support/pipe_failsafe.h"
#include "support/trace_capture.h"
#include "support/scratch_dir.h"
#include "zvbttool/formats/e2p_text.h"
#include "zvbttool/util/sha256.h"

namespace test_e2p_text {

using namespace zvbttool;

const std::string ruler = ";;;     0  1  2  3  4  5  6  7       8  9  A  B  C  D  E  F";

// Each cell holds the low byte of its own address, so a misplaced cell is easy to see in the
// expected rows.
e2p_image image_of(std::vector<std::string> lines, std::size_t cell_count)
{
    e2p_image image;
    image.lines = std::move(lines);
    for (std::size_t i = 0; i < cell_count; ++i)
        image.cells.push_back(static_cast<std::uint16_t>(i & 0xFF));
    return image;
}

TEST(e2p_text, layout_of_rows_gap_and_last_partial_row)
{
    const e2p_image image = image_of({"abc"}, 20);
    const std::string check = format_string("%04X", e2pfile::e2p_check_value(image.lines, image.cells));
    // Twenty cells make one full row and four cells more. A full row has a wider gap after the
    // eighth cell and ends in a semicolon and line feed; the partial row simply stops after its
    // last blank.
    const std::string expected = ";abc;\n"
                                 ";CheckSum          : " + check + ";\n"
                                 "\n" + ruler + "\n"
                                 "0000    00 01 02 03 04 05 06 07      08 09 0A 0B 0C 0D 0E 0F ;\n"
                                 "0010    10 11 12 13 ";
    EXPECT_EQ(e2pfile::format_e2p_text(image), expected);
}

TEST(e2p_text, unset_cells_and_full_last_row)
{
    e2p_image image = image_of({}, 32);
    image.cells[3] = e2p_image::no_data;
    // Every value above 0xFF prints as "**", not just the no_data constant: 0x100 is the lowest
    // such value and 0xFFFF the highest.
    image.cells[17] = 0x100;
    image.cells[31] = 0xFFFF;
    const std::string text = e2pfile::format_e2p_text(image);
    EXPECT_NE(text.find("0000    00 01 02 ** 04"), std::string::npos) << text;
    EXPECT_NE(text.find("0010    10 ** 12"), std::string::npos) << text;
    // Cell 31 is the last of the second row. With 32 cells that row is full, so it is closed like
    // the first one.
    EXPECT_EQ(text.substr(text.size() - 6), " ** ;\n");
}

TEST(e2p_text, row_heads_count_addresses)
{
    // 0x1001 cells are 256 full rows and one cell, so the final row begins at 1000 and holds a
    // single value, the low byte of 0x1000.
    const std::string text = e2pfile::format_e2p_text(image_of({"x"}, 0x1001));
    EXPECT_NE(text.find("\n0FF0    "), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 13), ";\n1000    00 ");
}

TEST(e2p_text, check_value_covers_cells_and_header_lines)
{
    const e2p_image image = image_of({"ab", "\xC3\xA9"}, 3);  // the second line is U+00E9
    // The digest input is a run of 16-bit units, low byte first: the three cells, then the
    // characters of the header lines. U+00E9 enters as E9 00 and not as its two UTF-8 bytes, and
    // nothing marks where one line ends.
    const std::uint8_t units[] = {0, 0, 1, 0, 2, 0, 'a', 0, 'b', 0, 0xE9, 0};
    const sha256_digest d = sha256_of(units, sizeof units);
    std::uint32_t sum = 0;
    for (auto b : d)
        sum += b;
    EXPECT_EQ(e2pfile::e2p_check_value(image.lines, image.cells), sum);
    // Moving text between the lines keeps the digest input, and so the value.
    EXPECT_EQ(e2pfile::e2p_check_value({"a", "b\xC3\xA9"}, image.cells), sum);
    EXPECT_NE(e2pfile::e2p_check_value({"ab"}, image.cells), sum);
}

TEST(e2p_text, dump_writes_crlf_and_refuses_an_image_without_cells)
{
    zv_test::scratch_dir dir;
    const e2p_image image = image_of({"abc"}, 20);
    const auto path = dir.file("dump.txt");
    ASSERT_TRUE(e2pfile::dump_e2p_text(image, zv_test::wide_path(path)));
    std::string expected;
    // Builds the expected file by putting a carriage return before each line feed of the formatted
    // text.
    for (char c : e2pfile::format_e2p_text(image)) {
        if (c == '\n')
            expected += '\r';
        expected += c;
    }
    EXPECT_EQ(zv_test::scratch_dir::read(path), expected);

    const auto empty_path = dir.file("empty.txt");
    EXPECT_FALSE(e2pfile::dump_e2p_text(image_of({"abc"}, 0), zv_test::wide_path(empty_path)));
    // The refusal has to come before the file is created, so no empty file is left at the path.
    EXPECT_FALSE(std::filesystem::exists(empty_path));
}


TEST(e2p_text, save_file_modes_and_failures)
{
    zv_test::scratch_dir dir;
    const std::string data = "a\nb\r\n";
    const auto path = dir.file("out.bin");
    const std::wstring wide = zv_test::wide_path(path);

    ASSERT_TRUE(e2pfile::save_file(wide, data.data(), data.size(), false));
    EXPECT_EQ(zv_test::scratch_dir::read(path), data);
    // Without the fourth argument the data is saved as text. Each line feed gains a carriage
    // return even when one is already there, so "b\r\n" turns into "b\r\r\n"; binary content has
    // to pass false.
    ASSERT_TRUE(e2pfile::save_file(wide, data.data(), data.size()));
    EXPECT_EQ(zv_test::scratch_dir::read(path), "a\r\nb\r\r\n");
    ASSERT_TRUE(e2pfile::save_file(wide, "z", 1));
    EXPECT_EQ(zv_test::scratch_dir::read(path), "z");  // replaced, not appended

    // A null pointer, a length of zero and a folder that does not exist are all refused.
    EXPECT_FALSE(e2pfile::save_file(wide, nullptr, 4));
    EXPECT_FALSE(e2pfile::save_file(wide, data.data(), 0));
    EXPECT_FALSE(e2pfile::save_file(zv_test::wide_path(dir.file("no/such/folder/x")), data.data(), data.size()));

    // A write that the system refuses after the file was opened is a failure too.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full to make a write fail";
    // Capture starts only here, so the refusals above do not add to the two lines counted below.
    zv_test::trace_capture trace;
    const std::string big(70000, 'x');
    EXPECT_FALSE(e2pfile::save_file(L"/dev/full", big.data(), big.size()));
    // A single byte can wait in a stream buffer until the file is flushed or closed. The failure
    // must be reported even when it appears that late.
    EXPECT_FALSE(e2pfile::save_file(L"/dev/full", "x", 1));
    const auto& traced = trace.lines();
    ASSERT_EQ(traced.size(), 2u);
    EXPECT_EQ(traced[0].rfind("[zvbttool::e2pfile::save_file:", 0), 0u) << traced[0];
    EXPECT_NE(traced[0].find("/dev/full"), std::string::npos) << traced[0];
}

// A named pipe no program reads at the file's name refuses the save at
// once, the trace naming what stands there.
TEST(e2p_text, save_file_to_a_pipe_without_a_reader_fails_at_once_naming_it)
{
    zv_test::scratch_dir dir;
    const auto pipe = dir.file("out.e2p");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    zv_test::trace_capture trace;
    // A blocking open for writing would wait until some program opened the pipe for reading. The
    // expected text is the system's message for a non-blocking open that finds no reader.
    EXPECT_FALSE(zv_test::without_waiting_on(pipe, zv_test::pipe_end::write,
                                             [&] { return e2pfile::save_file(zv_test::wide_path(pipe), "z", 1); }));
    EXPECT_TRUE(trace.contains_text("write " + pipe.string() +
                                    " failed: No such device or address (a named pipe, not a regular file)"))
        << ::testing::PrintToString(trace.lines());
}

TEST(e2p_text, a_failed_save_leaves_the_old_file_whole)
{
    zv_test::scratch_dir dir;
    std::string original(12800, '\0');
    for (std::size_t i = 0; i < original.size(); ++i)
        original[i] = static_cast<char>('A' + i % 26);
    const auto path = dir.write("dump.txt", original);
    const std::string longer(20000, 'n');
    // Starts as true so that the false checked below can only come from the call.
    bool saved = true;
    {
        // The new content cannot be written in full.
        zv_test::file_size_limit limit(16 * 1024);
        saved = e2pfile::save_file(zv_test::wide_path(path), longer.data(), longer.size(), false);
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(zv_test::scratch_dir::read(path), original);
    // Only the original name may remain, so a partly written helper file must not stay behind in
    // the folder.
    EXPECT_EQ(zv_test::scratch_dir::names(dir.path()), std::set<std::string>{"dump.txt"});
}

TEST(e2p_text, flatten)
{
    using runs = std::map<int, byte_vector>;
    EXPECT_TRUE(e2p_image::flatten({}).empty());
    // One empty run voids the whole result, even beside a good one, and so does a negative
    // address.
    EXPECT_TRUE(e2p_image::flatten(runs{{0x10, {1}}, {0x20, {}}}).empty());
    EXPECT_TRUE(e2p_image::flatten(runs{{-1, {1}}}).empty());

    const auto small = e2p_image::flatten(runs{{0, {7}}});
    // The result has at least 1024 cells, and those no run covers are no_data.
    ASSERT_EQ(small.size(), 1024u);
    EXPECT_EQ(small[0], 7);
    EXPECT_EQ(small[1023], e2p_image::no_data);

    const auto grown = e2p_image::flatten(runs{{0x10, {1, 2}}, {0x500, {3}}});
    // Past 1024 the size is the end of the furthest run: 0x500 + 1 = 0x501 cells.
    ASSERT_EQ(grown.size(), 0x501u);
    for (std::size_t i = 0; i < grown.size(); ++i) {
        if (i == 0x10 || i == 0x11 || i == 0x500)
            continue;
        ASSERT_EQ(grown[i], e2p_image::no_data) << i;
    }
    EXPECT_EQ(grown[0x10], 1);
    EXPECT_EQ(grown[0x11], 2);
    EXPECT_EQ(grown[0x500], 3);

    // Runs are stored in address order; a later run overwrites what an earlier one set.
    const auto overlap = e2p_image::flatten(runs{{4, {1, 1, 1, 1}}, {6, {9, 9, 9}}});
    // The slice covers cells 3 to 9. The first run sets 4 to 7 and the second sets 6 to 8, so 6
    // and 7 end up as 9 and the cells on either side stay unset.
    EXPECT_EQ(std::vector<std::uint16_t>(overlap.begin() + 3, overlap.begin() + 10),
              (std::vector<std::uint16_t>{e2p_image::no_data, 1, 1, 9, 9, 9, e2p_image::no_data}));
}

}  // namespace
