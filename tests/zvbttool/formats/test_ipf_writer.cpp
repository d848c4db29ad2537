/*
 * Checks the writing of an ipf_patch as IPF text, both in memory and to disk. Accepted patches are
 * saved, compared with the fixture's own rendering and loaded again, so writer and reader are
 * tested against each other. Patches that the format cannot hold must be refused without leaving a
 * file. The helpers patch_with and run build small patches in which only the part under test
 * varies.
 */
#include <gtest/gtest.h>

#include "support/file_fixtures.h"
#include "support/scratch_dir.h"
#include "zvbttool/formats/e2p_readers.h"
#include "zvbttool/formats/ipf_writer.h"

namespace test_ipf_writer {

using namespace zvbttool;

// Device, version and the default brief are valid, so a refusal in the tests below comes from the
// entries or brief that the case passes in.
ipf_patch patch_with(std::vector<e2p_record> entries, std::string brief = "b")
{
    ipf_patch patch;
    patch.device = 0x0771A015;
    patch.version = 0x00010002;
    patch.brief = std::move(brief);
    patch.entries = std::move(entries);
    return patch;
}

e2p_record run(std::uint32_t address, std::size_t size, std::string comment = {})
{
    byte_vector data(size);
    // Bytes count up and wrap after 0xFF, so byte 256 of a 300-byte run is 0x00 again.
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>(i);
    return e2p_record(e2p_record::kind_data, std::move(comment), address, std::move(data), 0);
}

TEST(ipf_writer, written_files)
{
    struct written_case {
        const char* what;
        ipf_patch patch;
        std::vector<std::string> data_addresses;  // the ADDR fields of the DATA lines, in order
    };
    const written_case cases[] = {
        {"the sample patch", zv_test::sample_patch(), {"0100"}},
        {"no entries", patch_with({}), {}},
        {"no brief", patch_with({run(0, 1)}, ""), {"0000"}},
        {"300 bytes at 0x0100", patch_with({run(0x0100, 300, "gain")}), {"0100", "0180", "0200"}},
        {"a run ending at 0x10000", patch_with({run(0xFFF0, 16)}), {"FFF0"}},
        {"an empty comment and a comment",
         patch_with({run(0x10, 2), e2p_record(e2p_record::kind_value, "mask it", 0x20, {0x5A}, 0x0F)}),
         {"0010"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory for each case, so a file from an earlier case cannot satisfy the checks
        // of this one.
        zv_test::scratch_dir scratch;
        const auto path = scratch.file("p.ipf");
        ASSERT_TRUE(e2pfile::save_ipf(c.patch, zv_test::wide_path(path)));
        const std::string stored = zv_test::scratch_dir::read(path);
        EXPECT_EQ(stored, zv_test::ipf_text(c.patch));

        std::vector<std::string> lines;
        ipf_patch out;
        ASSERT_TRUE(e2pfile::load_ipf(zv_test::wide_path(path), out, &lines));
        // The loader hands back the file's lines without the empty ones, so the expected list is
        // filtered the same way.
        EXPECT_EQ(lines, zv_test::without_empty(zv_test::ipf_lines(c.patch)));
        // Loading from a path sets the name to the last path component, without its directory.
        EXPECT_EQ(out.name, "p.ipf");
        EXPECT_EQ(out.device, c.patch.device);
        EXPECT_EQ(out.version, c.patch.version);
        EXPECT_EQ(out.brief, c.patch.brief);
        std::vector<std::string> addresses;
        for (const auto& line : lines)
            if (line.find(" DATA ") != std::string::npos)
                addresses.push_back(line.substr(5, 4));
        EXPECT_EQ(addresses, c.data_addresses);
        // DATA lines of at most 128 bytes: 128, 128 and 44 for the 300-byte run.
        std::size_t bytes = 0;
        // A long run comes back as several entries, so the totals of data bytes are compared and
        // not the entry counts. VALUE entries are left out of both sums.
        for (const auto& entry : out.entries) {
            EXPECT_LE(entry.data.size(), 128u);
            if (entry.kind == e2p_record::kind_data)
                bytes += entry.data.size();
        }
        std::size_t written = 0;
        for (const auto& entry : c.patch.entries)
            if (entry.kind == e2p_record::kind_data)
                written += entry.data.size();
        EXPECT_EQ(bytes, written);
        // The guard is needed because front() on an empty vector is undefined. For the 300-byte
        // run this shows that the first piece carries the comment.
        if (!c.patch.entries.empty()) {
            EXPECT_EQ(out.entries.front().comment, c.patch.entries.front().comment);
        }
    }
}

TEST(ipf_writer, comment_lines)
{
    std::string text;
    ASSERT_TRUE(e2pfile::format_ipf_text(patch_with({run(0x10, 1, "first"), run(0x20, 1)}), text));
    // An empty line stands before each entry, and the comment goes between it and the ADDR line.
    // An entry with an empty comment gets no ";" line.
    EXPECT_NE(text.find("\n;first\nADDR 0010 DATA \"00\"\n\nADDR 0020"), std::string::npos) << text;
}

TEST(ipf_writer, refused_patches_write_no_file)
{
    struct refused_case {
        const char* what;
        ipf_patch patch;
    };
    // The run cases sit just past the limit: 0xFFF0 + 17 = 0x10001, and 0x10000 does not fit four
    // address digits. The text cases would break the line structure: a quote would end the brief
    // early, and a line end in a comment would turn the rest into a line of its own, here one that
    // reads as an ADDR entry.
    const refused_case cases[] = {
        {"a run past 0xFFFF", patch_with({run(0xFFF0, 17)})},
        {"a run at 0x10000", patch_with({run(0x10000, 1)})},
        {"an empty run", patch_with({run(0x10, 0)})},
        {"a kind 1 entry with two bytes", patch_with({e2p_record(e2p_record::kind_value, "", 0x10, {1, 2}, 0xFF)})},
        {"a kind 1 entry without bytes", patch_with({e2p_record(e2p_record::kind_value, "", 0x10, {}, 0xFF)})},
        {"a kind 2 entry", patch_with({e2p_record(2, "", 0x10, {1}, 0)})},
        {"a brief with a quote", patch_with({}, "say \"hi\"")},
        {"a brief with a line end", patch_with({}, "two\nlines")},
        {"a brief with a control byte", patch_with({}, std::string("a\x01", 2))},
        {"a comment with CR", patch_with({run(0x10, 1, "a\rb")})},
        {"a comment with LF", patch_with({run(0x10, 1, "a\nADDR 0000 DATA \"00\"")})},
        {"a line past the reader's limit", patch_with({}, std::string(8200, 'b'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zv_test::scratch_dir scratch;
        const auto path = scratch.file("p.ipf");
        EXPECT_FALSE(e2pfile::save_ipf(c.patch, zv_test::wide_path(path)));
        // A false result alone is not enough: no partly written or empty file may remain at the
        // path.
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    // A tab is kept in the brief and reads back.
    std::string text;
    // The tab is the exception to the refusal of control bytes shown by the 0x01 case.
    ASSERT_TRUE(e2pfile::format_ipf_text(patch_with({}, "a\tb"), text));
    ipf_patch out;
    ASSERT_TRUE(e2pfile::parse_ipf(e2pfile::split_file_lines(text), out));
    EXPECT_EQ(out.brief, "a\tb");
}

}  // namespace
