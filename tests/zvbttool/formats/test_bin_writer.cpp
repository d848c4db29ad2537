/*
 * Checks that writing an image to a container file gives the right bytes, and that an image the
 * reader could not take back is refused with no file left. The tests build an image from shared
 * samples, write it through the fixture's save or assemble it in memory, then compare the bytes
 * with an independently built container or parse them again. The fixture swaps in its own clock
 * and filler before a test and puts the former ones back afterwards, so the output is repeatable.
 * The time stamp comes from one shared variable, which must be set before the save that should
 * carry it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "support/file_fixtures.h"
#include "support/scratch_dir.h"
#include "zvbttool/base/byte_order.h"
#include "zvbttool/formats/bin_writer.h"
#include "zvbttool/formats/e2p_readers.h"
#include "zvbttool/platform/random_bytes.h"
#include "zvbttool/platform/seconds_clock.h"
#include "zvbttool/util/digest.h"

namespace test_bin_writer {

using namespace zvbttool;

// Nothing resets this between tests, so a test that looks at the time stamp assigns it first
// instead of relying on zero.
std::int64_t fixed_seconds = 0;

std::int64_t fixed_clock() { return fixed_seconds; }

// The filler the fixtures' container writer puts at 224..255.
void fixture_filler(std::uint8_t* out, std::size_t count)
{
    // Counting from 224 makes the byte at file offset k equal the low byte of k * 37. Offset 224
    // gives 8288, which is 0x2060, so 0x60 is stored.
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::uint8_t>((224 + i) * 37);
}

// Fixes the time of writing and the filler for one test.
class bin_writer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The setters return the source that was active before. Both are kept for TearDown, since
        // otherwise later tests in the same process would go on using this clock and filler.
        previous_clock = platform::set_seconds_source(&fixed_clock);
        previous_bytes = platform::set_random_byte_source(&fixture_filler);
    }
    void TearDown() override
    {
        platform::set_seconds_source(previous_clock);
        platform::set_random_byte_source(previous_bytes);
    }

    // save_bin into the scratch folder; the file's bytes, empty when none was written.
    bool save(const bin_image& image, byte_vector& file, std::uint32_t& checksum)
    {
        const auto path = scratch.file("out.bin");
        // A test may save more than once to this path. Without the removal, a refused save would
        // leave the earlier file to be read, and the checks for an empty result would see old
        // bytes.
        std::filesystem::remove(path);
        const bool ok = e2pfile::save_bin(image, zv_test::wide_path(path), checksum);
        file = zv_test::to_bytes(zv_test::scratch_dir::read(path));
        return ok;
    }

    zv_test::scratch_dir scratch;
    platform::seconds_source previous_clock = nullptr;
    platform::random_byte_source previous_bytes = nullptr;
};

bin_image full_image()
{
    bin_image image = zv_test::sample_image(600);
    image.txt_files.push_back(zv_test::sample_text_file());
    ipf_patch patch = zv_test::sample_patch();
    patch.name = "volume.ipf";
    // The patch gets its own text as its line list, with empty lines dropped, so that the list can
    // be compared directly after reading back.
    patch.lines = zv_test::without_empty(zv_test::ipf_lines(patch));
    image.ipf_files.push_back(patch);
    return image;
}

TEST_F(bin_writer, bytes_equal_the_independent_writer_and_read_back)
{
    const bin_image image = full_image();
    // The writer stamps the clock's time, while the independent writer uses the stamp in the
    // image. The byte comparison below holds only when the two agree.
    fixed_seconds = image.header.time_stamp;
    byte_vector file;
    std::uint32_t checksum = 0;
    ASSERT_TRUE(save(image, file, checksum));
    EXPECT_EQ(file, zv_test::container_bytes(image, 4));

    bin_image out;
    ASSERT_TRUE(e2pfile::load_bin(zv_test::wide_path(scratch.file("out.bin")), out));
    EXPECT_EQ(out.format, 4);
    EXPECT_EQ(out.header.checksum, checksum);
    // The last four bytes are the stored seal and are not part of what it covers. The checksum
    // handed back is the sum of the whole digest's bytes, not those four bytes read as a number.
    EXPECT_EQ(checksum, digest_byte_sum(e2pfile::seal_digest(file.data(), file.size() - 4)));
    EXPECT_EQ(out.v4_word, image.v4_word);
    EXPECT_EQ(out.header.device_key, image.header.device_key);
    EXPECT_EQ(out.header.version, image.header.version);
    EXPECT_EQ(out.header.company, image.header.company);
    EXPECT_EQ(out.header.project, image.header.project);
    EXPECT_EQ(out.header.header_word, image.header.header_word);
    EXPECT_EQ(out.header.time_stamp, image.header.time_stamp);
    EXPECT_EQ(out.header.data, image.header.data);
    EXPECT_EQ(out.base_header.time_stamp, image.base_header.time_stamp);
    EXPECT_EQ(out.base_header.data, image.base_header.data);
    EXPECT_EQ(out.base_header.company, image.base_header.company);
    ASSERT_EQ(out.txt_files.size(), 1u);
    EXPECT_EQ(out.txt_files[0].name, image.txt_files[0].name);
    EXPECT_EQ(out.txt_files[0].lines, image.txt_files[0].lines);
    EXPECT_EQ(out.txt_files[0].cells, image.txt_files[0].cells);
    ASSERT_EQ(out.ipf_files.size(), 1u);
    const ipf_patch& patch = out.ipf_files[0];
    EXPECT_EQ(patch.name, "volume.ipf");
    EXPECT_EQ(patch.device, image.ipf_files[0].device);
    EXPECT_EQ(patch.version, image.ipf_files[0].version);
    EXPECT_EQ(patch.brief, image.ipf_files[0].brief);
    EXPECT_EQ(patch.lines, image.ipf_files[0].lines);
    ASSERT_EQ(patch.entries.size(), 2u);
    EXPECT_EQ(patch.entries[1].kind, e2p_record::kind_value);
    EXPECT_EQ(patch.entries[1].mask, 0xF0);
}

TEST_F(bin_writer, time_of_writing_and_filler_come_from_the_seams)
{
    const bin_image image = zv_test::sample_image(512);
    fixed_seconds = 0x12345678;
    byte_vector first;
    std::uint32_t checksum = 0;
    ASSERT_TRUE(save(image, first, checksum));
    EXPECT_EQ(le32(first, 16), 0x12345678u);
    // The filler source counts from 0 and adds 224 itself, so the expected value can be written
    // with the file offset alone.
    for (std::size_t i = 224; i < 256; ++i)
        EXPECT_EQ(first[i], static_cast<std::uint8_t>(i * 37));

    fixed_seconds = 0x12345679;
    byte_vector second;
    std::uint32_t checksum2 = 0;
    ASSERT_TRUE(save(image, second, checksum2));
    // One second more changes the stamp at offset 16. That offset lies inside the sealed body, so
    // the four seal bytes at the end must change as well.
    EXPECT_NE(first, second);
    EXPECT_NE(byte_vector(first.end() - 4, first.end()), byte_vector(second.end() - 4, second.end()));
}

TEST_F(bin_writer, layout_limits)
{
    struct limit_case {
        const char* what;
        std::size_t data_size;
        std::size_t base_size;
        std::size_t company_size;
        bool written;
    };
    // Each limit is tried on both sides: 512 data bytes pass and 511 do not, 32 characters of
    // company pass and 33 do not. The base data must also be as long as the main data, so 600
    // against 512 is refused although both lengths are allowed alone.
    const limit_case cases[] = {
        {"512 data bytes", 512, 512, 4, true},
        {"511 data bytes", 511, 511, 4, false},
        {"base data of another length", 600, 512, 4, false},
        {"32-character company", 512, 512, 32, true},
        {"33-character company", 512, 512, 33, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bin_image image = zv_test::sample_image(c.data_size);
        image.base_header.data.assign(c.base_size, 0xFF);
        image.header.company.assign(c.company_size, 'C');
        byte_vector file;
        std::uint32_t checksum = 0;
        EXPECT_EQ(save(image, file, checksum), c.written);
        EXPECT_EQ(file.empty(), !c.written);
        if (!c.written)
            continue;
        // Offset 92 holds the length of the records area. One record takes 8 bytes of tag and
        // length, a 128-byte block and n data bytes, which makes 648 for n = 512.
        const std::size_t n = c.data_size;
        // With no files the records area is the 0x1000 record alone.
        EXPECT_EQ(be32(file, 92), 136u + n);
        // The records start right behind the 256-byte header and the data, at 768 for n = 512.
        // This offset and the length before it are big-endian, while the data length at 88 is
        // little-endian.
        EXPECT_EQ(be32(file, 96), 256u + n);
        EXPECT_EQ(le32(file, 88), n);
        if (c.company_size == 32) {
            // The company field runs from 20 to 51, so 32 characters fill it to the last byte and
            // a 33rd would land in the project field at 52.
            EXPECT_EQ(std::string(file.begin() + 20, file.begin() + 52), std::string(32, 'C'));
            EXPECT_NE(file[52], 0);  // the project follows with no terminator between
        }
        bin_image out;
        ASSERT_TRUE(e2pfile::parse_bin(file, out));
        EXPECT_EQ(out.header.company, image.header.company);
        EXPECT_EQ(out.header.checksum, checksum);
    }
}

TEST_F(bin_writer, patch_from_a_file_carries_its_lines)
{
    bin_image image = zv_test::sample_image(512);
    ipf_patch patch = zv_test::sample_patch();
    patch.name = "from_disk.ipf";  // read from an .ipf: no lines
    // The test means something only if the sample comes without lines, because the writer then has
    // to produce the list from the patch itself.
    ASSERT_TRUE(patch.lines.empty());
    image.ipf_files.push_back(patch);
    byte_vector file;
    std::uint32_t checksum = 0;
    ASSERT_TRUE(save(image, file, checksum));
    bin_image out;
    ASSERT_TRUE(e2pfile::parse_bin(file, out));
    ASSERT_EQ(out.ipf_files.size(), 1u);
    // A reader that requires the line list finds it, holding the patch text.
    EXPECT_EQ(out.ipf_files[0].lines, zv_test::without_empty(zv_test::ipf_lines(patch)));
    ipf_patch reparsed;
    EXPECT_TRUE(e2pfile::parse_ipf(out.ipf_files[0].lines, reparsed));
}

TEST_F(bin_writer, records_the_reader_would_refuse_refuse_the_image)
{
    struct refused_case {
        const char* what;
        void (*spoil)(bin_image&);
    };
    // The lambdas capture nothing, which is what lets them convert to the plain function pointer
    // in the struct. A list holding just an empty text counts as no list, since empty texts are
    // dropped on writing.
    const refused_case cases[] = {
        {"text file without cells", [](bin_image& i) { i.txt_files[0].cells.clear(); }},
        {"text file whose only header text is empty", [](bin_image& i) { i.txt_files[0].lines = {""}; }},
        {"text file without name", [](bin_image& i) { i.txt_files[0].name.clear(); }},
        {"patch without name", [](bin_image& i) { i.ipf_files[0].name.clear(); }},
        {"patch without entries", [](bin_image& i) { i.ipf_files[0].entries.clear(); }},
        {"patch the patch writer refuses", [](bin_image& i) { i.ipf_files[0].brief = "say \"hi\""; }},
        {"patch entry of another kind", [](bin_image& i) { i.ipf_files[0].entries[0].kind = 2; }},
        {"base company too long", [](bin_image& i) { i.base_header.company.assign(33, 'x'); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new image for every case keeps one case's damage from causing the refusal in the next.
        bin_image image = full_image();
        c.spoil(image);
        byte_vector file;
        std::uint32_t checksum = 0;
        EXPECT_FALSE(save(image, file, checksum));
        EXPECT_TRUE(file.empty());
    }
}

TEST_F(bin_writer, empty_header_texts_are_left_out_of_the_list)
{
    bin_image image = zv_test::sample_image(512);
    e2p_image text = zv_test::sample_text_file();
    // An empty string ends a stored list for the reader. Written as it stands, this list would
    // come back as "first" alone, so the writer has to drop the empty text to keep "second".
    text.lines = {"first", "", "second"};
    image.txt_files.push_back(text);
    ipf_patch patch = zv_test::sample_patch();
    patch.name = "p.ipf";
    patch.lines = {"", "DEVICE 0771A015"};
    image.ipf_files.push_back(patch);
    e2pfile::assembled_bin assembled;
    ASSERT_TRUE(e2pfile::assemble_bin(image, 1, e2pfile::filler_bytes{}, assembled));
    bin_image out;
    ASSERT_TRUE(e2pfile::parse_bin(assembled.bytes, out));
    ASSERT_EQ(out.txt_files.size(), 1u);
    EXPECT_EQ(out.txt_files[0].lines, (std::vector<std::string>{"first", "second"}));
    ASSERT_EQ(out.ipf_files.size(), 1u);
    EXPECT_EQ(out.ipf_files[0].lines, (std::vector<std::string>{"DEVICE 0771A015"}));
    EXPECT_EQ(out.header.checksum, assembled.checksum);
}

TEST_F(bin_writer, an_unwritable_path_fails)
{
    byte_vector file;
    std::uint32_t checksum = 0;
    const auto path = scratch.file("no_such_folder") / "out.bin";
    // The parent folder does not exist, so the save fails at the file and not at the image. A
    // checksum that was filled in is therefore no sign of success; only the return value is.
    EXPECT_FALSE(e2pfile::save_bin(zv_test::sample_image(512), zv_test::wide_path(path), checksum));
    EXPECT_NE(checksum, 0u);  // set once the bytes were assembled
}

}  // namespace
