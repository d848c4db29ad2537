#include <gtest/gtest.h>

#include "support/file_fixtures.h"
#include "support/not_regular_files.h"
#include "support/scratch_dir.h"
#include "zvbttool/util/fixed_settings.h"
#include "zvbttool/formats/msf_script.h"

namespace test_msf_script {

using namespace zvbttool;
using zv_test::byte_vector;
using zv_test::msf_bytes;
using zv_test::text_encoding;

const std::wstring success = L"success !!";
const std::wstring check_failed = L"Error: Verify MSF Checksum Value Failed !!";
const std::wstring extdata_failed = L"ERROR: The EXTDATA formats failed !!";
const std::wstring duplicated_id = L"ERROR: Duplicated the EXTDATA ID!!";

struct loaded {
    bool ok = false;
    std::wstring message;
    msf_content content;
};

class msf_script_test : public ::testing::Test {
protected:
    loaded load_bytes(const byte_vector& bytes)
    {
        const auto path = dir.write("script.msf", zv_test::to_text(bytes));
        return load_path(zv_test::wide_path(path));
    }

    loaded load_lines(const std::vector<std::wstring>& lines, text_encoding encoding = text_encoding::utf16_le)
    {
        return load_bytes(msf_bytes(lines, encoding));
    }

    static loaded load_path(const std::wstring& path)
    {
        loaded result;
        result.ok = load_msf_script(path, result.content.items, result.message, result.content.header,
                                    result.content.extdata);
        return result;
    }

