#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "romsmith/ext_merge.h"
#include "support/device_keys.h"
#include "support/ext_data_fixtures.h"
#include "support/file_fixtures.h"
#include "support/scratch_dir.h"
#include "zvbttool/base/byte_order.h"
#include "zvbttool/formats/e2p_readers.h"

namespace test_ext_merge {

using namespace zvbttool;
using namespace zvbttool::romsmith::kw6301;
namespace fx = zv_test::ext;

constexpr std::uint32_t wide_key = 0x07E18A28;    // P 0x800, E 0xA00
constexpr std::uint32_t family_key = zv_test::kw6301_001_key;   // P = E = 0x600, kw6301 family
constexpr std::size_t image_size = 0x10000;

struct file_spec {
    std::string name;
    std::vector<byte_vector> blocks;  // between DEV_ID and the Ender
    std::map<std::uint32_t, byte_vector> plain = {};
    bool with_ability = true;
    bool with_dev_id = true;
};

class ext_merge : public ::testing::Test {
protected:
    // A default image of 64 KB: bytes i & 0x7F, an RF dynamic block at 0x200
    // with registers 0x14 (0x02A8) and 0x20 (0x1234), ended by 0xFF.
    static byte_vector default_image(std::size_t size = image_size)
    {
        byte_vector image(size);
        for (std::size_t i = 0; i < size; ++i)
            image[i] = static_cast<std::uint8_t>(i & 0x7F);
        const byte_vector rf = {0x14, 0x02, 0xA8, 0x20, 0x12, 0x34, 0xFF};
        if (size > 0x210)
            std::copy(rf.begin(), rf.end(), image.begin() + 0x200);
        return image;
    }

    // Written as an EEPROM text file with the fixture builder, read back as the
    // generate page reads it.
    ext_data_file file_of(const file_spec& spec, std::uint32_t key = wide_key)
    {
        std::vector<byte_vector> blocks;
        if (spec.with_dev_id)
            blocks.push_back(fx::dev_id(key));
        blocks.insert(blocks.end(), spec.blocks.begin(), spec.blocks.end());
        if (spec.with_ability)
            blocks.push_back(fx::ability({{0x0001, 1}}));
        if (spec.with_dev_id)
            blocks.push_back(fx::ender());
        const auto path = scratch.file(spec.name);
        EXPECT_TRUE(fx::write_ext_text_file(path, {"Project Name : fixture", "Brief : ext"}, spec.plain, blocks));
        e2p_image text;
        EXPECT_TRUE(e2pfile::load_txt(zv_test::wide_path(path), text));
        auto file = read_ext_data_file(spec.name, e2pfile::image_diff_map(text.cells));
        EXPECT_TRUE(file.valid) << spec.name << ": " << file.error_text;
        return file;
    }

    ext_merge_context context(const std::vector<file_spec>& specs, std::uint32_t key = wide_key,
                              std::size_t size = image_size)
    {
        ext_merge_context ctx;
        ctx.set_default_image(default_image(size), key);
        for (const auto& spec : specs)
            EXPECT_TRUE(ctx.add_ext_file(spec.name, file_of(spec, key))) << ctx.error_text;
        return ctx;
    }

