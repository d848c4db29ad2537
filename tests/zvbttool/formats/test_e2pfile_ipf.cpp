/*
 * Checks how IPF patch lines become an ipf_patch: which lines count, what the check value covers,
 * which numbers and addresses are accepted, and what a failed parse leaves in its output. Input
 * comes either from the sample patch fixture, which carries its own CHECKSUM line, or from short
 * literal bodies that sealed closes with a computed one. The parse wrappers pass both to
 * e2pfile::parse_ipf. A body has to be sealed after its last edit, because the check value depends
 * on the exact text and order of its keyword lines.
 */
#include <gtest/gtest.h>

#include "support/file_fixtures.h"
#include "support/trace_capture.h"
#include "zvbttool/formats/e2pfile.h"

namespace test_e2pfile_ipf {

using namespace zvbttool;
using lines_t = std::vector<std::string>;

// Lines of a patch with the given body lines, closed by the right CHECKSUM.
lines_t sealed(const lines_t& body)
{
    // Keyword lines are joined as written, with no separator and no change of case. The body
    // "DEVICE 1", ";c", "VERSION 2" gives the text "DEVICE 1VERSION 2".
    std::string text;
    for (const auto& line : body) {
        if (line.empty() || line[0] == ';')
            continue;
        // Without a space, find gives npos and substr takes the whole line, so the bare "DEVICE"
        // body in refused_lines still enters the check value.
        const std::string word = line.substr(0, line.find(' '));
        if (iequals(word, "device") || iequals(word, "version") || iequals(word, "brief") || iequals(word, "addr"))
            text += line;
    }
    lines_t all = body;
    all.push_back(format_string("CHECKSUM %08X", e2pfile::ipf_check_value(text)));
    return all;
}

bool parse(const lines_t& lines, ipf_patch& out) { return e2pfile::parse_ipf(lines, out); }

// For tests that need only the verdict; the parsed patch is dropped.
bool parse(const lines_t& lines)
{
    ipf_patch out;
    return parse(lines, out);
}


TEST(e2pfile_ipf, builder_file_reads_back)
{
    ipf_patch patch = zv_test::sample_patch();
    ipf_patch out;
    // Both fields are preset to show how they differ: a successful parse leaves name as it was but
    // empties lines.
    out.name = "kept.ipf";
    out.lines = {"stale"};
    ASSERT_TRUE(parse(zv_test::without_empty(zv_test::ipf_lines(patch)), out));
    EXPECT_EQ(out.device, patch.device);
    EXPECT_EQ(out.version, patch.version);
    EXPECT_EQ(out.brief, patch.brief);
    EXPECT_EQ(out.name, "kept.ipf");
    EXPECT_TRUE(out.lines.empty());
    ASSERT_EQ(out.entries.size(), 2u);
    EXPECT_EQ(out.entries[0].kind, 0);
    EXPECT_EQ(out.entries[0].comment, "gain");
    EXPECT_EQ(out.entries[0].address, 0x100u);
    EXPECT_EQ(out.entries[0].data, (byte_vector{1, 2, 3}));
    EXPECT_EQ(out.entries[0].mask, 0);
    // The second entry is a VALUE line: kind 1 holds one byte and a mask, while a kind 0 DATA
    // entry has mask 0.
    EXPECT_EQ(out.entries[1].kind, 1);
    EXPECT_EQ(out.entries[1].comment, "");
    EXPECT_EQ(out.entries[1].address, 0x200u);
    EXPECT_EQ(out.entries[1].data, byte_vector{0x80});
    EXPECT_EQ(out.entries[1].mask, 0xF0);
    // Empty lines, as the file holds them, are skipped too.
    EXPECT_TRUE(parse(zv_test::ipf_lines(patch)));
}

// The CHECKSUM number worked out apart from the reader: d = SHA-256 of the
// three lines joined; d[0] x 2^24 + d[1] x 2^16 + (d[0] + ... + d[31]).
TEST(e2pfile_ipf, known_checksum_line)
{
    // The number splits into d[0] = 68, d[1] = C2 and the byte sum 111B, which is 4379. A sum of
    // 32 bytes is at most 32 x 255 = 8160, so it cannot carry into the upper two bytes. The
    // comment line is not hashed, yet it still names the entry.
    const lines_t lines{"DEVICE 00000001", ";c", "VERSION 00000002", "ADDR 0010 DATA \"AA BB\"", "CHECKSUM 68C2111B"};
    ipf_patch out;
    ASSERT_TRUE(parse(lines, out));
    EXPECT_EQ(out.entries.at(0).data, (byte_vector{0xAA, 0xBB}));
    EXPECT_EQ(out.entries.at(0).comment, "c");
}

// The writer cuts a run into pieces of 128 (0x80) bytes, so 300 bytes from 0x0100 start at 0100,
// 0180 and 0200, with 300 - 256 = 44 bytes in the last. The reader does not join them again: three
// entries come back.
TEST(e2pfile_ipf, long_run_is_written_in_pieces_and_reads_back_whole)
{
    ipf_patch patch;
    patch.device = 0x12345678;
    byte_vector run(300);
    for (std::size_t i = 0; i < run.size(); ++i)
        run[i] = static_cast<std::uint8_t>(i);
    patch.entries.emplace_back(0, "", 0x0100, run, 0);
    const lines_t lines = zv_test::without_empty(zv_test::ipf_lines(patch));
    ASSERT_EQ(lines.size(), 6u);  // DEVICE, VERSION, three DATA lines, CHECKSUM
    EXPECT_EQ(lines[2].substr(0, 14), "ADDR 0100 DATA");
    EXPECT_EQ(lines[3].substr(0, 14), "ADDR 0180 DATA");
    EXPECT_EQ(lines[4].substr(0, 14), "ADDR 0200 DATA");
    ipf_patch out;
    ASSERT_TRUE(parse(lines, out));
    ASSERT_EQ(out.entries.size(), 3u);
    EXPECT_EQ(out.entries[2].data.size(), 44u);
    EXPECT_EQ(out.entries[2].data.front(), 0x00);  // 256 & 0xFF
}

TEST(e2pfile_ipf, patch_without_entries_or_brief_or_version)
{
    ipf_patch out;
    // DEVICE is the one required line; an absent VERSION reads as 0 and an absent BRIEF as an
    // empty string.
    ASSERT_TRUE(parse(sealed({"DEVICE 0771A015"}), out));
    EXPECT_EQ(out.device, 0x0771A015u);
    EXPECT_EQ(out.version, 0u);
    EXPECT_EQ(out.brief, "");
    EXPECT_TRUE(out.entries.empty());
}

TEST(e2pfile_ipf, check_value_guards_the_meaningful_lines)
{
    const lines_t good = zv_test::without_empty(zv_test::ipf_lines(zv_test::sample_patch()));
    ASSERT_TRUE(parse(good));

    struct change_case {
        const char* name;
        lines_t lines;
        bool ok;
    };
    // The edits work by position in the sample patch: 2 is the BRIEF line, 3 the first comment, 4
    // the first DATA line, and the last is CHECKSUM. Changing the fixture's line order would make
    // these cases test something else. The old CHECKSUM stays in place, which is why an edit to a
    // keyword line has to fail.
    auto edited = [&](std::size_t index, const std::string& line) {
        lines_t lines = good;
        lines[index] = line;
        return lines;
    };
    lines_t reordered = good;
    // The same lines in another order give another joined text, so the old check value no longer
    // matches.
    std::swap(reordered[0], reordered[1]);
    lines_t more_comments = good;
    more_comments.insert(more_comments.begin(), ";a new comment");
    // NOTE is not a keyword, so the line is left out of the check value and ignored by the parser.
    // The offset 3 already counts the comment inserted in front.
    more_comments.insert(more_comments.begin() + 3, "NOTE other first word");
    lines_t no_checksum = good;
    no_checksum.pop_back();
    const change_case cases[] = {
        {"unchanged", good, true},
        {"lines reordered", reordered, false},
        {"brief changed", edited(2, "BRIEF \"volume tables\""), false},
        {"data digit changed", edited(4, "ADDR 0100 DATA \"01 02 04\""), false},
        {"keyword in lower case", edited(4, "addr 0100 DATA \"01 02 03\""), false},
        {"checksum wrong", edited(good.size() - 1, "CHECKSUM 00000000"), false},
        {"checksum not a number", edited(good.size() - 1, "CHECKSUM zz"), false},
        {"no checksum line", no_checksum, false},
        {"comments and other lines added", more_comments, true},
        {"comment changed", edited(3, ";other name"), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse(c.lines), c.ok) << c.name;
    // A keyword in lower case still reads when the check value follows it.
    EXPECT_TRUE(parse(sealed({"device 00000001", "addr 0010 data \"AA\"", "Addr 0020 Value 01 Mask 0F"})));
}

// Each body is sealed with its matching CHECKSUM, so a refusal comes from the content of the lines
// and not from the check value.
TEST(e2pfile_ipf, refused_lines)
{
    const std::pair<const char*, lines_t> cases[] = {
        {"no DEVICE line", {"VERSION 1"}},
        {"second DEVICE line", {"DEVICE 1", "DEVICE 1"}},
        {"DEVICE not a number", {"DEVICE xyz"}},
        {"DEVICE missing", {"DEVICE"}},
        {"DEVICE FFFFFFFF", {"DEVICE FFFFFFFF"}},
        {"VERSION not a number", {"DEVICE 1", "VERSION 1.2"}},
        {"ADDR without a number", {"DEVICE 1", "ADDR X DATA \"00\""}},
        {"ADDR 10000", {"DEVICE 1", "ADDR 10000 DATA \"00\""}},
        {"DATA with a fifth token", {"DEVICE 1", "ADDR 0000 DATA \"00\" X"}},
        {"DATA without text", {"DEVICE 1", "ADDR 0000 DATA"}},
        {"DATA with empty text", {"DEVICE 1", "ADDR 0000 DATA \"\""}},
        {"DATA not hexadecimal", {"DEVICE 1", "ADDR 0000 DATA \"0G\""}},
        {"FFF0 with 17 bytes", {"DEVICE 1", "ADDR FFF0 DATA \"00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10\""}},
        {"VALUE with five tokens", {"DEVICE 1", "ADDR 0000 VALUE 01 MASK"}},
        {"VALUE with seven tokens", {"DEVICE 1", "ADDR 0000 VALUE 01 MASK 02 03"}},
        {"VALUE 100", {"DEVICE 1", "ADDR 0000 VALUE 100 MASK 01"}},
        {"MASK 100", {"DEVICE 1", "ADDR 0000 VALUE 01 MASK 100"}},
        {"VALUE without MASK word", {"DEVICE 1", "ADDR 0000 VALUE 01 MASQ 01"}},
        {"other word after the address", {"DEVICE 1", "ADDR 0000 BYTES \"00\""}},
    };
    for (const auto& [name, body] : cases) {
        ipf_patch out;
        // A marker value: a parse that fails must not have written to the caller's patch, even
        // when the DEVICE line itself was good.
        out.device = 7;
        EXPECT_FALSE(parse(sealed(body), out)) << name;
        EXPECT_EQ(out.device, 7u) << "output touched: " << name;
    }
}

TEST(e2pfile_ipf, address_bounds)
{
    const std::string sixteen = "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F";
    ipf_patch out;
    // The end of a run may reach 0x10000 but not pass it: FFF0 + 16 bytes ends exactly there, and
    // so does the single VALUE byte at FFFF. With 17 bytes the end is 0x10001.
    ASSERT_TRUE(parse(sealed({"DEVICE 1", "ADDR FFF0 DATA \"" + sixteen + "\""}), out));
    EXPECT_EQ(out.entries.at(0).data.size(), 16u);
    EXPECT_TRUE(parse(sealed({"DEVICE 1", "ADDR FFFF VALUE FF MASK FF"})));

    // The capture starts after the accepted parses, so the one line expected below belongs to the
    // refused run.
    zv_test::trace_capture trace;
    EXPECT_FALSE(parse(sealed({"DEVICE 1", "ADDR FFF0 DATA \"" + sixteen + " 10\""})));
    const auto& traced = trace.lines();
    ASSERT_EQ(traced.size(), 1u);
    EXPECT_EQ(traced[0], "the data over ZVBT_EEP_MAX_SIZE 65536, addr:0000fff0 , datasize :17");
}

TEST(e2pfile_ipf, comments_name_the_next_entry)
{
    ipf_patch out;
    // Only the latest comment before an ADDR line is kept, so "second" replaces "first". The entry
    // uses it up, which leaves the next one unnamed, while a DEVICE or VERSION line in between
    // does not clear it.
    ASSERT_TRUE(parse(sealed({";first", ";second", "DEVICE 1", "ADDR 0000 DATA \"01\"", "ADDR 0001 DATA \"02\"",
                              ";third", "VERSION 2", "ADDR 0002 VALUE 03 MASK 0F"}),
                      out));
    ASSERT_EQ(out.entries.size(), 3u);
    EXPECT_EQ(out.entries[0].comment, "second");
    EXPECT_EQ(out.entries[1].comment, "");
    EXPECT_EQ(out.entries[2].comment, "third");
    EXPECT_EQ(out.version, 2u);
}

TEST(e2pfile_ipf, last_version_and_brief_win)
{
    ipf_patch out;
    // VERSION is read as hexadecimal, so 0A is 10. Repeats are allowed here, unlike a second
    // DEVICE line, which is refused.
    ASSERT_TRUE(parse(sealed({"DEVICE 1", "VERSION 1", "BRIEF \"a b\"", "VERSION 0A", "BRIEF \"c\""}), out));
    EXPECT_EQ(out.version, 0x0Au);
    EXPECT_EQ(out.brief, "c");
}

}  // namespace