    zv_test::scratch_dir dir;
};

TEST_F(msf_script_test, editor_script_loads_in_every_encoding)
{
    for (auto encoding : {text_encoding::utf16_le, text_encoding::utf16_be, text_encoding::utf8_bom, text_encoding::ansi}) {
        SCOPED_TRACE(static_cast<int>(encoding));
        const loaded r = load_lines(zv_test::sample_msf_lines(), encoding);
        ASSERT_TRUE(r.ok) << to_multibyte(r.message);
        EXPECT_EQ(r.message, success);
        const msf_header_map header{{L"PRODUCTNAME", L"my product"}, {L"GU", L"1"},
                                    {L"DUT", L"0771A015"},          {L"RFINDEVICE", L"2001"},
                                    {L"METERDEVICE", L"-1"},        {L"SUPPLYDEVICE", L"-1"},
                                    {L"I-METERDEVICE", L"-1"}};
        EXPECT_EQ(r.content.header, header);
        const msf_item_map items{{100, L"VOLT 3.3 DELAY 100"}, {300, L"FILE \"FLASHDATA\" SIZE 4"}};
        EXPECT_EQ(r.content.items, items);
        const msf_extdata_map blocks{{L"FLASHDATA", {L"0011223344", L"5566778899"}}};
        EXPECT_EQ(r.content.extdata, blocks);
    }
}

TEST_F(msf_script_test, check_number_is_the_digest_sum_of_the_bytes_before_the_ends_line)
{
    const byte_vector bytes = msf_bytes({L"GU 1"}, text_encoding::utf16_le);
    const std::size_t ends_at =
        zv_test::to_text(bytes).rfind(zv_test::to_text(zv_test::encode_text(L"ENDS ", text_encoding::utf16_le)));
    // The number printed on the ENDS line is the one computed over the prefix.
    const int expected = msf_check_value(bytes.data(), ends_at);
    EXPECT_EQ(bytes, msf_bytes({L"GU 1"}, text_encoding::utf16_le, expected));
    EXPECT_TRUE(load_bytes(bytes).ok);
}

// Bytes laid out by hand, with the number worked out apart from the reader:
// the first six bytes of SHA-256(FF FE, the two lines in UTF-16LE each with
// CR LF, 30 zero bytes) add up to 866.
TEST_F(msf_script_test, known_script_bytes_load)
{
    byte_vector bytes{0xFF, 0xFE};
    for (char c : std::string("PRODUCTNAME x\r\nITEM 1 A \r\nENDS 866")) {
        bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.push_back(0);
    }
    const loaded r = load_bytes(bytes);
    ASSERT_TRUE(r.ok) << to_multibyte(r.message);
    EXPECT_EQ(r.content.items.at(1), L"A");
    EXPECT_EQ(msf_check_value(bytes.data(), bytes.size() - 16), 866);
}

// The check span ends where the check line begins in the file's bytes: a
// character above U+FFFF on that line is two UTF-16 units there.
TEST_F(msf_script_test, check_line_with_a_character_above_the_basic_plane)
{
    for (auto encoding : {text_encoding::utf16_le, text_encoding::utf16_be, text_encoding::utf8_bom}) {
        SCOPED_TRACE(static_cast<int>(encoding));
        byte_vector bytes = zv_test::byte_order_mark(encoding);
        const byte_vector body = zv_test::encode_text(L"GU 1\r\n", encoding);
        bytes.insert(bytes.end(), body.begin(), body.end());
        const int number = msf_check_value(bytes.data(), bytes.size());
        const byte_vector ends = zv_test::encode_text(L"ENDS " + std::to_wstring(number) + L" \U0001F600", encoding);
        bytes.insert(bytes.end(), ends.begin(), ends.end());
        const loaded r = load_bytes(bytes);
        EXPECT_TRUE(r.ok) << to_multibyte(r.message);
    }
}

TEST_F(msf_script_test, any_changed_byte_before_the_ends_line_fails_the_check)
{
    for (auto encoding : {text_encoding::ansi, text_encoding::utf8_bom, text_encoding::utf16_le}) {
        SCOPED_TRACE(static_cast<int>(encoding));
        const byte_vector good = msf_bytes(zv_test::sample_msf_lines(), encoding);
        const std::size_t ends_bytes = zv_test::encode_text(L"ENDS ", encoding).size();
        const std::string good_text = zv_test::to_text(good);
        const std::size_t ends_at = good_text.rfind(zv_test::to_text(zv_test::encode_text(L"ENDS ", encoding)));
        ASSERT_NE(ends_at, std::string::npos);
        ASSERT_GT(ends_bytes, 0u);
        // The first byte after the byte-order mark, a byte in the middle and the last 24 bytes before the
        // ENDS line: those are the bytes a span of two bytes a character would
        // leave unchecked in an 8-bit script.
        std::vector<std::size_t> positions{zv_test::byte_order_mark(encoding).size(), ends_at / 2};
        for (std::size_t i = ends_at - 24; i < ends_at; ++i)
            positions.push_back(i);
        for (std::size_t at : positions) {
            byte_vector changed = good;
            changed[at] = static_cast<std::uint8_t>(changed[at] ^ 0x20);
            const loaded r = load_bytes(changed);
            EXPECT_FALSE(r.ok) << "byte " << at;
            EXPECT_EQ(r.message, check_failed) << "byte " << at;
        }
    }
}

TEST_F(msf_script_test, ends_line_followed_by_a_line_end_fails_the_check)
{
    byte_vector bytes = msf_bytes({L"GU 1"}, text_encoding::utf16_le);
    for (std::uint8_t b : {0x0D, 0x00, 0x0A, 0x00})
        bytes.push_back(b);
    const loaded r = load_bytes(bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, check_failed);
}

TEST_F(msf_script_test, text_containing_ends_does_not_disturb_the_check_when_the_check_line_is_last)
{
    const loaded r = load_lines({L"ITEM 5 NAME SENDS_DATA ", L"EXTDATA X", L"ENDS 99", L"EXTDATAEND X"});
    ASSERT_TRUE(r.ok) << to_multibyte(r.message);
    EXPECT_EQ(r.content.items.at(5), L"NAME SENDS_DATA");
    EXPECT_EQ(r.content.extdata.at(L"X"), std::vector<std::wstring>{L"ENDS 99"});
}

TEST_F(msf_script_test, master_check_number_accepts_any_content)
{
    const loaded r = load_bytes(msf_bytes({L"GU 7", L"hand edited"}, text_encoding::ansi, 123456));
    ASSERT_TRUE(r.ok) << to_multibyte(r.message);
    EXPECT_EQ(r.content.header.at(L"GU"), L"7");
    ASSERT_TRUE(msf_master_check().has_value());
    EXPECT_EQ(*msf_master_check(), 123456);
}

TEST_F(msf_script_test, master_check_number_comes_only_from_its_setting)
{
    const byte_vector old_master = msf_bytes({L"GU 1"}, text_encoding::ansi, 123456);
    const byte_vector new_master = msf_bytes({L"GU 1"}, text_encoding::ansi, 654321);

    fixed_setting_set(fixed_setting_msf_master_check, "654321");
    EXPECT_FALSE(load_bytes(old_master).ok);
    EXPECT_TRUE(load_bytes(new_master).ok);

    fixed_setting_set(fixed_setting_msf_master_check, "");
    EXPECT_FALSE(msf_master_check().has_value());
    EXPECT_FALSE(load_bytes(old_master).ok);
    EXPECT_TRUE(load_lines({L"GU 1"}).ok);

    fixed_setting_reset(fixed_setting_msf_master_check);
    EXPECT_TRUE(load_bytes(old_master).ok);
}

TEST_F(msf_script_test, missing_file_and_missing_ends_line)
{
    loaded r = load_path(zv_test::wide_path(dir.file("absent.msf")));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, L"Error: Open Test Script Failed !!");