    zv_test::scratch_dir scratch;
};

TEST_F(ext_merge, no_input_files_give_the_16_byte_stream)
{
    auto ctx = context({});
    std::vector<std::uint16_t> out;
    ASSERT_TRUE(ctx.merge_ext_image(out)) << ctx.error_text;
    EXPECT_EQ(ctx.merged_length, 0xA00u + 16);
    const std::vector<std::uint16_t> stream(out.begin() + 0xA00, out.begin() + 0xA10);
    EXPECT_EQ(stream, (std::vector<std::uint16_t>{0x01, 0x00, 0x00, 0x04, 0x07, 0xE1, 0x8A, 0x28, 0x90, 0x00, 0x00,
                                                  0x00, 0x99, 0x66, 0x00, 0x00}));
    // The end marker behind the stream, and bytes 44/45 pointing to it.
    EXPECT_EQ(out[0xA10], 0xFF);
    EXPECT_EQ(out[0xA11], 0xFF);
    EXPECT_EQ(out[44], 0x0A);
    EXPECT_EQ(out[45], 0x10);
    // Unused pointers restored from the default image, their lengths 0.
    EXPECT_EQ(out[11], 11);
    EXPECT_EQ(out[13], 0);
    EXPECT_EQ(out[46], 46);
    EXPECT_EQ(out[49], 0);
    EXPECT_EQ(out[0x900], 0x00);  // default bytes elsewhere
    EXPECT_EQ(out[0x901], 0x01);
}

TEST_F(ext_merge, ui_blocks_and_device_keys)
{
    ext_merge_context ctx;
    ctx.set_default_image(default_image(), wide_key);
    ASSERT_TRUE(ctx.add_ext_file("a.txt", file_of({"a.txt", {fx::ui_block({1, 2, 3})}})));
    EXPECT_TRUE(ctx.add_ext_file("b.txt", file_of({"b.txt", {fx::ui_block({1, 2, 3})}})));
    EXPECT_FALSE(ctx.add_ext_file("c.txt", file_of({"c.txt", {fx::ui_block({1, 2, 4})}})));
    EXPECT_EQ(ctx.error_text, "ui customer version mot same");
    EXPECT_FALSE(ctx.add_ext_file("a.txt", file_of({"a.txt", {}})));
    EXPECT_EQ(ctx.error_text, "repeat file info");

    // A text file without extension data has no device key.
    const auto plain = file_of({"plain.txt", {}, {{0x10, {1}}}, false, false});
    EXPECT_FALSE(ctx.add_ext_file("plain.txt", plain));
    EXPECT_EQ(ctx.error_text, "plain.txt device id not same as default bin");
    EXPECT_FALSE(ctx.add_patch_file("p.ipf", family_key, {}));
    EXPECT_EQ(ctx.error_text, "p.ipf device id not same as default bin");

    // The UI block of the first file goes behind DEV_ID.
    std::vector<std::uint16_t> out;
    ASSERT_TRUE(ctx.merge_ext_image(out)) << ctx.error_text;
    EXPECT_EQ(out[0xA08], 0x02);
    EXPECT_EQ(out[0xA0B], 0x03);
    EXPECT_EQ(out[0xA0E], 0x03);
}

TEST_F(ext_merge, cross_dependencies)
{
    auto ctx = context({{"a.txt", {fx::depend({{0xD000, 0x01000002, 3}})}},
                        {"b.txt", {}, {}, false},  // no Ability block
                        {"c.txt", {fx::ability({{0xD000, 0x01000001}})}, {}, false}});
    std::vector<std::uint16_t> out;
    ASSERT_FALSE(ctx.merge_ext_image(out));
    EXPECT_EQ(ctx.error_text, "check file a.txt depend not correct\nDSP (0xD000)   >=  Version 001.000.000.002\n");

    ctx = context({{"a.txt", {fx::depend({{0xD000, 0x01000002, 3}})}},
                   {"c.txt", {fx::ability({{0xD000, 0x01000002}})}, {}, false}});
    EXPECT_TRUE(ctx.check_cross_dependencies()) << ctx.error_text;

    // Left pending by every other file.
    ctx = context({{"a.txt", {fx::depend({{0x6000, 1, 1}})}}});
    EXPECT_FALSE(ctx.check_cross_dependencies());
    EXPECT_EQ(ctx.error_text, "check file a.txt depend not correct\nMulti Tone (0x6000)   ==  Version 000.000.000.001\n");
}

TEST_F(ext_merge, bit_blocks)
{
    auto ctx = context({{"a.txt", {fx::bits({{0x20, 0x0C, 1}})}}, {"b.txt", {fx::bits({{0x20, 0x03, 1}})}}});
    std::vector<std::uint16_t> out;
    ASSERT_TRUE(ctx.merge_ext_image(out)) << ctx.error_text;
    EXPECT_EQ(ctx.merged_bits.at(0x20), (bit_setting{0x0F, 1}));
    EXPECT_EQ(out[0x20], 0xF1);  // unset overlay cell counts as 0xFF: (0xFF & ~0x0F) | (1 & 0x0F)

    ctx = context({{"a.txt", {fx::bits({{0x20, 0x0C, 1}})}}, {"b.txt", {fx::bits({{0x20, 0x04, 1}})}}});
    EXPECT_FALSE(ctx.merge_ext_image(out));
    EXPECT_EQ(ctx.error_text, "repeat bit mask modify");

    // A BIT address beyond the overlay (P = 0x800 for BIN output).
    ctx = context({{"a.txt", {fx::bits({{0x800, 0x01, 1}})}}});
    EXPECT_FALSE(ctx.merge_ext_image(out));
    EXPECT_EQ(ctx.error_text, "a.txt ext data out of EEPROM size");
}

TEST_F(ext_merge, plain_areas)
{
    auto ctx = context({{"a.txt", {}, {{12, {0xA1}}, {0x40, {0xA2}}}}, {"b.txt", {}, {{12, {0xB1}}}}});
    std::vector<std::uint16_t> out;
    ASSERT_TRUE(ctx.merge_ext_image(out)) << ctx.error_text;
    EXPECT_EQ(ctx.overlay[12], 0xA1);  // the first file's byte stays
    EXPECT_EQ(out[0x40], 0xA2);

    ctx = context({{"a.txt", {}, {{0x40, {0xA2}}}}, {"b.txt", {}, {{0x40, {0xB2}}}}});
    EXPECT_FALSE(ctx.merge_ext_image(out));
    EXPECT_EQ(ctx.error_text, "repeat addr : 0040 at file b.txt");

    // The header's pointer bytes (11..17, 44..57) are shared: 0x30 (48) keeps the first file's byte.
    ctx = context({{"a.txt", {}, {{0x30, {0xA2}}}}, {"b.txt", {}, {{0x30, {0xB2}}}}});
    EXPECT_TRUE(ctx.merge_ext_image(out)) << ctx.error_text;
    EXPECT_EQ(ctx.overlay[0x30], 0xA2);

    // Byte 18 is shared only in the kw6301 family.
    ctx = context({{"a.txt", {}, {{18, {1}}}}, {"b.txt", {}, {{18, {2}}}}}, family_key);
    EXPECT_TRUE(ctx.merge_ext_image(out)) << ctx.error_text;
    ctx = context({{"a.txt", {}, {{18, {1}}}}, {"b.txt", {}, {{18, {2}}}}});
    EXPECT_FALSE(ctx.merge_ext_image(out));
}

TEST_F(ext_merge, rqlt_entries)
{
    const auto rqlt_file = [](std::vector<fx::rf_entry> rf, std::vector<fx::bit_entry> eeprom) {
        return file_spec{"r.txt", {fx::rqlt(1, rf, eeprom), fx::ability({{0x7000, 1}})}, {}, false};
    };
    const struct {
        std::uint16_t mask;
        std::uint16_t value;
        std::string error;
    } register_14[] = {
        {0xFFFF, 0x02A8, ""},
        {0xFFFF, 0x02A9, ""},
        {0xFFFF, 0x06A8, "RF Register 0x14 merge fail, bit 10's value not correct"},
    };
    for (const auto& c : register_14) {
        SCOPED_TRACE(c.value);
        auto ctx = context({rqlt_file({{0x14, c.mask, c.value}}, {})});
        std::vector<std::uint16_t> out;
        EXPECT_EQ(ctx.merge_ext_image(out), c.error.empty());
        EXPECT_EQ(ctx.error_text, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(out[0x201], c.value >> 8);
            EXPECT_EQ(out[0x202], c.value & 0xFF);
        }
    }

    // A register the block lacks is appended; EEPROM entries are masked over the default byte.
    auto ctx = context({rqlt_file({{0x30, 0x00FF, 0x5566}}, {{0x40, 0x0F, 0x05}})});
    std::vector<std::uint16_t> out;
    ASSERT_TRUE(ctx.merge_ext_image(out)) << ctx.error_text;
    EXPECT_EQ(out[0x206], 0x30);
    EXPECT_EQ(out[0x207], 0x55);
    EXPECT_EQ(out[0x208], 0x66);
    EXPECT_EQ(out[0x40], (0x40 & 0xF0) | 0x05);

    ctx = context({rqlt_file({}, {{0x800, 0x0F, 0x05}})});
    EXPECT_FALSE(ctx.merge_ext_image(out));
    EXPECT_EQ(ctx.error_text, "RQLT EEPROM addr : 0800 More Than EEPROM Basic Information");

    ctx = context({{"a.txt", {}, {}, false, true}, rqlt_file({{0x30, 0x00FF, 1}}, {})});
    ctx.files.begin()->second.blocks.erase(ext_id::ability);
    EXPECT_FALSE(ctx.merge_ext_image(out));
    EXPECT_EQ(ctx.error_text, "get file info fail ");

    // The RF block may not grow past its item's 84 bytes.
    std::vector<fx::rf_entry> many;
    for (std::uint8_t reg = 0x40; reg < 0x40 + 27; ++reg)
        many.push_back({reg, 0xFFFF, 1});
    ctx = context({rqlt_file(many, {})});
    EXPECT_FALSE(ctx.merge_ext_image(out));
    EXPECT_EQ(ctx.error_text, "RF Dynamic Block Size More Than Max 84");
}

TEST_F(ext_merge, relocated_payloads_and_their_pointers)
{
    // Multi Tone: 20 entries {u8 length, u16 address}; Voice Prompt: 20 entries {u16 length, u16 address}.
    byte_vector tones(60 + 10, 0);
    tones[0] = 4;
    tones[3] = 6;
    tones[6] = 0;  // ends the table
    tones[9] = 9;
    byte_vector prompts(80 + 8, 0);
    prompts[1] = 3;
    prompts[5] = 5;
    auto ctx = context({{"a.txt", {fx::versioned(0xD200, 1, {0xE1, 0xE2}), fx::versioned(0x6000, 1, tones)}},
                        {"b.txt", {fx::versioned(0x6100, 1, prompts)}}});
    std::vector<std::uint16_t> out;
    ASSERT_TRUE(ctx.merge_ext_image(out)) << ctx.error_text;

    const std::uint32_t i2s_at = 0xA00 + 8;  // behind DEV_ID
    const std::uint32_t tones_at = i2s_at + 2;
    const std::uint32_t prompts_at = tones_at + 70;
    EXPECT_EQ(out[11] * 256 + out[12], i2s_at);
    EXPECT_EQ(out[13] * 256 + out[14], 2u);
    EXPECT_EQ(out[46] * 256 + out[47], tones_at);
    EXPECT_EQ(out[48] * 256 + out[49], 70u);
    EXPECT_EQ(out[50] * 256 + out[51], prompts_at);
    EXPECT_EQ(out[i2s_at], 0xE1);
    EXPECT_EQ(out[tones_at + 1] * 256 + out[tones_at + 2], tones_at + 60);
    EXPECT_EQ(out[tones_at + 4] * 256 + out[tones_at + 5], tones_at + 64);
    EXPECT_EQ(out[tones_at + 10] * 256 + out[tones_at + 11], 0u);  // behind the length 0
    EXPECT_EQ(out[prompts_at + 2] * 256 + out[prompts_at + 3], prompts_at + 80);
    EXPECT_EQ(out[prompts_at + 6] * 256 + out[prompts_at + 7], prompts_at + 83);
    // Unused pointers come from the default image.
    EXPECT_EQ(out[54], 54);
    EXPECT_EQ(out[56], 0);

    // Two files filling one pointer.
    ctx = context({{"a.txt", {fx::versioned(0xD100, 1, {1})}}, {"b.txt", {fx::versioned(0xD100, 1, {2})}}});
    EXPECT_FALSE(ctx.merge_ext_image(out));
    EXPECT_EQ(ctx.error_text, "extend data repeat on b.txt fail");

    // A Multi Tone payload of 30 bytes: only its ten entries are walked.
    byte_vector short_tones(30, 1);
    ctx = context({{"a.txt", {fx::versioned(0x6000, 1, short_tones)}}});
    ASSERT_TRUE(ctx.merge_ext_image(out)) << ctx.error_text;
    const std::uint32_t at = 0xA08;
    EXPECT_EQ(out[48] * 256 + out[49], 30u);
    EXPECT_EQ(out[at + 27 + 1] * 256 + out[at + 27 + 2], at + 60 + 9);
    EXPECT_EQ(out[at + 30], 0x90);  // the Ability block follows directly
}

TEST_F(ext_merge, patch_area_in_the_stream)
{
    auto ctx = context({{"a.txt", {fx::versioned(0xD000, 1, fx::dsp_payload(byte_vector(16, 0xC1)))}}}, family_key);
    std::vector<std::uint16_t> out;
    ASSERT_TRUE(ctx.merge_ext_image(out)) << ctx.error_text;
    const std::uint32_t area = 0x600 + 8;
    EXPECT_EQ(out[44] * 256 + out[45], area);
    EXPECT_EQ(out[area + 2] * 256 + out[area + 3], area + 124);
    EXPECT_EQ(out[area + 124], 0xC1);
    EXPECT_EQ(ctx.merged_length, area + 124 + 16 + 4 + 6 + 4);

    ctx = context({{"a.txt", {fx::versioned(0xD000, 1, fx::dsp_payload({1}, 0))}}});
    EXPECT_FALSE(ctx.merge_ext_image(out));
    EXPECT_EQ(ctx.error_text, "get merge data fail");
}

TEST_F(ext_merge, patch_files)
{
    const auto data = [](std::uint32_t address, byte_vector bytes) {
        return e2p_record(e2p_record::kind_data, "", address, std::move(bytes), 0);
    };
    const auto value = [](std::uint32_t address, std::uint8_t v, std::uint8_t mask) {
        return e2p_record(e2p_record::kind_value, "", address, byte_vector{v}, mask);
    };
    std::vector<std::uint16_t> out;

    auto ctx = context({});
    ASSERT_TRUE(ctx.add_patch_file("p.ipf", wide_key, {data(image_size - 1, {0x5A})}));
    ASSERT_TRUE(ctx.merge_ext_image(out)) << ctx.error_text;
    EXPECT_EQ(out[image_size - 1], 0x5A);
    EXPECT_EQ(ctx.merged_length, image_size);

    ctx = context({});
    ASSERT_TRUE(ctx.add_patch_file("p.ipf", wide_key, {data(image_size, {0x5A})}));
    EXPECT_FALSE(ctx.merge_ext_image(out));
    EXPECT_EQ(ctx.error_text, "patch ipf file p.ipf addr 10000 more than eep size 0x10000");

    ctx = context({});
    ASSERT_TRUE(ctx.add_patch_file("p.ipf", wide_key, {data(0x100, {1})}));
    ASSERT_TRUE(ctx.add_patch_file("q.ipf", wide_key, {data(0xFF, {1, 2})}));
    EXPECT_FALSE(ctx.merge_ext_image(out));
    EXPECT_EQ(ctx.error_text, "patch ipf file q.ipf repeat addr : 0x0100");

    // A value/mask record on the last byte makes the image reach it.
    ctx = context({});
    ASSERT_TRUE(ctx.add_patch_file("p.ipf", wide_key, {value(image_size - 1, 0x01, 0x0F)}));
    ASSERT_TRUE(ctx.merge_ext_image(out)) << ctx.error_text;
    EXPECT_EQ(ctx.merged_length, image_size);
    EXPECT_EQ(out[image_size - 1], ((image_size - 1) & 0x70) | 0x01);

    ctx = context({});
    ASSERT_TRUE(ctx.add_patch_file("p.ipf", wide_key, {value(0x30, 1, 0x03), value(0x30, 2, 0x06)}));
    EXPECT_FALSE(ctx.merge_ext_image(out));
    EXPECT_EQ(ctx.error_text, "repeat bit modify");

    // Patch output: only what the patches set, and the records handed out.
    std::vector<e2p_record> bits;
    ctx = context({});
    ASSERT_TRUE(ctx.add_patch_file("p.ipf", wide_key, {data(0x100, {7}), value(image_size - 1, 1, 1)}));
    ASSERT_TRUE(ctx.merge_ext_patch(out, bits)) << ctx.error_text;
    EXPECT_EQ(out.size(), image_size);
    EXPECT_EQ(out[0x100], 7);
    EXPECT_EQ(out[0x101], unset_cell);
    ASSERT_EQ(bits.size(), 1u);

    ctx = context({});
    ASSERT_TRUE(ctx.add_patch_file("p.ipf", wide_key, {value(image_size, 1, 1)}));
    EXPECT_FALSE(ctx.merge_ext_patch(out, bits));
    EXPECT_EQ(ctx.error_text, "IPF Addr Mroe Than Bin Size");

    ctx = context({});
    ASSERT_TRUE(ctx.add_patch_file("p.ipf", wide_key, {value(0x30, 1, 0x03), value(0x30, 2, 0x06)}));
    EXPECT_FALSE(ctx.merge_ext_patch(out, bits));
    EXPECT_EQ(ctx.error_text, "IPF Bit Modify Repeat, Addr : 0x0030, First Mask : 0x03, Second Mask : 0x06");
}

TEST_F(ext_merge, patch_output_with_files)
{
    auto ctx = context({{"a.txt", {}, {{0x40, {0xA2}}}}});
    std::vector<std::uint16_t> out;
    std::vector<e2p_record> bits;
    ASSERT_TRUE(ctx.merge_ext_patch(out, bits)) << ctx.error_text;
    EXPECT_EQ(out[0x40], 0xA2);
    EXPECT_EQ(out[0x41], unset_cell);
    EXPECT_EQ(out[0xA00], 0x01);
    EXPECT_EQ(out[0x900], unset_cell);
}

TEST_F(ext_merge, images_too_short_are_refused)
{
    std::vector<std::uint16_t> out;
    auto ctx = context({}, wide_key, 0xA00 + 17);  // one byte short of stream and end marker
    EXPECT_FALSE(ctx.merge_ext_image(out));
    EXPECT_EQ(ctx.error_text, "default bin ext data out of EEPROM size");
    ctx = context({}, wide_key, 0xA00 + 18);
    EXPECT_TRUE(ctx.merge_ext_image(out)) << ctx.error_text;
    ctx = context({}, wide_key, 0x100);
    EXPECT_FALSE(ctx.merge_ext_image(out));

    // The RF dynamic block outside the overlay: a default image that ends inside it.
    ctx = context({{"r.txt", {fx::rqlt(1, {{0x14, 0xFFFF, 0x02A8}}, {}), fx::ability({{0x7000, 1}})}, {}, false}},
                  wide_key, 0x100);
    EXPECT_FALSE(ctx.merge_ext_image(out));
}

}  // namespace
