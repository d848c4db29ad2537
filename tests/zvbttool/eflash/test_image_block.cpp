/*
 * Builds, loads, edits, merges and dumps blocks of tag-length-value records and compares the
 * results with reference images. A block keeps its records in the map tlvs, keyed by tag: setters
 * change the map, the build functions turn it into bytes, and load_image fills it from bytes. An
 * embedded flash image has a firmware chain followed by an MP chain, while an SRAM image has the
 * firmware chain alone. The MP information record takes version and date from the fixture's fixed
 * values, so these must be set before set_mp_info or build_ef_image runs.
 */
#include <gtest/gtest.h>

#include "support/fixed_version_date.h"
#include "support/tlv_images.h"
#include "zvbttool/eflash/image_block.h"

namespace test_image_block {

using namespace zvbttool::zvbtdev::zvbteflash;
using zvbttool::byte_vector;
using zvbttool::handle;

constexpr std::uint32_t device_id = 0x0771A015;
const std::string tildes(54, '~');

// Every test runs with the program version 1.2.3.4 on 2024-07-15.
class image_block : public ::testing::Test {
protected:
    zv_test::fixed_version_date fixed{"1.2.3.4", {2024, 7, 15}};
};

TEST_F(image_block, sram_images_of_the_firmware_chain)
{
    handle<ib_sram_type> block = ib_sram_type::create({2, 1});
    // The stray 0xAA must be gone afterwards: a build replaces the output instead of appending to
    // it.
    byte_vector image{0xAA};
    ASSERT_TRUE(build_sram_image(image, *block));
    EXPECT_EQ(image, zv_test::sram_image_empty());

    ASSERT_TRUE(block->set_rf_reg(0x10, 0x1234));
    ASSERT_TRUE(build_sram_image(image, *block));
    EXPECT_EQ(image, zv_test::sram_image_rf());
    // The stop offset counts the bytes before the stop record: 6 for tag 1, 4 for tag 2 and 5 for
    // the RF record make 15, or 0x0F.
    EXPECT_EQ(block->tlvs[1]->value(), (byte_vector{0, 0, 0, 0x0F}));

    // Records of the MP chain stay out of an SRAM image.
    ASSERT_TRUE(set_mp_info(*block, device_id));
    ASSERT_TRUE(build_sram_image(image, *block));
    EXPECT_EQ(image, zv_test::sram_image_rf());
}

TEST_F(image_block, embedded_flash_image_with_the_mp_chain)
{
    handle<ib_ef_type> block = ib_ef_type::create({2, 0}, {2, 0});
    byte_vector image;
    // No set_mp_info call comes first: the build itself makes the MP information record from the
    // program version, the date and this id.
    ASSERT_TRUE(build_ef_image(image, *block, device_id));
    EXPECT_EQ(image, zv_test::ef_image_empty());

    handle<ib_ef_type> loaded = ib_ef_type::create({2, 0}, {2, 0});
    ASSERT_TRUE(load_image(*loaded, zv_test::ef_image_full()));
    ASSERT_TRUE(build_ef_image(image, *loaded, device_id));
    EXPECT_EQ(image, zv_test::ef_image_full());
}

TEST_F(image_block, mp_chain_failures_leave_the_firmware_chain)
{
    byte_vector fw_chain = zv_test::ef_image_empty();
    // 16 bytes are exactly the firmware chain: 6 for tag 1, 4 for tag 2 and 6 for the stop record.
    // The cut removes the MP chain, which starts with tag 0xF0.
    fw_chain.resize(16);
    struct row {
        const char* name;
        byte_vector mp_fmt_version;
        std::uint32_t id;
    };
    const row rows[] = {
        {"no MP format version", {}, device_id},
        {"no device id", {2, 0}, 0xFFFFFFFF},
    };
    for (const auto& r : rows) {
        handle<ib_ef_type> block = ib_ef_type::create({2, 0}, r.mp_fmt_version);
        byte_vector image;
        // False does not mean an empty output here: the firmware chain is still delivered when the
        // MP chain fails, so a caller must test the result and not the size of the image.
        EXPECT_FALSE(build_ef_image(image, *block, r.id)) << r.name;
        EXPECT_EQ(image, fw_chain) << r.name;
    }
    fixed.set_version("2.1.0");
    handle<ib_ef_type> block = ib_ef_type::create({2, 0}, {2, 0});
    byte_vector image;
    EXPECT_FALSE(build_ef_image(image, *block, device_id));
    EXPECT_EQ(image, fw_chain);
}

TEST_F(image_block, mp_information_from_version_text_and_date)
{
    struct row {
        const char* version;
        bool ok;
        byte_vector bytes;
    };
    // The parts become three single bytes and a big-endian 16-bit number, each cut to its width:
    // 300 gives 0x2C (300 - 256) and 65537 gives 0x0001. A part that is empty, negative or not a
    // number counts as 0, and so does the fourth field when a fifth part follows. Fewer than four
    // parts are refused.
    const row rows[] = {
        {"2.1.x.7", true, {0x02, 0x01, 0x00, 0x00, 0x07}},
        {"2.1.0", false, {}},
        {"300.1.2.65537", true, {0x2C, 0x01, 0x02, 0x00, 0x01}},
        {"1.2.3.4.5", true, {0x01, 0x02, 0x03, 0x00, 0x00}},
        {"..-1.", true, {0x00, 0x00, 0x00, 0x00, 0x00}},
        {"", false, {}},
    };
    for (const auto& r : rows) {
        fixed.set_version(r.version);
        handle<ib_ef_type> block = ib_ef_type::create({2, 0}, {2, 0});
        ASSERT_EQ(set_mp_info(*block, 0x01020304), r.ok) << r.version;
        if (!r.ok) {
            EXPECT_TRUE(block->tlvs.empty()) << r.version;
            continue;
        }
        // Length 0x0D is 13: 5 bytes of version, 4 of date and 4 of device id. The date is stored
        // as decimal digits, two to a byte, so 2024 becomes 0x20 0x24.
        byte_vector expected{0xF2, 0x0D};
        expected.insert(expected.end(), r.bytes.begin(), r.bytes.end());
        expected.insert(expected.end(), {0x20, 0x24, 0x07, 0x15, 0x01, 0x02, 0x03, 0x04});
        EXPECT_EQ(block->tlvs.at(242)->raw(), expected) << r.version;
    }

    // A second call updates the record in place.
    fixed.set_version("9.8.7.6");
    fixed.set_date({1999, 12, 31});
    handle<ib_ef_type> block = ib_ef_type::create({2, 0}, {2, 0});
    ASSERT_TRUE(load_image(*block, zv_test::ef_image_empty()));
    const tlv_base* record = block->tlvs.at(242).get();
    ASSERT_TRUE(set_mp_info(*block, device_id));
    EXPECT_EQ(block->tlvs.at(242).get(), record);
    std::string text, year, month, day;
    ASSERT_TRUE(block->get_mp_app_version_text(text));
    EXPECT_EQ(text, "9.8.7.6");
    ASSERT_TRUE(block->get_production_date_text(year, month, day));
    EXPECT_EQ(year + "/" + month + "/" + day, "1999/12/31");
}

TEST_F(image_block, format_record_follows_the_block_version)
{
    // This block has no format version, although the loaded image carries one. The build drops the
    // loaded tag 2 record, so the stop offset falls from 0x0F to 0x0B (6 + 5). The map loses the
    // entry too: building changes the block.
    handle<ib_sram_type> block = ib_sram_type::create({});
    ASSERT_TRUE(load_image(*block, zv_test::sram_image_rf()));
    ASSERT_EQ(block->tlvs.count(2), 1u);
    byte_vector image;
    ASSERT_TRUE(build_sram_image(image, *block));
    EXPECT_EQ(image, (byte_vector{0x01, 0x04, 0, 0, 0, 0x0B, 0x07, 0x03, 0x10, 0x12, 0x34, 0xEF, 0x04, 0x23, 0x45,
                                  0x4E, 0x44}));
    EXPECT_EQ(block->tlvs.count(2), 0u);
}

TEST_F(image_block, failed_load_keeps_the_old_records)
{
    handle<ib_sram_type> block = ib_sram_type::create({2, 1});
    ASSERT_TRUE(load_image(*block, zv_test::sram_image_rf()));
    const tlv_map before = block->tlvs;
    // Offset 10 follows the 6 bytes of tag 1 and the 4 of tag 2, so the changed byte is the tag of
    // the RF record. The records before it are well formed and must still not reach the block.
    byte_vector broken = zv_test::sram_image_rf();
    broken[10] = 0x05;  // tag 5 has no class
    EXPECT_FALSE(load_image(*block, broken));
    EXPECT_EQ(block->tlvs, before);
    EXPECT_FALSE(load_image(*block, {0x01, 0x04, 0, 0}));
    EXPECT_EQ(block->tlvs, before);

    // A successful load replaces the whole map instead of merging into it, so the RF record of the
    // first image is gone.
    ASSERT_TRUE(load_image(*block, zv_test::sram_image_empty()));
    EXPECT_EQ(block->tlvs.count(7), 0u);
}

TEST_F(image_block, record_getters_and_setters)
{
    handle<ib_ef_type> block = ib_ef_type::create({2, 0}, {2, 0});
    std::uint8_t mp = 0, ft = 0, flow = 0;
    EXPECT_FALSE(block->get_ft_mp_flow(mp, ft));
    ASSERT_TRUE(block->set_ft_mp_flow(1, 0));
    ASSERT_TRUE(block->set_ft_mp_flow(2, 3));
    ASSERT_TRUE(block->get_ft_mp_flow(mp, ft));
    EXPECT_EQ(mp, 2);
    EXPECT_EQ(ft, 3);
    ASSERT_TRUE(block->tlvs[238]->set_value({2, 3, 4}));
    EXPECT_FALSE(block->get_ft_mp_flow(mp, ft));

    EXPECT_FALSE(block->get_code_flow(flow));
    // A getter that fails still writes its output, here 255, so only the return value can tell a
    // missing record from a stored 255.
    EXPECT_EQ(flow, 255);
    ASSERT_TRUE(block->set_code_flow(1));
    ASSERT_TRUE(block->get_code_flow(flow));
    EXPECT_EQ(flow, 1);

    const byte_vector address{0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
    byte_vector out{1};
    EXPECT_FALSE(block->get_bd_addr(out));
    EXPECT_TRUE(out.empty());
    // A refused address must not leave an empty record behind, and the same call after a good one
    // must leave the old address in place.
    EXPECT_FALSE(block->set_bd_addr({1, 2, 3, 4, 5}));
    EXPECT_EQ(block->tlvs.count(6), 0u);
    ASSERT_TRUE(block->set_bd_addr(address));
    EXPECT_FALSE(block->set_bd_addr({1, 2, 3, 4, 5}));
    ASSERT_TRUE(block->get_bd_addr(out));
    EXPECT_EQ(out, address);

    std::uint16_t sar_3v6 = 0, sar_1v8 = 0;
    EXPECT_FALSE(block->get_bat_sar(sar_3v6, sar_1v8));
    EXPECT_EQ(sar_3v6, 255);
    ASSERT_TRUE(block->set_bat_sar(0x0C80, 0x0640));
    ASSERT_TRUE(block->get_bat_sar(sar_3v6, sar_1v8));
    EXPECT_EQ(sar_3v6, 0x0C80);
    EXPECT_EQ(sar_1v8, 0x0640);

    std::uint16_t v16 = 0;
    std::uint32_t v32 = 0;
    EXPECT_FALSE(block->get_pmu_reg(0x40, v16));
    ASSERT_TRUE(block->set_pmu_reg(0x40, 7));
    ASSERT_TRUE(block->get_pmu_reg(0x40, v16));
    EXPECT_EQ(v16, 7);
    ASSERT_TRUE(block->set_bb_reg(0x0123, 0xDEADBEEF));
    ASSERT_TRUE(block->set_bb_reg(0x0123, 0xCAFEF00D));
    ASSERT_TRUE(block->get_bb_reg(0x0123, v32));
    EXPECT_EQ(v32, 0xCAFEF00D);
    EXPECT_EQ(block->tlvs[9]->length(), 6);

    tx_power_table table{{9, {}}};
    EXPECT_FALSE(block->get_tx_pwr_table(table));
    EXPECT_TRUE(table.empty());
    ASSERT_TRUE(block->set_tx_pwr(5, 0x20, 0x22));
    ASSERT_TRUE(block->set_tx_pwr(0, 0x20, 0x11));
    ASSERT_TRUE(block->get_tx_pwr_table(table));
    EXPECT_EQ(table, (tx_power_table{{0, {{0x20, 0x11}}}, {5, {{0x20, 0x22}}}}));

    // A new TX power table that cannot be written leaves the block without one.
    handle<ib_ef_type> other = ib_ef_type::create({2, 0}, {2, 0});
    // 84 entries of 3 bytes and the 2-byte group header make 254. A second level would add 5 more,
    // 259 in all, which the one-byte length cannot hold.
    for (int a = 0; a < 84; ++a)
        ASSERT_TRUE(other->set_tx_pwr(1, static_cast<std::uint8_t>(a), 1));
    EXPECT_FALSE(other->set_tx_pwr(2, 0, 1));

    int a = 0, b = 0, c = 0, d = 0;
    std::uint32_t id = 0;
    EXPECT_FALSE(block->get_mp_app_version(a, b, c, d));
    EXPECT_EQ(a, 255);
    EXPECT_FALSE(block->get_device_id(id));
    EXPECT_EQ(id, 0xFFFFFFFFu);
    ASSERT_TRUE(set_mp_info(*block, device_id));
    ASSERT_TRUE(block->get_device_id(id));
    EXPECT_EQ(id, device_id);
}

TEST_F(image_block, merge_register_records)
{
    handle<ib_sram_type> sram = ib_sram_type::create({2, 1});
    handle<ib_ef_type> ef = ib_ef_type::create({2, 0}, {2, 0});
    ASSERT_TRUE(load_image(*ef, zv_test::ef_image_full()));

    // Nothing to merge.
    EXPECT_TRUE(sram->merge_rf_into(*ef));
    std::uint16_t v = 0;
    ASSERT_TRUE(ef->get_rf_reg(0x11, v));
    EXPECT_EQ(v, 0xABCD);

    // Into a block without the record: both hold the same object.
    ASSERT_TRUE(sram->set_rf_reg(0x10, 0x0001));
    handle<ib_sram_type> fresh = ib_sram_type::create({2, 1});
    ASSERT_TRUE(sram->merge_rf_into(*fresh));
    EXPECT_EQ(fresh->tlvs.at(7), sram->tlvs.at(7));
    // Written through sram and read through fresh: after such a merge neither block can change the
    // record alone.
    ASSERT_TRUE(sram->set_rf_reg(0x12, 0x0002));
    ASSERT_TRUE(fresh->get_rf_reg(0x12, v));
    EXPECT_EQ(v, 2);

    // Into a block with the record: entry by entry, the others kept.
    ASSERT_TRUE(sram->merge_rf_into(*ef));
    EXPECT_EQ(ef->tlvs.at(7)->raw(),
              (byte_vector{0x07, 0x09, 0x10, 0x00, 0x01, 0x11, 0xAB, 0xCD, 0x12, 0x00, 0x02}));

    ASSERT_TRUE(sram->set_bb_reg(0x0123, 0x01020304));
    ASSERT_TRUE(sram->set_bb_reg(0x0200, 0x05060708));
    ASSERT_TRUE(sram->merge_bb_into(*ef));
    std::uint32_t v32 = 0;
    ASSERT_TRUE(ef->get_bb_reg(0x0123, v32));
    EXPECT_EQ(v32, 0x01020304u);
    ASSERT_TRUE(ef->get_bb_reg(0x0200, v32));
    EXPECT_EQ(v32, 0x05060708u);

    ASSERT_TRUE(sram->set_pmu_reg(0x41, 9));
    ASSERT_TRUE(sram->merge_pmu_into(*ef));
    ASSERT_TRUE(ef->get_pmu_reg(0x40, v));
    EXPECT_EQ(v, 7);
    ASSERT_TRUE(ef->get_pmu_reg(0x41, v));
    EXPECT_EQ(v, 9);

    // A source record without a whole entry cannot be listed.
    ASSERT_TRUE(sram->tlvs.at(8)->set_value({0x41, 0x00}));
    // Two bytes are less than one 3-byte PMU entry. A source without the record counts as a
    // success with nothing to do, but a source whose record has no whole entry is a failure.
    EXPECT_FALSE(sram->merge_pmu_into(*ef));
}

TEST_F(image_block, dump_of_an_embedded_flash_image)
{
    handle<ib_ef_type> block = ib_ef_type::create({2, 0}, {2, 0});
    ASSERT_TRUE(load_image(*block, zv_test::ef_image_empty()));
    text_lines lines{"old"};
    ASSERT_TRUE(block->dump(lines));
    // Records come in ascending tag order. Each stop offset matches the layout: tag 0xEF starts at
    // byte 10 (0x0A) and tag 0xFE at byte 41 (0x29), after 16 + 6 + 4 + 15 bytes. Value lines end
    // in a space, and the tag 2 record has no Contents line.
    const text_lines expected{
        tildes, "    ID : 01", "Length : 04", "Values : ", "00 00 00 0A ", "Contents : ",
        "FW Stop Offset Value : 0x000A",
        tildes, "    ID : 02", "Length : 02", "Values : ", "02 00 ", "FW Format Version", "Main Version is 0x02",
        "Sub Version is 0x00",
        tildes, "    ID : EF", "Length : 04", "Values : ", "23 45 4E 44 ", "Contents : ", "FW Stop Value : # E N D",
        tildes, "    ID : F0", "Length : 04", "Values : ", "00 00 00 29 ", "Contents : ",
        "MP Stop Offset Value : 0x0029",
        tildes, "    ID : F1", "Length : 02", "Values : ", "02 00 ", "Contents : ", "MP Format Main Version : 0x02",
        "MP Format Sub  Version : 0x00",
        tildes, "    ID : F2", "Length : 0D", "Values : ", "01 02 03 00 04 20 24 07 15 07 71 A0 15 ", "Contents : ",
        "Format Version : 0xF2", "MP Application Version : 1.2.3.4", "Production Date : 2024//07//15",
        "Device ID : 0x0771A015",
        tildes, "    ID : FE", "Length : 04", "Values : ", "23 45 4E 44 ", "Contents : ", "MP Stop Value : # E N D",
    };
    EXPECT_EQ(lines, expected);
}

}  // namespace