    byte_vector no_ends = zv_test::byte_order_mark(text_encoding::utf16_le);
    const byte_vector body = zv_test::encode_text(L"PRODUCTNAME x\r\nITEM 1 A \r\n", text_encoding::utf16_le);
    no_ends.insert(no_ends.end(), body.begin(), body.end());
    r = load_bytes(no_ends);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, L"Error: ENDS Not Found !!");
}

// A script path where no regular file stands (a path cut to its folder, a
// pipe, a link to a device) is refused at once with the fixed text, and the
// path and what stands there on a line of its own.
TEST_F(msf_script_test, what_is_no_regular_file_is_refused_naming_it)
{
    const auto at = dir.file("script.msf");
    for (const auto& made : zv_test::not_regular_files) {
        SCOPED_TRACE(made.kind);
        made.make(at);
        const loaded r = load_path(zv_test::wide_path(at));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, L"Error: Open Test Script Failed !!\n" + zv_test::wide_path(at) + L": " +
                                 to_wide(made.named));
        EXPECT_TRUE(r.content.items.empty());
    }
}

TEST_F(msf_script_test, comment_lines_are_dropped_everywhere)
{
    const loaded r = load_lines({L"ITEM 1 A 1 ", L"ITEM 2 TEXT a;b ", L"KEY; value", L"EXTDATA B", L"01;02", L"03",
                                 L"EXTDATAEND B"});
    ASSERT_TRUE(r.ok) << to_multibyte(r.message);
    EXPECT_EQ(r.content.items, (msf_item_map{{1, L"A 1"}}));
    EXPECT_TRUE(r.content.header.empty());
    EXPECT_EQ(r.content.extdata.at(L"B"), std::vector<std::wstring>{L"03"});
}

TEST_F(msf_script_test, item_and_header_lines)
{
    const loaded r = load_lines({
        L"ITEM 300 POWER 1",
        L"PRODUCTNAME  my product ",
        L"DUT",                      // no blank: no key
        L" LEADING value",           // begins with a blank: no key
        L"ITEM 7",                   // nothing after the number: item 7 with no parameters
        L"ITEM 8 ",
        L"ITEM 9\t",                 // white space after the number is trimmed
        L";ITEM 65",                 // a comment, however it begins
        L"ITEM -4 NEG ",
        L"ITEM 12 first ",
        L"ITEM 12 second ",
        L"GU 1",
        L"GU 2",
        L"TAB\tx",                   // no blank: no key
        L"EMPTY ",
        L"EXTDATAEND X",             // outside a block it is a header key like any other
    });
    ASSERT_TRUE(r.ok) << to_multibyte(r.message);
    const msf_item_map items{{300, L"POWER 1"}, {7, L""}, {8, L""}, {9, L""}, {-4, L"NEG"}, {12, L"second"}};
    EXPECT_EQ(r.content.items, items);
    const msf_header_map header{{L"PRODUCTNAME", L"my product"}, {L"GU", L"2"}, {L"EMPTY", L""}, {L"EXTDATAEND", L"X"}};
    EXPECT_EQ(r.content.header, header);
}

// An ITEM line whose number is not wholly a decimal number would otherwise be
// filed under the digits it begins with, or dropped: the script is refused,
// and the message names the line as a text editor numbers it (comment lines
// and block lines counted).
TEST_F(msf_script_test, an_item_line_without_a_whole_number_refuses_the_script_naming_the_line)
{
    const std::vector<std::wstring> before{L"PRODUCTNAME p", L"; a comment", L"EXTDATA B", L"00", L"EXTDATAEND B"};
    const std::wstring bad_lines[] = {
        L"ITEM 6x5 VALUE 7",       // a typo inside the number
        L"ITEM 6x5",
        L"ITEM abc NAME x ",
        L"ITEM 1.5 A 1",
        L"ITEM  12 x",             // two blanks: the number between them is empty
        L"ITEM ",                  // no number at all
        L"ITEM",
        L"ITEM 99999999999 BIG ",  // outside int
    };
    for (const std::wstring& bad : bad_lines) {
        SCOPED_TRACE(to_multibyte(bad));
        std::vector<std::wstring> lines = before;
        lines.push_back(bad);
        lines.push_back(L"ITEM 5 A 1");
        const loaded r = load_lines(lines);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, L"Error: script line 6 \"" + bad + L"\": the item number is not a whole decimal number !!");
    }
}

