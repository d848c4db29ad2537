/*
 * Checks how a whole extension data file is read and how the patch code of several files is joined
 * into one area. Cells below 0x800 are plain data, and from 0x800 on a stream of blocks begins
 * with the device id and normally closes with an ender. The reader tests build such streams and
 * look at validity, dependencies and entry queries. The patch area tests read named files first
 * and pass the resulting map to collect_patch_code, which lays out header and code for a given
 * base address.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "romsmith/ext_data_file.h"
#include "romsmith/ext_patch_area.h"
#include "support/ext_data_fixtures.h"
#include "zvbttool/base/byte_order.h"

namespace test_ext_data_file {

using namespace zvbttool;
using namespace zvbttool::romsmith::kw6301;
namespace fx = zv_test::ext;

constexpr std::uint32_t key = 0x07E18A28;

ext_data_file read(const std::vector<byte_vector>& blocks, const std::map<std::uint32_t, byte_vector>& plain = {})
{
    return read_ext_data_file("f.txt", fx::ext_runs(plain, blocks));
}

TEST(ext_data_file, plain_only_and_streams_at_the_wrong_address)
{
    // The second run fills the last two plain cells, 0x7FE and 0x7FF. Cells that no run covers
    // must read as unset_cell and not as zero.
    auto file = read({}, {{0x10, {1, 2}}, {0x7FE, {3, 4}}});
    EXPECT_TRUE(file.valid);
    EXPECT_TRUE(file.blocks.empty());
    EXPECT_EQ(file.device_key, no_device_key);
    EXPECT_EQ(file.plain_cells.size(), 0x800u);
    EXPECT_EQ(file.plain_cells[0x10], 1);
    EXPECT_EQ(file.plain_cells[0x7FF], 4);
    EXPECT_EQ(file.plain_cells[0x12], unset_cell);
    EXPECT_EQ(file.file_name, "f.txt");

    // The first run at or above 0x800 starts above it: no extension data.
    file = read_ext_data_file("g.txt", {{0x10, {1}}, {0x801, fx::dev_id(key)}});
    EXPECT_TRUE(file.valid);
    EXPECT_TRUE(file.blocks.empty());
    EXPECT_EQ(file.device_key, no_device_key);
    EXPECT_EQ(file.plain_cells[0x10], 1);
}

TEST(ext_data_file, run_across_0x800)
{
    // Sixteen bytes from 0x7F0 end at 0x7FF, so the device id starts exactly at 0x800 inside the
    // same run. The reader has to split the run there.
    byte_vector run(16, 0x11);
    for (const auto& b : {fx::dev_id(key), fx::ui_block(byte_vector(16, 0x22)), fx::ender()})
        run.insert(run.end(), b.begin(), b.end());
    // 16 plain bytes, 8 of device id, 4 + 16 of ui block and 4 of ender make 48; another length
    // would mean that the blocks do not lie where the test assumes.
    ASSERT_EQ(run.size(), 48u);
    const auto file = read_ext_data_file("f.txt", {{0x7F0, run}});
    EXPECT_TRUE(file.valid) << file.error_text;
    EXPECT_EQ(file.device_key, key);
    EXPECT_EQ(file.plain_cells[0x7F0], 0x11);
    EXPECT_EQ(file.plain_cells[0x7FF], 0x11);
    EXPECT_EQ(file.plain_cells[0x7EF], unset_cell);
    // The device id and the ender count as blocks too.
    EXPECT_EQ(file.blocks.size(), 3u);
    byte_vector ui;
    ASSERT_TRUE(file.serialize_ui_block(ui));
    EXPECT_EQ(ui, fx::ui_block(byte_vector(16, 0x22)));
}

TEST(ext_data_file, stream_refusals)
{
    // The stream holds 14 bytes of this block, but its inner size field makes it 10 + 256 = 266
    // long, so stepping over it would run past the end of the data.
    const byte_vector rqlt_long = fx::block(0x7000, {0, 0, 0, 1, 0x01, 0x00, 0, 0, 0, 0});  // declares 256 bytes
    // Several refusals carry no text, so validity has to be read from valid. In the last row the
    // rule 2 asks for a version greater than 2 and the file brings exactly 2, so the dependency
    // fails.
    const struct {
        const char* what;
        std::vector<byte_vector> blocks;
        std::string error;
    } cases[] = {
        {"dev id alone", {fx::dev_id(key)}, "content not correct"},
        {"one byte behind", {fx::dev_id(key), {0x99}}, "content not correct"},
        {"unknown id", {fx::dev_id(key), fx::block(0x8001, {}), fx::ender()}, "progeam error"},
        {"invalid block", {fx::dev_id(key), fx::bits({{0x20, 0x0C, 2}}), fx::ender()}, ""},
        {"cut block", {fx::dev_id(key), {0xD1, 0x00, 0x00, 0x20, 1}}, "Not Enough Data"},
        {"no dev id first", {fx::ender(), fx::dev_id(key)}, ""},
        {"dev id all ones", {fx::dev_id(0xFFFFFFFF), fx::ender()}, ""},
        {"dev id cut", {{0x01, 0x00, 0x00, 0x04, 0x07}}, "Not Enough Data"},
        {"block past the stream", {fx::dev_id(key), rqlt_long}, ""},
        {"depend fails", {fx::dev_id(key), fx::depend({{0xD000, 2, 2}}), fx::versioned(0xD000, 2, fx::dsp_payload({1})),
                          fx::ender()}, "check depend version not correct"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = read(c.blocks);
        EXPECT_FALSE(file.valid);
        EXPECT_EQ(file.error_text, c.error);
    }
}

TEST(ext_data_file, dependencies)
{
    // Version 3 is greater than 2, so the 0xD000 dependency is met inside the file and dropped.
    // Nothing here provides 0x6000, so that one stays pending for other files to meet.
    auto file = read({fx::dev_id(key), fx::depend({{0xD000, 2, 2}, {0x6000, 1, 1}}),
                      fx::versioned(0xD000, 3, fx::dsp_payload({1})), fx::ability({{0xD000, 3}}), fx::ender()});
    ASSERT_TRUE(file.valid) << file.error_text;
    dependency_map pending;
    ASSERT_TRUE(file.get_pending_dependencies(pending));
    EXPECT_EQ(pending, (dependency_map{{0x6000, {1, 1}}}));
    ability_map abilities;
    ASSERT_TRUE(file.get_abilities(abilities));
    EXPECT_EQ(abilities, (ability_map{{0xD000, 3}}));

    // A missing block leaves the file valid with the dependency pending; a block that is present
    // in an unsuitable version makes the file invalid.
    file = read({fx::dev_id(key), fx::depend({{0xD000, 2, 2}}), fx::ender()});
    ASSERT_TRUE(file.valid);
    ASSERT_TRUE(file.get_pending_dependencies(pending));
    EXPECT_EQ(pending, (dependency_map{{0xD000, {2, 2}}}));
    // Without an ability or bit block the getters return false, which tells absence apart from
    // success.
    EXPECT_FALSE(file.get_abilities(abilities));
    bit_map bits;
    EXPECT_FALSE(file.get_bits(bits));
    EXPECT_FALSE(file.has_rqlt_rf_entries());
}

TEST(ext_data_file, at_most_200_blocks_behind_dev_id)
{
    std::vector<byte_vector> blocks = {fx::dev_id(key)};
    // These fill the limit exactly, with the device id not counted. The unknown blocks after them
    // would make the file invalid if they were read, so a valid result proves that reading stops
    // at 200, even with no ender seen.
    for (int i = 0; i < 200; ++i)
        blocks.push_back(fx::bits({}));
    for (int i = 0; i < 50; ++i)
        blocks.push_back(fx::block(0x8001, {}));  // never read
    const auto file = read(blocks);
    EXPECT_TRUE(file.valid) << file.error_text;
}

TEST(ext_data_file, rqlt_queries)
{
    const auto file = read({fx::dev_id(key), fx::rqlt(1, {{0x14, 0xFFFF, 0x02A8}}, {{0x30, 0x0F, 0x05}}), fx::ender()});
    ASSERT_TRUE(file.valid) << file.error_text;
    EXPECT_TRUE(file.has_rqlt_rf_entries());
    EXPECT_TRUE(file.has_rqlt_eeprom_entries());
    rf_entry_map rf;
    ASSERT_TRUE(file.get_rqlt_rf_entries(rf));
    EXPECT_EQ(rf, (rf_entry_map{{0x14, {0xFFFF, 0x02A8}}}));
    eeprom_entry_map eeprom;
    ASSERT_TRUE(file.get_rqlt_eeprom_entries(eeprom));
    EXPECT_EQ(eeprom, (eeprom_entry_map{{0x30, {0x0F, 0x05}}}));
}

// Wraps each stream in a device id and an ender and reads it under its name. The map orders files
// by name, whatever order a test lists them in, and collect_patch_code depends on that order when
// two files bring the same kind of code.
std::map<std::string, ext_data_file> files_of(const std::map<std::string, std::vector<byte_vector>>& streams)
{
    std::map<std::string, ext_data_file> files;
    for (const auto& [name, blocks] : streams) {
        auto all = blocks;
        all.insert(all.begin(), fx::dev_id(key));
        all.push_back(fx::ender());
        files[name] = read_ext_data_file(name, fx::ext_runs({}, all));
        EXPECT_TRUE(files[name].valid) << name << ": " << files[name].error_text;
    }
    return files;
}

TEST(ext_patch_area, dsp_and_8051_of_the_124_byte_layout)
{
    const byte_vector dsp_code(0x100, 0xC1);
    const byte_vector code_8051(0x20, 0xC2);
    const auto files = files_of({{"a.txt", {fx::versioned(0xD000, 1, fx::dsp_payload(dsp_code))}},
                                 {"b.txt", {fx::versioned(0x8000, 1, fx::payload_8051(code_8051))}}});
    byte_vector area;
    ASSERT_TRUE(collect_patch_code(files, 0x0C00, area));
    ASSERT_EQ(area.size(), 124u + 0x100 + 0x20);
    // Code starts behind the header, at 0x0C00 + 124 = 0x0C7C. The 8051 code follows 0x100 bytes
    // of DSP code, which puts it at 0x0D7C.
    EXPECT_EQ(be16(area, 2), 0x0C7C);
    EXPECT_EQ(be16(area, 39), 0x0D7C);
    EXPECT_EQ(area[0], 0xAA);
    EXPECT_EQ(area[38], 0xD0);   // DSP header up to the 8051 part
    EXPECT_EQ(area[43], 1);      // 8051 header from there
    EXPECT_EQ(area[123], 0x80);
    EXPECT_EQ(area[124], 0xC1);  // DSP code 124 bytes in
    EXPECT_EQ(area[124 + 0xFF], 0xC1);
    EXPECT_EQ(area[124 + 0x100], 0xC2);

    // 8051 code alone keeps its own header.
    byte_vector alone;
    ASSERT_TRUE(collect_patch_code(files_of({{"b.txt", {fx::versioned(0x8000, 1, fx::payload_8051(code_8051))}}}),
                                   0x0C00, alone));
    // With no DSP code in front, the 8051 code starts right behind the header, so its address is
    // 0x0C7C and not 0x0D7C.
    EXPECT_EQ(be16(alone, 39), 0x0C7C);
    EXPECT_EQ(alone[2], 0x80);  // no DSP address written
}

TEST(ext_patch_area, the_190_byte_layout_and_the_last_file_winning)
{
    byte_vector area;
    ASSERT_TRUE(collect_patch_code(
        files_of({{"k.txt", {fx::versioned(0xD001, 1, fx::kw6304_payload(byte_vector(8, 0x64 + 1), 1, 2, 3))}}}),
        0x0A10, area));
    ASSERT_EQ(area.size(), 190u + 8);
    // Both the address and the area size use this layout's 190-byte header: 0x0A10 + 190 = 0x0ACE,
    // and 190 + 8 = 198 bytes.
    EXPECT_EQ(be16(area, 2), 0x0A10 + 190);
    EXPECT_EQ(area[190], 0x65);

    // Two DSP files of the 0xD000 kind: the one whose name sorts last.
    ASSERT_TRUE(collect_patch_code(files_of({{"b.txt", {fx::versioned(0xD000, 1, fx::dsp_payload({0xB1}))}},
                                             {"a.txt", {fx::versioned(0xD000, 1, fx::dsp_payload({0xA1}))}}}),
                                   0x0C00, area));
    // One header and one code byte: the file that sorts last replaces the earlier code and is not
    // appended to it.
    ASSERT_EQ(area.size(), 125u);
    EXPECT_EQ(area[124], 0xB1);

    // No patch code: an empty area.
    ASSERT_TRUE(collect_patch_code(files_of({{"a.txt", {}}}), 0x0C00, area));
    EXPECT_TRUE(area.empty());
}

TEST(ext_patch_area, refusals)
{
    const auto d000 = fx::versioned(0xD000, 1, fx::dsp_payload({1}));
    const auto d001 = fx::versioned(0xD001, 1, fx::kw6304_payload({1}, 1, 0, 0));
    const struct {
        const char* what;
        std::map<std::string, std::vector<byte_vector>> streams;
    } cases[] = {
        {"both DSP kinds in one file", {{"a.txt", {d000, d001}}}},
        {"both DSP kinds in two files", {{"a.txt", {d000}}, {"b.txt", {d001}}}},
        {"no patch counted", {{"a.txt", {fx::versioned(0xD000, 1, fx::dsp_payload({1}, 0))}}}},
        {"payload shorter than the header", {{"a.txt", {fx::versioned(0xD000, 1, fx::dsp_payload({1}, 1, 100))}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // files_of expects every file to read as valid, so the refusals below come from joining
        // the patch code and not from parsing.
        auto files = files_of(c.streams);
        byte_vector area;
        EXPECT_FALSE(collect_patch_code(files, 0x0C00, area));
    }

    patch_code_set set;
    byte_vector short_code = fx::dsp_payload(byte_vector(4, 1));
    short_code.pop_back();  // the code length says 4, 3 follow
    EXPECT_FALSE(split_dsp_patch(short_code, layout_124, set));
    EXPECT_TRUE(split_dsp_patch(fx::dsp_payload(byte_vector(4, 1)), layout_124, set));
    // The length counts the code alone; the 124 header bytes are kept apart in dsp_header.
    EXPECT_EQ(set.dsp_length, 4);
    EXPECT_EQ(set.dsp_header.size(), 124u);
}

}  // namespace
