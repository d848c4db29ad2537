/*
 * Exercises single records of tag byte, length byte and value, the helpers that read and change
 * register entries inside a value, and the walk that turns an image into a map of records.
 * create_tlv picks the class by tag, parse fills the record and notes the tag that follows, and
 * the setters keep value and raw bytes in step. A refused change must leave the record, and a
 * refused chain the map, as it was. A parse that fails on the length is different: it has already
 * overwritten tag and length.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "zvbttool/eflash/tlv.h"
#include "zvbttool/eflash/tx_power.h"

namespace test_tlv {

using namespace zvbttool::zvbtdev::zvbteflash;
using zvbttool::byte_vector;
using zvbttool::handle;

const std::string tildes(54, '~');

byte_vector concat(byte_vector a, const byte_vector& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A record of tag's class parsed from bytes; the parse must succeed.
handle<tlv_base> parsed(std::uint8_t tag, const byte_vector& bytes)
{
    handle<tlv_base> record = create_tlv(tag);
    // A tag without a class yields an empty handle, and && then skips the parse. A function that
    // returns a value cannot use ASSERT_TRUE, so a failure is only reported here and the handle
    // still goes back to the caller.
    EXPECT_TRUE(record && record->parse(bytes)) << int{tag};
    return record;
}

// n distinct 3-byte entries [i, 0, i].
byte_vector reg16_entries(int n)
{
    byte_vector value;
    for (int i = 0; i < n; ++i)
        value.insert(value.end(), {static_cast<std::uint8_t>(i), 0, static_cast<std::uint8_t>(i)});
    return value;
}

TEST(tlv_parse, record_next_tag_and_length_rules)
{
    struct row {
        const char* name;
        byte_vector bytes;
        bool ok;
        std::uint8_t length;
        std::uint8_t next;
    };
    // A following tag counts only when at least two bytes, enough for a tag and a length, come
    // after the record; one stray byte gives 0xFF, the same as nothing or erased flash. With a
    // length beyond the bytes the announced 5 is kept although the parse fails, while a single
    // byte leaves the length at 0.
    const row rows[] = {
        {"address then RF", {0x06, 0x06, 1, 2, 3, 4, 5, 6, 0x07, 0x03, 0x10}, true, 6, 0x07},
        {"one byte after", {0x06, 0x01, 9, 0x07}, true, 1, 0xFF},
        {"erased flash after", {0x06, 0x01, 9, 0xFF, 0xFF}, true, 1, 0xFF},
        {"nothing after", {0x06, 0x00}, true, 0, 0xFF},
        {"length beyond the bytes", {0x07, 0x05, 1, 2, 3}, false, 5, 0xFF},
        {"one byte", {0x07}, false, 0, 0xFF},
    };
    for (const auto& r : rows) {
        handle<tlv_base> record = create_tlv(0x06);
        EXPECT_EQ(record->parse(r.bytes), r.ok) << r.name;
        EXPECT_EQ(record->length(), r.length) << r.name;
        EXPECT_EQ(record->next(), r.next) << r.name;
        if (r.ok) {
            EXPECT_EQ(record->raw(), byte_vector(r.bytes.begin(), r.bytes.begin() + 2 + r.length)) << r.name;
        }
    }
}

TEST(tlv_parse, failed_length_test_keeps_old_value_raw_and_next)
{
    handle<tlv_base> record = parsed(0x07, {0x07, 0x03, 0x10, 0x12, 0x34, 0x08, 0x00});
    // The header is taken over before the length test fails: 5 bytes are announced, 3 are present.
    // Tag and length therefore describe the new bytes afterwards, while value, raw and next still
    // belong to the old record.
    EXPECT_FALSE(record->parse({0x09, 0x05, 1, 2, 3}));
    EXPECT_EQ(record->tag(), 0x09);
    EXPECT_EQ(record->length(), 5);
    EXPECT_EQ(record->value(), (byte_vector{0x10, 0x12, 0x34}));
    EXPECT_EQ(record->raw(), (byte_vector{0x07, 0x03, 0x10, 0x12, 0x34}));
    EXPECT_EQ(record->next(), 0x08);
}

TEST(tlv_factory, classes_by_tag)
{
    for (int tag = 0; tag < 256; ++tag) {
        const handle<tlv_base> record = create_tlv(static_cast<std::uint8_t>(tag));
        const bool has_class = tag == 1 || tag == 2 || tag == 3 || tag == 4 || (tag >= 6 && tag <= 10) || tag == 238 ||
                               tag == 239 || tag == 240 || tag == 241 || tag == 242 || tag == 254;
        ASSERT_EQ(static_cast<bool>(record), has_class) << tag;
        if (!record)
            continue;
        // The tag passed to the factory only selects the class. The record itself reports tag 0 as
        // long as nothing has been parsed.
        EXPECT_EQ(record->tag(), 0);
        EXPECT_EQ(record->length(), 0);
        EXPECT_TRUE(record->raw().empty());
        EXPECT_EQ(record->next(), 0xFF);
    }
    EXPECT_NE(dynamic_cast<tx_pwr_level_type*>(create_tlv(4).get()), nullptr);
    EXPECT_NE(dynamic_cast<mp_info_tlv_type*>(create_tlv(242).get()), nullptr);
    EXPECT_NE(dynamic_cast<bb_tlv_type*>(create_tlv(9).get()), nullptr);
}

TEST(tlv_set_value, replaces_value_and_raw_without_a_parse)
{
    handle<tlv_base> fresh = create_tlv(0x03);
    ASSERT_TRUE(fresh->set_value({0x01}));
    EXPECT_EQ(fresh->raw(), (byte_vector{0x00, 0x01, 0x01}));  // never parsed: tag byte 0
    ASSERT_TRUE(fresh->set_value({}));
    EXPECT_EQ(fresh->raw(), (byte_vector{0x00, 0x00}));

    handle<tlv_base> flow = parsed(0xEE, {0xEE, 0x02, 0x01, 0x00});
    // The new length is not checked against what the class expects: the tag byte stays and the
    // length byte is recomputed.
    ASSERT_TRUE(flow->set_value({0x02, 0x01, 0x09}));
    EXPECT_EQ(flow->raw(), (byte_vector{0xEE, 0x03, 0x02, 0x01, 0x09}));
    EXPECT_EQ(flow->length(), 3);

    // The length byte cannot say 256: refused, nothing changed.
    EXPECT_FALSE(flow->set_value(byte_vector(256, 0xAA)));
    EXPECT_EQ(flow->raw(), (byte_vector{0xEE, 0x03, 0x02, 0x01, 0x09}));
    EXPECT_TRUE(flow->set_value(byte_vector(255, 0xAA)));
    EXPECT_EQ(flow->raw().size(), 257u);
}

TEST(tlv_registers, reg16_entries_partial_entry_and_limit)
{
    handle<tlv_base> rf = parsed(0x07, {0x07, 0x00});
    byte_vector addresses{1};
    EXPECT_FALSE(tlv_list_regs(addresses, *rf));
    EXPECT_TRUE(addresses.empty());

    rf = parsed(0x07, {0x07, 0x04, 0x10, 0x12, 0x34, 0x99});
    ASSERT_TRUE(tlv_list_regs(addresses, *rf));
    EXPECT_EQ(addresses, byte_vector{0x10});  // the partial entry is ignored
    std::uint16_t v = 0;
    EXPECT_TRUE(tlv_get_reg16(0x10, *rf, v));
    EXPECT_EQ(v, 0x1234);
    EXPECT_FALSE(tlv_get_reg16(0x99, *rf, v));

    // Setting an existing address changes its first entry only.
    rf = parsed(0x07, {0x07, 0x06, 0x10, 0x00, 0x01, 0x10, 0x00, 0x02, 0x0B});
    // A stored record can repeat an address. Lookups take the first match, so the first entry is
    // the one whose change a reader sees.
    ASSERT_TRUE(tlv_set_reg16(*rf, 0x10, 0xBEEF));
    EXPECT_EQ(rf->raw(), (byte_vector{0x07, 0x06, 0x10, 0xBE, 0xEF, 0x10, 0x00, 0x02}));
    EXPECT_EQ(rf->next(), 0xFF);

    // 83 entries take 249 bytes and the 84th brings 252. An 85th would make 255, which the length
    // byte could still express, yet it is refused: a register record holds at most 84 entries.
    // Changing an existing entry adds no bytes and so works on a full record.
    rf = parsed(0x07, concat({0x07, 249}, reg16_entries(83)));
    EXPECT_TRUE(tlv_set_reg16(*rf, 83, 0x0102));  // 84th entry: 252 bytes
    EXPECT_EQ(rf->length(), 252);
    const byte_vector before = rf->raw();
    EXPECT_FALSE(tlv_set_reg16(*rf, 84, 0x0102));  // 85th: 255 bytes
    EXPECT_EQ(rf->raw(), before);
    EXPECT_TRUE(tlv_set_reg16(*rf, 0, 0x7777));  // changing one still works

    // A record that was never parsed has no tag byte to keep.
    handle<tlv_base> empty = create_tlv(0x08);
    EXPECT_FALSE(tlv_set_reg16(*empty, 1, 2));
    EXPECT_TRUE(empty->raw().empty());
}

// A register record read from a chip with a partial last entry: a set would
// append its entry after the partial bytes, out of step with the whole ones.
TEST(tlv_registers, a_set_on_a_record_with_a_partial_entry_is_refused)
{
    tlv_map records;
    // The RF record holds 02 3D, two thirds of an entry, and chain parsing accepts it. The lone
    // 0x07 at the end is too short for a header, so the walk ends after tag 3.
    ASSERT_TRUE(parse_tlv_chain({0x01, 0x04, 0x00, 0x00, 0x00, 0xEE, 0x07, 0x02, 0x02, 0x3D, 0x03, 0x00, 0x07}, records));
    ASSERT_EQ(records.count(7), 1u);
    tlv_base& rf = *records[7];
    // Appending 07 00 03 after 02 3D would read back as register 0x02 with the value 0x3D07,
    // followed by the loose bytes 00 03.
    EXPECT_FALSE(tlv_set_reg16(rf, 0x07, 0x0003));
    EXPECT_EQ(rf.raw(), (byte_vector{0x07, 0x02, 0x02, 0x3D}));

    handle<tlv_base> bb = parsed(0x09, {0x09, 0x08, 0x01, 0x23, 0xDE, 0xAD, 0xBE, 0xEF, 0x04, 0x56});
    // 0x0123 is present as a whole entry, so this set would append nothing. It is refused all the
    // same, because 8 bytes are not a multiple of the 6-byte entry.
    EXPECT_FALSE(tlv_set_reg32(*bb, 0x0123, 1));
    EXPECT_EQ(bb->length(), 8);
    // Copying into such a record is refused as well.
    handle<tlv_base> whole = parsed(0x07, {0x07, 0x03, 0x10, 0x00, 0x01});
    EXPECT_FALSE(tlv_copy_regs(*whole, rf));
    EXPECT_EQ(rf.raw(), (byte_vector{0x07, 0x02, 0x02, 0x3D}));
}

TEST(tlv_registers, reg32_entries_and_limit)
{
    handle<tlv_base> bb = parsed(0x09, {0x09, 0x06, 0x01, 0x23, 0xDE, 0xAD, 0xBE, 0xEF});
    std::uint32_t v = 0;
    ASSERT_TRUE(tlv_get_reg32(*bb, 0x0123, v));
    EXPECT_EQ(v, 0xDEADBEEF);
    ASSERT_TRUE(tlv_set_reg32(*bb, 0x0456, 0x01020304));
    EXPECT_EQ(bb->raw(), (byte_vector{0x09, 0x0C, 0x01, 0x23, 0xDE, 0xAD, 0xBE, 0xEF, 0x04, 0x56, 1, 2, 3, 4}));
    std::vector<std::uint16_t> addresses;
    ASSERT_TRUE(tlv_list_bb_regs(addresses, *bb));
    EXPECT_EQ(addresses, (std::vector<std::uint16_t>{0x0123, 0x0456}));

    // Addresses 2 to 41 add 40 entries to the two present: 42 times 6 is 252. Another would need
    // 258 bytes.
    for (std::uint16_t a = 2; a < 42; ++a)
        ASSERT_TRUE(tlv_set_reg32(*bb, a, a));  // 42 entries: 252 bytes
    EXPECT_FALSE(tlv_set_reg32(*bb, 0x0FFF, 1));
    EXPECT_EQ(bb->length(), 252);

    bb = parsed(0x09, {0x09, 0x05, 1, 2, 3, 4, 5});
    EXPECT_FALSE(tlv_list_bb_regs(addresses, *bb));
    EXPECT_FALSE(tlv_get_reg32(*bb, 0x0102, v));
}

TEST(tx_power, check_of_the_level_groups)
{
    struct row {
        const char* name;
        byte_vector value;
        bool ok;
    };
    // The value is a run of groups: a level, a count in bytes (not entries), then 3-byte register
    // entries. The parse checks the whole run: in the two-level row the groups take 5 and 8 bytes
    // and meet the end exactly, while a count of 6 with only 3 bytes left is refused.
    const row rows[] = {
        {"empty", {}, true},
        {"one level", {0x01, 0x03, 0x20, 0x00, 0x11}, true},
        {"two levels", {0x01, 0x03, 0x20, 0x00, 0x11, 0x02, 0x06, 0x20, 0, 1, 0x21, 0, 2}, true},
        {"empty level", {0x01, 0x00}, true},
        {"count not a multiple of 3", {0x01, 0x04, 0x20, 0x00, 0x11, 0x00}, false},
        {"group overruns the value", {0x01, 0x06, 0x20, 0x00, 0x11}, false},
        {"level without its count", {0x05}, false},
        {"second level without its count", {0x01, 0x03, 0x20, 0x00, 0x11, 0x05}, false},
    };
    for (const auto& r : rows) {
        handle<tlv_base> record = create_tlv(0x04);
        EXPECT_EQ(record->parse(concat({0x04, static_cast<std::uint8_t>(r.value.size())}, r.value)), r.ok) << r.name;
    }
}

TEST(tx_power, table_levels_and_values)
{
    handle<tx_pwr_level_type> tx = tx_pwr_level_type::create();
    // Level 2 is stored before level 1, and register 0x21 before 0x20, which tells stored order
    // from sorted order. get_levels sorts, get_level_regs keeps the order of the bytes, and
    // get_table sorts both levels and registers.
    ASSERT_TRUE(tx->parse({0x04, 0x0D, 0x02, 0x06, 0x21, 0, 2, 0x20, 0, 1, 0x01, 0x03, 0x20, 0x00, 0x11}));
    byte_vector levels;
    ASSERT_TRUE(tx->get_levels(levels));
    EXPECT_EQ(levels, (byte_vector{1, 2}));
    byte_vector regs;
    ASSERT_TRUE(tx->get_level_regs(regs, 2));
    EXPECT_EQ(regs, (byte_vector{0x21, 0x20}));
    EXPECT_FALSE(tx->get_level_regs(regs, 3));
    std::uint16_t v = 0;
    EXPECT_FALSE(tx->get_level_value(3, 0x20, v));
    EXPECT_EQ(v, 0x00FF);
    ASSERT_TRUE(tx->get_level_value(2, 0x21, v));
    EXPECT_EQ(v, 2);
    tx_power_table table;
    ASSERT_TRUE(tx->get_table(table));
    EXPECT_EQ(table, (tx_power_table{{1, {{0x20, 0x11}}}, {2, {{0x20, 1}, {0x21, 2}}}}));

    // A change writes the groups back in ascending level order.
    ASSERT_TRUE(tx->set_level_reg(2, 0x20, 0x0A0B));
    ASSERT_TRUE(tx->set_level_reg(0, 0x30, 0x0003));
    // Inside level 2 register 0x21 stays ahead of 0x20: the groups are sorted, their entries are
    // not. The length 0x12 is 18, from groups of 5, 5 and 8 bytes.
    EXPECT_EQ(tx->raw(), (byte_vector{0x04, 0x12, 0x00, 0x03, 0x30, 0x00, 0x03, 0x01, 0x03, 0x20, 0x00, 0x11, 0x02,
                                      0x06, 0x21, 0, 2, 0x20, 0x0A, 0x0B}));

    // A later parse with fewer levels leaves no level of the earlier value.
    ASSERT_TRUE(tx->parse({0x04, 0x05, 0x01, 0x03, 0x20, 0x00, 0x11}));
    ASSERT_TRUE(tx->get_levels(levels));
    EXPECT_EQ(levels, byte_vector{1});
}

// A level group without entries is a level with no registers: the rest of
// the table still reads, also after another level changes.
TEST(tx_power, an_empty_level_group_reads_as_a_level_without_registers)
{
    handle<tx_pwr_level_type> tx = tx_pwr_level_type::create();
    ASSERT_TRUE(tx->parse({0x04, 0x07, 0x00, 0x00, 0x01, 0x03, 0x20, 0x00, 0x11}));
    tx_power_table table;
    ASSERT_TRUE(tx->get_table(table));
    EXPECT_EQ(table, (tx_power_table{{0, {}}, {1, {{0x20, 0x11}}}}));
    byte_vector regs{9};
    // Success with an empty list, whereas a level that is absent from the table returns false.
    EXPECT_TRUE(tx->get_level_regs(regs, 0));
    EXPECT_TRUE(regs.empty());

    ASSERT_TRUE(tx->set_level_reg(2, 0x21, 0x0102));
    ASSERT_TRUE(tx->get_table(table));
    EXPECT_EQ(table, (tx_power_table{{0, {}}, {1, {{0x20, 0x11}}}, {2, {{0x21, 0x0102}}}}));
    const text_lines lines = tx->dump();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Level : 0x00"), lines.end());
}

TEST(tx_power, set_level_reg_refuses_a_table_beyond_255_bytes)
{
    handle<tx_pwr_level_type> tx = tx_pwr_level_type::create();
    // Unlike the register records, a TX power record can be written before any parse: it gets its
    // tag 0x04 here.
    ASSERT_TRUE(tx->set_level_reg(7, 0x20, 0x1234));  // a new table
    EXPECT_EQ(tx->raw(), (byte_vector{0x04, 0x05, 0x07, 0x03, 0x20, 0x12, 0x34}));

    for (int a = 0; a < 82; ++a)
        ASSERT_TRUE(tx->set_level_reg(1, static_cast<std::uint8_t>(a), 1));  // 2 + 246 bytes, + 5 of level 7
    EXPECT_EQ(tx->length(), 253);
    const byte_vector before = tx->raw();
    EXPECT_FALSE(tx->set_level_reg(1, 200, 1));  // 256 bytes
    EXPECT_FALSE(tx->set_level_reg(9, 200, 1));  // 258 bytes
    EXPECT_EQ(tx->raw(), before);
    tx_power_table table;
    ASSERT_TRUE(tx->get_table(table));
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table[1].size(), 82u);
    EXPECT_TRUE(tx->set_level_reg(1, 5, 0x5555));  // a change that keeps the size
}

TEST(tx_power, a_level_holds_at_most_84_entries)
{
    handle<tx_pwr_level_type> tx = tx_pwr_level_type::create();
    // The group count is 84 * 3 = 252 and the value length 252 + 2 = 254. One more entry would
    // bring the value to 257, while rewriting register 83, which is already present, keeps the
    // size.
    ASSERT_TRUE(tx->parse(concat({0x04, 254, 0x01, 252}, reg16_entries(84))));
    EXPECT_FALSE(tx->set_level_reg(1, 200, 1));
    EXPECT_TRUE(tx->set_level_reg(1, 83, 0x0102));
}

TEST(mp_info, decoders_need_13_bytes)
{
    handle<mp_info_tlv_type> info = mp_info_tlv_type::create();
    // The fourth version field is the big-endian pair 01 07, or 263, while each date byte holds
    // two decimal digits: 20 24 reads as 2024.
    ASSERT_TRUE(info->parse({0xF2, 0x0D, 2, 1, 0, 0x01, 0x07, 0x20, 0x24, 0x07, 0x15, 0x07, 0x71, 0xA0, 0x15}));
    int a = 0, b = 0, c = 0, d = 0;
    ASSERT_TRUE(info->get_app_version(a, b, c, d));
    EXPECT_EQ((std::vector<int>{a, b, c, d}), (std::vector<int>{2, 1, 0, 263}));
    int year = 0, month = 0, day = 0;
    ASSERT_TRUE(info->get_production_date(year, month, day));
    EXPECT_EQ((std::vector<int>{year, month, day}), (std::vector<int>{2024, 7, 15}));
    std::uint32_t id = 0;
    ASSERT_TRUE(info->get_device_id(id));
    EXPECT_EQ(id, 0x0771A015u);

    // One byte short. The version and date bytes are all present, yet each decoder refuses,
    // because the length is judged as a whole. The outputs are overwritten with failure values:
    // 255, 0xFFFF for the year and 0xFFFFFFFF for the id.
    ASSERT_TRUE(info->parse({0xF2, 0x0C, 2, 1, 0, 0x01, 0x07, 0x20, 0x24, 0x07, 0x15, 0x07, 0x71, 0xA0}));
    EXPECT_FALSE(info->get_app_version(a, b, c, d));
    EXPECT_EQ((std::vector<int>{a, b, c, d}), (std::vector<int>{255, 255, 255, 255}));
    EXPECT_FALSE(info->get_production_date(year, month, day));
    EXPECT_EQ((std::vector<int>{year, month, day}), (std::vector<int>{0xFFFF, 255, 255}));
    EXPECT_FALSE(info->get_device_id(id));
    EXPECT_EQ(id, 0xFFFFFFFFu);
    EXPECT_EQ(info->dump(), (text_lines{tildes, "    ID : F2", "Length : 0C", "Values : ",
                                        "02 01 00 01 07 20 24 07 15 07 71 A0 ", "Contents : ",
                                        "Format Version : 0xF2"}));
}

TEST(tlv_dump, lines_of_each_class)
{
    struct row {
        byte_vector bytes;
        text_lines lines;  // after "Values : " and the value lines
    };
    // Decoded lines need a usable value: a five-byte address or a two-byte BAT SAR record prints
    // none. The RF row repeats address 0x10, and its second line shows 0x1234 again, not 0xABCD,
    // because the first entry with an address wins. TX power registers are printed in ascending
    // order although 0x21 is stored first.
    const row rows[] = {
        {{0x03, 0x01, 0x01}, {"Rom Code Flow Control is Run EFLASH Code"}},
        {{0x03, 0x01, 0x00}, {"Rom Code Flow Control is Run Rom Code"}},
        {{0x03, 0x00}, {}},
        {{0x06, 0x06, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}, {"BD ADDR is 11:22:33:44:55:66"}},
        {{0x06, 0x05, 0x66, 0x55, 0x44, 0x33, 0x22}, {}},
        {{0x07, 0x06, 0x10, 0x12, 0x34, 0x10, 0xAB, 0xCD},
         {"RF Contents : ", "REG ADDR : 0x10, Value : 0x1234", "REG ADDR : 0x10, Value : 0x1234"}},
        {{0x07, 0x00}, {"RF Contents : "}},
        {{0x08, 0x03, 0x40, 0x00, 0x07}, {"PMU Contents : ", "REG ADDR : 0x40, Value : 0x0007"}},
        {{0x09, 0x06, 0x01, 0x23, 0xDE, 0xAD, 0xBE, 0xEF}, {"BB Contents : ", "REG ADDR : 0x123, Value : 0xDEADBEEF"}},
        {{0x0A, 0x04, 0x0C, 0x80, 0x06, 0x40}, {"BAT SAR Contents : ", "SAR_3V6 Value : 0x0C80", "SAR_1V8 Value : 0x0640"}},
        {{0x0A, 0x02, 0x0C, 0x80}, {"BAT SAR Contents : "}},
        {{0xEE, 0x02, 0x02, 0x01}, {"FT MP Flow Version", "MP Flow Value is 0x02", "FT Flow Value is 0x01"}},
        {{0x04, 0x00}, {}},
        {{0x04, 0x08, 0x05, 0x06, 0x21, 0x00, 0x02, 0x20, 0x01, 0x00},
         {"TX Power Level Contents : ", "Level : 0x05", "ADDR : 0x20, VALUE : 0x100", "ADDR : 0x21, VALUE : 0x02"}},
    };
    for (const auto& r : rows) {
        const handle<tlv_base> record = parsed(r.bytes[0], r.bytes);
        const text_lines lines = record->dump();
        // Sixteen value bytes go on a line, rounded up: 6 bytes give (6 + 15) / 16 = 1 line and an
        // empty value gives 0. The 4 added below are the separator, ID, Length and Values lines.
        const std::size_t value_lines = (r.bytes.size() - 2 + 15) / 16;
        ASSERT_EQ(lines.size(), 4 + value_lines + r.lines.size()) << int{r.bytes[0]};
        EXPECT_EQ(text_lines(lines.begin() + 4 + static_cast<std::ptrdiff_t>(value_lines), lines.end()), r.lines);
    }
}

TEST(tlv_dump, header_splits_the_value_into_lines_of_16)
{
    byte_vector bytes{0x07, 0x12};
    for (int i = 0; i < 18; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i));
    const text_lines lines = parsed(0x07, bytes)->dump();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], tildes);
    EXPECT_EQ(lines[1], "    ID : 07");
    EXPECT_EQ(lines[2], "Length : 12");
    EXPECT_EQ(lines[3], "Values : ");
    EXPECT_EQ(lines[4], "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ");
    EXPECT_EQ(lines[5], "10 11 ");
}

TEST(tlv_chain, records_by_their_tag)
{
    // The stop offset says 9 although the stop record starts at 14 (6 + 8), so the walk goes by
    // the record lengths and not by that field. The two bytes of erased flash, read as tag 0xFF,
    // end it.
    const byte_vector image{0x01, 0x04, 0, 0, 0, 0x09, 0x06, 0x06, 1, 2, 3, 4, 5, 6, 0xEF, 0x01, 0x23, 0xFF, 0xFF};
    tlv_map records;
    ASSERT_TRUE(parse_tlv_chain(image, records));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_NE(dynamic_cast<fw_start_tlv_type*>(records[1].get()), nullptr);
    EXPECT_NE(dynamic_cast<bd_addr_tlv_type*>(records[6].get()), nullptr);
    EXPECT_EQ(records[239]->value(), byte_vector{0x23});
}

TEST(tlv_chain, failures_leave_the_map_unchanged)
{
    struct row {
        const char* name;
        byte_vector bytes;
    };
    // In the first four rows the bad record stands behind a good one, so a walk that stored
    // records in the caller's map as it went would fail this test.
    const row rows[] = {
        {"tag without a class", {0x01, 0x04, 0, 0, 0, 0, 0x05, 0x01, 0x00}},
        {"repeated tag", {0x01, 0x00, 0x07, 0x03, 0x10, 0, 1, 0x07, 0x03, 0x11, 0, 2}},
        {"record beyond the bytes", {0x01, 0x00, 0x07, 0x03, 0x10}},
        {"bad TX power table", {0x01, 0x00, 0x04, 0x01, 0x05}},
        {"empty", {}},
        {"one byte", {0x01}},
    };
    for (const auto& r : rows) {
        tlv_map records{{3, create_tlv(3)}};
        EXPECT_FALSE(parse_tlv_chain(r.bytes, records)) << r.name;
        ASSERT_EQ(records.size(), 1u) << r.name;
        EXPECT_EQ(records.begin()->first, 3u) << r.name;
    }
}

TEST(tlv_chain, first_record_is_always_the_fw_start)
{
    tlv_map records;
    // The first record is taken as tag 1 whatever its tag byte says: class and map key follow
    // that, but tag() still reports the 0x06 that was parsed.
    ASSERT_TRUE(parse_tlv_chain({0x06, 0x04, 0, 0, 0, 0x0A}, records));
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records.count(1), 1u);
    EXPECT_NE(dynamic_cast<fw_start_tlv_type*>(records[1].get()), nullptr);
    EXPECT_EQ(records[1]->tag(), 0x06);
    EXPECT_EQ(records[1]->dump().back(), "FW Stop Offset Value : 0x000A");
}

}  // namespace