// What an operator reads as an item line is one: a tab separates its words
// as a blank does, and a line whose first word is ITEM in another letter
// case, or that has blanks or tabs before ITEM, refuses the script naming
// the line and why, where it would otherwise be filed as a header key or
// passed over. A line whose first word only begins with ITEM stays a header
// line, and a line holding ';' a comment.
TEST_F(msf_script_test, a_line_an_operator_reads_as_an_item_line_is_one_or_refuses_the_script)
{
    const std::wstring capitals = L"the word ITEM is not in capital letters";
    const std::wstring line_start = L"the word ITEM is not at the line's start";
    const std::wstring number = L"the item number is not a whole decimal number";
    const struct {
        std::wstring line;
        msf_item_map item;       // besides item 5
        msf_header_map key;      // besides PRODUCTNAME
        std::wstring why;        // empty: the script loads
    } rows[] = {
        {L"ITEM\t65 VALUE 7", {{65, L"VALUE 7"}}, {}, L""},
        {L"ITEM 65\tV", {{65, L"V"}}, {}, L""},
        {L"ITEM\t65", {{65, L""}}, {}, L""},
        {L"ITEM\t65\tVALUE\t7\t", {{65, L"VALUE\t7"}}, {}, L""},
        {L"ITEM 12\tx second", {{12, L"x second"}}, {}, L""},
        {L"item 65 V", {}, {}, capitals},
        {L"Item", {}, {}, capitals},
        {L"iTeM\t65 V", {}, {}, capitals},
        {L" ITEM 65 V", {}, {}, line_start},
        {L"\tITEM 65 V", {}, {}, line_start},
        {L"  item 65", {}, {}, line_start},
        {L"ITEM\t\t65 V", {}, {}, number},   // two breaks: the number between them is empty
        {L"ITEM \t65", {}, {}, number},
        {L"ITEM\t", {}, {}, number},
        {L"ITEMS 3 x", {}, {{L"ITEMS", L"3 x"}}, L""},
        {L"Items 3", {}, {{L"Items", L"3"}}, L""},
        {L"ITEM65 V", {}, {{L"ITEM65", L"V"}}, L""},
        {L"ITEMS\t3", {}, {}, L""},           // no blank: no key
        {L" ITEMS 3", {}, {}, L""},            // begins with a blank: no key
        {L"item 65 ; old", {}, {}, L""},
        {L"\tITEM 65;", {}, {}, L""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(to_multibyte(row.line));
        const loaded r = load_lines({L"PRODUCTNAME p", row.line, L"ITEM 5 A 1"});
        if (!row.why.empty()) {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.message, L"Error: script line 2 \"" + row.line + L"\": " + row.why + L" !!");
            continue;
        }
        EXPECT_TRUE(r.ok) << to_multibyte(r.message);
        msf_item_map items = row.item;
        items[5] = L"A 1";
        EXPECT_EQ(r.content.items, items);
        msf_header_map header = row.key;
        header[L"PRODUCTNAME"] = L"p";
        EXPECT_EQ(r.content.header, header);
    }
}

TEST_F(msf_script_test, extension_data_blocks)
{
    struct block_case {
        const char* name;
        std::vector<std::wstring> lines;
        bool ok;
        std::wstring message;
        msf_extdata_map blocks;
    };
    const block_case cases[] = {
        {"good block keeps its lines verbatim",
         {L"EXTDATA FLASHDATA", L"  00 11  ", L"", L"EXTDATA INNER", L"EXTDATAEND FLASHDATA"},
         true, success, {{L"FLASHDATA", {L"  00 11  ", L"", L"EXTDATA INNER"}}}},
        {"wrong end id", {L"EXTDATA FLASHDATA", L"00", L"EXTDATAEND OTHER", L"GU 1"}, false, extdata_failed, {}},
        {"end id compared untrimmed", {L"EXTDATA A", L"EXTDATAEND A "}, false, extdata_failed, {}},
        {"unclosed block", {L"EXTDATA FLASHDATA", L"00"}, false, extdata_failed, {}},
        {"duplicated id: the second is stored",
         {L"EXTDATA A", L"1", L"EXTDATAEND A", L"EXTDATA A", L"2", L"EXTDATAEND A"},
         false, duplicated_id, {{L"A", {L"2"}}}},
        {"empty block", {L"EXTDATA E", L"EXTDATAEND E"}, true, success, {{L"E", {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const loaded r = load_lines(c.lines);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.message, c.message);
        if (c.ok || c.message == duplicated_id) {
            EXPECT_EQ(r.content.extdata, c.blocks);
        }
    }
}

TEST_F(msf_script_test, extension_data_map_is_cleared_and_the_others_added_to)
{
    loaded r;
    r.content.items[1] = L"old";
    r.content.header[L"OLD"] = L"x";
    r.content.extdata[L"STALE"] = {L"x"};
    const auto path = dir.write("s.msf", zv_test::to_text(msf_bytes({L"ITEM 2 NEW "})));
    r.ok = load_msf_script(zv_test::wide_path(path), r.content.items, r.message, r.content.header, r.content.extdata);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.content.items, (msf_item_map{{1, L"old"}, {2, L"NEW"}}));
    EXPECT_EQ(r.content.header.size(), 1u);
    EXPECT_TRUE(r.content.extdata.empty());
}

}  // namespace
