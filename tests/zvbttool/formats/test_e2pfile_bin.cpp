/*
 * Checks how the parser takes container files apart: which layouts it accepts, which it refuses,
 * and what it keeps when a record inside is bad. Most input comes from the fixtures' container
 * builder, while one file is laid out by hand so that the builder and the parser cannot share a
 * mistake unnoticed. Parsing has two levels of strictness. A wrong seal or frame refuses the file
 * and leaves the output alone, whereas a bad record only ends the walk over the records. Any edit
 * to a finished file has to be followed by a new seal, or the seal check hides the rule under
 * test.
 */
#include <gtest/gtest.h>

#include "support/file_fixtures.h"
#include "zvbttool/util/digest.h"
#include "zvbttool/formats/e2pfile.h"
#include "zvbttool/util/fixed_settings.h"
#include "zvbttool/util/sha256.h"

namespace test_e2pfile_bin {

using namespace zvbttool;
using zv_test::byte_vector;

// Adds up the bytes without using the library's own digest sum, so the expected checksums do not
// rest on the function that may have produced them. Works for byte vectors and digests alike.
template <class Bytes>
std::uint32_t byte_sum(const Bytes& bytes)
{
    std::uint32_t sum = 0;
    for (auto b : bytes)
        sum += b;
    return sum;
}

// The final four bytes are the stored seal and are left out of the digest. The file must hold at
// least four bytes, since the subtraction is unsigned and would wrap around.
std::uint32_t seal_sum(const byte_vector& file) { return byte_sum(e2pfile::seal_digest(file.data(), file.size() - 4)); }

byte_vector concat(std::initializer_list<byte_vector> parts)
{
    byte_vector all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Compares the stored fields but not the checksum, which the tests check on their own because it
// is derived. The last argument is false for a base header from a record, which carries neither
// the flag nor the header word.
void expect_same_header(const e2p_header& got, const e2p_header& want, bool with_flag_and_word = true)
{
    EXPECT_EQ(got.device_key, want.device_key);
    EXPECT_EQ(got.version, want.version);
    EXPECT_EQ(got.company, want.company);
    EXPECT_EQ(got.project, want.project);
    EXPECT_EQ(got.time_stamp, want.time_stamp);
    EXPECT_EQ(got.data, want.data);
    if (with_flag_and_word) {
        EXPECT_EQ(got.flag, want.flag);
        EXPECT_EQ(got.header_word, want.header_word);
    }
}

// Holds one text file and two patches, the first with a line list and the second without. Both
// forms must be readable, because a patch record may leave its lines out.
bin_image full_sample()
{
    bin_image image = zv_test::sample_image();
    image.header.flag = true;
    image.txt_files.push_back(zv_test::sample_text_file());
    ipf_patch patch = zv_test::sample_patch();
    patch.name = "volume.ipf";
    patch.lines = {"DEVICE 0771A015", "VERSION 00010002"};
    image.ipf_files.push_back(patch);
    // The builder stores patch files without their text lines.
    patch.name = "second.ipf";
    patch.lines.clear();
    image.ipf_files.push_back(patch);
    return image;
}

TEST(e2pfile_bin, every_container_version_is_accepted)
{
    const bin_image image = full_sample();
    for (int version : {2, 3, 4}) {
        SCOPED_TRACE(version);
        const byte_vector file = zv_test::container_bytes(image, version);
        bin_image out;
        ASSERT_TRUE(e2pfile::parse_bin(file, out));
        EXPECT_EQ(out.format, version);
        expect_same_header(out.header, image.header);
        EXPECT_EQ(out.header.checksum, seal_sum(file));
        // Only version 4 carries this word. Older versions must report zero and not whatever their
        // header has at that place.
        EXPECT_EQ(out.v4_word, version == 4 ? image.v4_word : 0u);
        // Version 2 has no records area, so the base header is a copy of the main one, checksum
        // included, and both file lists stay empty.
        if (version == 2) {
            expect_same_header(out.base_header, out.header);
            EXPECT_EQ(out.base_header.checksum, out.header.checksum);
            EXPECT_TRUE(out.txt_files.empty());
            EXPECT_TRUE(out.ipf_files.empty());
            continue;
        }
        expect_same_header(out.base_header, image.base_header, false);
        // The base record stores neither of these two, so they keep their default values.
        EXPECT_FALSE(out.base_header.flag);
        EXPECT_EQ(out.base_header.header_word, 0u);
        const byte_vector& base = image.base_header.data;
        // The base checksum is taken over the base data alone, without a header, unlike the main
        // one, which covers the whole file up to the seal.
        EXPECT_EQ(out.base_header.checksum, byte_sum(e2pfile::seal_digest(base.data(), base.size())));

        ASSERT_EQ(out.txt_files.size(), 1u);
        EXPECT_EQ(out.txt_files[0].name, image.txt_files[0].name);
        EXPECT_EQ(out.txt_files[0].lines, image.txt_files[0].lines);
        EXPECT_EQ(out.txt_files[0].cells, image.txt_files[0].cells);

        ASSERT_EQ(out.ipf_files.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            const ipf_patch& got = out.ipf_files[i];
            const ipf_patch& want = image.ipf_files[i];
            EXPECT_EQ(got.name, want.name);
            EXPECT_EQ(got.device, want.device);
            EXPECT_EQ(got.version, want.version);
            EXPECT_EQ(got.brief, want.brief);
            EXPECT_EQ(got.lines, want.lines);
            ASSERT_EQ(got.entries.size(), want.entries.size());
            for (std::size_t k = 0; k < got.entries.size(); ++k) {
                EXPECT_EQ(got.entries[k].kind, want.entries[k].kind);
                EXPECT_EQ(got.entries[k].address, want.entries[k].address);
                EXPECT_EQ(got.entries[k].data, want.entries[k].data);
                EXPECT_EQ(got.entries[k].mask, want.entries[k].mask);
                // Comments of patch entries are not stored in the container, so they come back
                // empty whatever the source patch had.
                EXPECT_TRUE(got.entries[k].comment.empty());
            }
        }
    }
}

// A version 4 container laid out byte by byte from the format table, without
// the fixtures' writer, sealed with plain SHA-256 over the body and the seal text.
TEST(e2pfile_bin, hand_laid_version_4_container)
{
    // Overwrites bytes in place and never grows the vector, so the target range must already
    // exist.
    auto put = [](byte_vector& b, std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    };
    // The bytes that are not set below stay zero, including the range 224..255. The parser accepts
    // that, so it does not depend on the filler's content.
    byte_vector file(256, 0);
    // The magic is followed by the version number as a byte, which must agree with the digit. The
    // 1 at offset 7 is the flag.
    put(file, 0, {'E', 'H', 'V', '4', 4, 0, 0, 1});
    put(file, 8, {0x11, 0x22, 0x33, 0x44});   // device key, big-endian
    put(file, 12, {0x01, 0x02, 0x03, 0x04});  // version, big-endian
    put(file, 16, {0xDD, 0xCC, 0xBB, 0xAA});  // time stamp, little-endian
    put(file, 20, {'c', 'o'});
    put(file, 52, {'p', 'r'});
    put(file, 84, {0xCA, 0xFE, 0xBA, 0xBE});  // header word, big-endian
    // The data length is the little-endian field among big-endian ones. 514 is 0x0202; read the
    // other way round, the four bytes would give 0x02020000.
    put(file, 88, {0x02, 0x02, 0, 0});        // n = 514, little-endian
    // 514 + 256 = 770, which is 0x0302.
    put(file, 96, {0, 0, 0x03, 0x02});        // records at n + 256, big-endian
    put(file, 100, {0, 0, 0x12, 0x34});       // v4 word, big-endian
    for (int i = 0; i < 514; ++i)
        file.push_back(static_cast<std::uint8_t>(i));
    // Every record and sub-record is a 4-byte tag, a 4-byte length and the body, and the length
    // leaves out those 8 bytes. The text record holds three parts of 8 + 2 bytes, so 30. The patch
    // holds 10 for the name, 12 for the device and 8 + 14 for the entries, so 44.
    const byte_vector records{
        0, 0, 0x20, 0, 0, 0, 0, 30,                   // text file record, 30 bytes
        0, 0, 1, 0, 0, 0, 0, 2, 'n', 0,               //   256 name
        0, 0, 1, 1, 0, 0, 0, 2, 'l', 0,               //   257 lines
        0, 0, 1, 5, 0, 0, 0, 2, 0xFF, 0x00,           //   261 cells, big-endian
        0, 0, 0x30, 0, 0, 0, 0, 44,                   // patch file record, 44 bytes
        0, 0, 1, 0, 0, 0, 0, 2, 'p', 0,               //   256 name
        0, 0, 1, 9, 0, 0, 0, 4, 0, 0, 0, 0x77,        //   265 device
        0, 0, 1, 6, 0, 0, 0, 14,                      //   262 entries
        0, 0, 0, 1, 0, 0, 0x02, 0, 0, 0, 0, 2, 0x80, 0xF0};  // kind 1 at 0x200: value, mask
    // The records add up to 8 + 30 + 8 + 44 = 90 bytes, which fits the lowest byte of the
    // big-endian length at 92.
    put(file, 92, {0, 0, 0, static_cast<std::uint8_t>(records.size())});
    file.insert(file.end(), records.begin(), records.end());
    // The digest runs over everything so far and then the seal text. It must be taken before the
    // seal is appended, because the seal does not cover itself.
    const sha256_digest d = sha256().update(file.data(), file.size()).update(seal_constant()).finish();
    // Only the first 4 of the 32 digest bytes are stored, but the checksum expected below sums all
    // 32.
    file.insert(file.end(), d.begin(), d.begin() + 4);

    bin_image out;
    ASSERT_TRUE(e2pfile::parse_bin(file, out));
    EXPECT_EQ(out.format, 4);
    EXPECT_EQ(out.v4_word, 0x1234u);
    const e2p_header& h = out.header;
    EXPECT_EQ(h.device_key, 0x11223344u);
    EXPECT_EQ(h.version, 0x01020304u);
    EXPECT_EQ(h.time_stamp, 0xAABBCCDDu);
    EXPECT_EQ(h.company, "co");
    EXPECT_EQ(h.project, "pr");
    EXPECT_TRUE(h.flag);
    EXPECT_EQ(h.header_word, 0xCAFEBABEu);
    ASSERT_EQ(h.data.size(), 514u);
    // Data byte 513 is 513 - 512 = 1, as the loop above keeps only the low byte. It is the last
    // one, so the length was read in full.
    EXPECT_EQ(h.data[513], 1);
    EXPECT_EQ(h.checksum, byte_sum(d));
    ASSERT_EQ(out.txt_files.size(), 1u);
    EXPECT_EQ(out.txt_files[0].cells, std::vector<std::uint16_t>{0xFF00});
    ASSERT_EQ(out.ipf_files.size(), 1u);
    EXPECT_EQ(out.ipf_files[0].device, 0x77u);
    ASSERT_EQ(out.ipf_files[0].entries.size(), 1u);
    EXPECT_EQ(out.ipf_files[0].entries[0].address, 0x200u);
    // The entry length of 2 covers value and mask together. The parser splits them, so the data
    // holds one byte and the mask is kept apart.
    EXPECT_EQ(out.ipf_files[0].entries[0].data, byte_vector{0x80});
    EXPECT_EQ(out.ipf_files[0].entries[0].mask, 0xF0);
}

TEST(e2pfile_bin, legacy_image_is_accepted)
{
    bin_image image = zv_test::sample_image(1024);
    image.header.flag = true;
    const byte_vector file = zv_test::legacy_bytes(image.header);
    // 1024 data bytes and 256 more. The test relies on this exact size, so it is checked before
    // parsing.
    ASSERT_EQ(file.size(), 1280u);
    bin_image out;
    ASSERT_TRUE(e2pfile::parse_bin(file, out));
    EXPECT_EQ(out.format, 1);
    expect_same_header(out.header, image.header);
    EXPECT_EQ(out.header.checksum, seal_sum(file));
    // An image of this form has no base of its own, so the main header serves as the base, as in
    // version 2.
    expect_same_header(out.base_header, out.header);
    EXPECT_EQ(out.v4_word, 0u);
}

TEST(e2pfile_bin, full_length_names_read_back_whole)
{
    bin_image image = zv_test::sample_image();
    // 32 characters fill the field and leave no room for a terminator. The reader has to stop at
    // the field's width, or the company would run on into the project.
    image.header.company = std::string(32, 'C');
    image.header.project = std::string(32, 'P');
    for (const byte_vector& file : {zv_test::container_bytes(image, 4), zv_test::legacy_bytes(image.header)}) {
        bin_image out;
        ASSERT_TRUE(e2pfile::parse_bin(file, out));
        EXPECT_EQ(out.header.company, image.header.company);
        EXPECT_EQ(out.header.project, image.header.project);
    }
}

TEST(e2pfile_bin, changed_body_or_seal_is_refused)
{
    const bin_image image = full_sample();
    const byte_vector files[] = {zv_test::container_bytes(image, 2), zv_test::container_bytes(image, 3),
                                 zv_test::container_bytes(image, 4), zv_test::legacy_bytes(image.header)};
    for (const byte_vector& good : files) {
        SCOPED_TRACE(good.size());
        // In the containers these offsets hit the magic, the flag, the company, the data, the last
        // byte before the seal and both ends of the seal. A single flipped bit at each of them
        // must be enough for a refusal.
        for (std::size_t at : {std::size_t{0}, std::size_t{7}, std::size_t{30}, std::size_t{300}, good.size() - 5,
                               good.size() - 4, good.size() - 1}) {
            byte_vector changed = good;
            changed[at] ^= 0x01;
            bin_image out;
            // No accepted file has format 99, so finding it again shows that the parser did not
            // write to its output before refusing.
            out.format = 99;
            EXPECT_FALSE(e2pfile::parse_bin(changed, out)) << "byte " << at;
            EXPECT_EQ(out.format, 99) << "output touched, byte " << at;
        }
    }
}

TEST(e2pfile_bin, seal_uses_the_seal_constant_setting)
{
    const bin_image image = zv_test::sample_image();
    // Builder and parser both use this setting, so a file sealed under the changed text is
    // accepted only while the change lasts.
    fixed_setting_set(fixed_setting_seal_constant, std::string(31, 'x'));
    const byte_vector foreign = zv_test::container_bytes(image, 4);
    bin_image out;
    // This is an EXPECT because a failing ASSERT would leave the test before the reset, and the
    // changed setting would then spoil later tests.
    EXPECT_TRUE(e2pfile::parse_bin(foreign, out));
    fixed_setting_reset(fixed_setting_seal_constant);
    EXPECT_FALSE(e2pfile::parse_bin(foreign, out));
    EXPECT_TRUE(e2pfile::parse_bin(zv_test::container_bytes(image, 4), out));
}

TEST(e2pfile_bin, framing_rules)
{
    const bin_image image = zv_test::sample_image();
    struct framing_case {
        const char* name;
        byte_vector file;
    };
    std::vector<framing_case> cases;
    cases.push_back({"empty", {}});
    // Too short for the four-byte magic and for a seal, so the length has to be checked before
    // four is subtracted from it.
    cases.push_back({"three bytes", {'E', 'H', 'V'}});
    {
        byte_vector file = zv_test::container_bytes(image, 2);
        file[3] = '2';
        file[4] = 3;
        // With a matching seal the digest check passes, and the refusal must come from the frame
        // itself. The same holds for the other edits below.
        zv_test::reseal(file);
        cases.push_back({"EHV2 with version byte 3", file});
    }
    {
        byte_vector file = zv_test::container_bytes(image, 3);
        file[4] = 4;
        zv_test::reseal(file);
        cases.push_back({"EHV3 with version byte 4", file});
    }
    {
        byte_vector file = zv_test::container_bytes(image, 4);
        file[3] = '5';
        file[4] = 5;
        zv_test::reseal(file);
        cases.push_back({"EHV5", file});
    }
    {
        // Exactly a 256-byte header and a 4-byte seal with a data length of zero. A file without
        // data is refused even though nothing runs past its end.
        byte_vector file(260, 0);
        file[0] = 'E', file[1] = 'H', file[2] = 'V', file[3] = '2', file[4] = 2;
        zv_test::reseal(file);
        cases.push_back({"260 bytes", file});
    }
    {
        byte_vector file = zv_test::container_bytes(image, 2);
        file[88] = static_cast<std::uint8_t>(file[88] + 1);  // one data byte more than the file holds
        zv_test::reseal(file);
        cases.push_back({"data length past the end", file});
        // Added to the 256 header bytes in 32 bits, this length would wrap around to 255 and look
        // as if it fitted. The bounds check must not add it that way.
        file[88] = file[89] = file[90] = file[91] = 0xFF;
        zv_test::reseal(file);
        cases.push_back({"data length 0xFFFFFFFF", file});
    }
    {
        byte_vector file = zv_test::container_bytes(image, 3);
        // Sets the top byte of the big-endian length, which makes it at least 0x7F000000.
        file[92] = 0x7F;  // records length far past the end
        zv_test::reseal(file);
        cases.push_back({"records area past the end", file});
        // Takes the length's top byte back to zero, so that in the next case only the offset is
        // wrong.
        file[92] = 0;
        file[96] = file[97] = file[98] = file[99] = 0xFF;
        zv_test::reseal(file);
        cases.push_back({"records offset past the end", file});
    }
    {
        byte_vector file = zv_test::legacy_bytes(image.header);
        // Offset 1024 follows the 1024 data bytes and carries the mark by which this form is
        // recognised, as it has no magic. The size is still right, so size alone must not be
        // enough.
        file[1024] = 2;
        zv_test::reseal(file);
        cases.push_back({"1280 bytes without the legacy mark and without magic", file});
    }
    for (const auto& c : cases) {
        bin_image out;
        EXPECT_FALSE(e2pfile::parse_bin(c.file, out)) << c.name;
    }
}

TEST(e2pfile_bin, version_3_with_an_empty_records_area_keeps_an_unset_base_header)
{
    const bin_image image = zv_test::sample_image();
    bin_image out;
    // Passing an empty record list replaces the records the builder would otherwise write. Unlike
    // version 2, the base header is then not copied from the main one but keeps its unset values.
    ASSERT_TRUE(e2pfile::parse_bin(zv_test::container_bytes(image, 3, {}), out));
    EXPECT_EQ(out.format, 3);
    EXPECT_EQ(out.base_header.device_key, 0xFFFFFFFFu);
    EXPECT_EQ(out.base_header.version, 0xFFFFFFFFu);
    EXPECT_TRUE(out.base_header.data.empty());
    EXPECT_TRUE(out.txt_files.empty());
}

// A bad record ends the walk over the records area: the records before it
// stay, the container is still accepted.
TEST(e2pfile_bin, bad_record_keeps_the_records_before_it)
{
    using zv_test::tagged;
    using zv_test::text_value;
    const e2p_image text = zv_test::sample_text_file();
    ipf_patch patch = zv_test::sample_patch();
    patch.name = "p.ipf";
    const byte_vector good_text = zv_test::text_file_record(text);
    const byte_vector name = tagged(e2pfile::sub_name, text_value("n"));
    const byte_vector lines = tagged(e2pfile::sub_lines, text_value("line"));
    const byte_vector cells = tagged(e2pfile::sub_cells, {0x00, 0x01});
    const byte_vector device = tagged(e2pfile::sub_device, zv_test::be32_bytes(1));
    // The length is passed apart from the bytes so that a case can make the two disagree, as in
    // the entry that claims 5 bytes and brings 1.
    auto entry = [&](std::uint32_t kind, std::uint32_t length, byte_vector bytes) {
        return concat({zv_test::be32_bytes(kind), zv_test::be32_bytes(0x10), zv_test::be32_bytes(length), bytes});
    };
    // An entry of kind 0 may be one byte long. Kind 1 needs a value and a mask, which is why
    // length 3 is among the bad cases.
    const byte_vector good_entries = tagged(e2pfile::sub_entries, entry(0, 1, {0xAA}));

    struct record_case {
        const char* name;
        byte_vector record;
    };
    // Each case breaks one rule. The numeric tags are 256 for name, 257 for lines, 261 for cells,
    // 262 for entries and 263 for version. The last case claims 0x00010000 = 65536 bytes of body,
    // far more than the area holds.
    const record_case bad[] = {
        {"text file without name", tagged(e2pfile::tag_text_file, concat({lines, cells}))},
        {"text file with empty name", tagged(e2pfile::tag_text_file, concat({tagged(256, {0}), lines, cells}))},
        {"text file without lines", tagged(e2pfile::tag_text_file, concat({name, cells}))},
        {"text file with an empty line list", tagged(e2pfile::tag_text_file, concat({name, tagged(257, {0, 'a', 0}), cells}))},
        {"text file without cells", tagged(e2pfile::tag_text_file, concat({name, lines}))},
        {"odd cell length", tagged(e2pfile::tag_text_file, concat({name, lines, tagged(261, {1, 2, 3})}))},
        {"zero cell length", tagged(e2pfile::tag_text_file, concat({name, lines, tagged(261, {}), cells}))},
        {"sub-record past the body", tagged(e2pfile::tag_text_file, concat({name, lines, cells, {0, 0, 1, 1, 0, 0, 0, 9}}))},
        {"bytes after the last sub-record", tagged(e2pfile::tag_text_file, concat({name, lines, cells, {0}}))},
        {"patch without entries", tagged(e2pfile::tag_patch_file, concat({name, device}))},
        {"patch without name", tagged(e2pfile::tag_patch_file, concat({device, good_entries}))},
        {"patch entry of kind 2", tagged(e2pfile::tag_patch_file, concat({name, tagged(262, entry(2, 1, {0}))}))},
        {"value entry of length 3", tagged(e2pfile::tag_patch_file, concat({name, tagged(262, entry(1, 3, {1, 2, 3}))}))},
        {"entry past the sub-record", tagged(e2pfile::tag_patch_file, concat({name, tagged(262, entry(0, 5, {1}))}))},
        {"bytes after the last entry", tagged(e2pfile::tag_patch_file, concat({name, tagged(262, concat({entry(0, 1, {1}), {0}}))}))},
        {"patch with an empty line list", tagged(e2pfile::tag_patch_file, concat({name, tagged(257, {}), good_entries}))},
        {"patch version shorter than 4 bytes", tagged(e2pfile::tag_patch_file, concat({name, tagged(263, {1}), good_entries}))},
        {"base header body under 128 bytes", tagged(e2pfile::tag_base_header, byte_vector(127, 0))},
        {"base header data past its body", [] {
             byte_vector block(130, 0);
             // Byte 15 is the low end of a length, so the block claims 3 data bytes, but only 130
             // - 128 = 2 follow the fixed part.
             block[15] = 3;
             return zv_test::tagged(e2pfile::tag_base_header, block);
         }()},
        {"record past the area", {0, 0, 0x20, 0, 0, 1, 0, 0}},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        bin_image image = zv_test::sample_image();
        // The bad record stands between two good text files. If it were merely skipped, the second
        // copy would be read too and the count below would be 2.
        const byte_vector records = concat({good_text, zv_test::tagged(0x4000, {1, 2, 3}), c.record, good_text});
        bin_image out;
        ASSERT_TRUE(e2pfile::parse_bin(zv_test::container_bytes(image, 4, records), out));
        ASSERT_EQ(out.txt_files.size(), 1u);
        EXPECT_EQ(out.txt_files[0].cells, text.cells);
        // A patch that fails halfway must not be added with the parts read so far.
        EXPECT_TRUE(out.ipf_files.empty());
    }
}

TEST(e2pfile_bin, record_details)
{
    using zv_test::tagged;
    using zv_test::text_value;
    // Unknown sub-records are skipped, the last list may end without NUL,
    // an empty string ends a list, a name ends at its first NUL.
    const byte_vector text_record = tagged(
        e2pfile::tag_text_file,
        concat({tagged(256, {'a', 0, 'b'}), tagged(999, {9, 9}), tagged(257, {'x', 0, 'y', 0, 0, 'z'}),
                tagged(261, {0xFF, 0x00, 0x00, 0x7F})}));
    // This list ends with its body and has no NUL, so the parser must take the sub-record's length
    // as the limit and still keep "one".
    const byte_vector tail_record = tagged(e2pfile::tag_text_file,
                                           concat({tagged(256, text_value("t")), tagged(257, {'o', 'n', 'e'}),
                                                   tagged(261, {0, 1})}));
    bin_image out;
    ASSERT_TRUE(e2pfile::parse_bin(zv_test::container_bytes(zv_test::sample_image(), 3, concat({text_record, tail_record})), out));
    ASSERT_EQ(out.txt_files.size(), 2u);
    EXPECT_EQ(out.txt_files[0].name, "a");
    // The bytes are x, NUL, y, NUL, NUL, z. The second NUL in a row is an empty string and ends
    // the list, so "z" is not read.
    EXPECT_EQ(out.txt_files[0].lines, (std::vector<std::string>{"x", "y"}));
    // Cells are stored high byte first: FF 00 gives 0xFF00, an unset cell, and 00 7F gives the
    // value 0x7F.
    EXPECT_EQ(out.txt_files[0].cells, (std::vector<std::uint16_t>{0xFF00, 0x007F}));
    EXPECT_EQ(out.txt_files[1].lines, std::vector<std::string>{"one"});
}

TEST(e2pfile_bin, records_copy_member_by_member)
{
    const bin_image image = full_sample();
    bin_image copy;
    // Assigns to an existing object instead of constructing from it, so the nested lists and their
    // entries have to come along with the assignment.
    copy = image;
    EXPECT_EQ(copy.ipf_files.size(), 2u);
    EXPECT_EQ(copy.ipf_files[0].entries[1].mask, 0xF0);
    e2p_header h;
    // A fresh header has key and version with all bits set, while checksum and flag start at zero.
    // The test with an empty records area relies on these defaults.
    EXPECT_EQ(h.device_key, 0xFFFFFFFFu);
    EXPECT_EQ(h.version, 0xFFFFFFFFu);
    EXPECT_EQ(h.checksum, 0u);
    EXPECT_FALSE(h.flag);
    const e2p_record r(1, "c", 0x20, {0x5A}, 0x0F);
    EXPECT_EQ(r.kind, 1);
    EXPECT_EQ(r.comment, "c");
    EXPECT_EQ(r.address, 0x20u);
    EXPECT_EQ(r.mask, 0x0F);
    // Zero means nothing was parsed yet, as accepted files report 1 for the legacy form or 2 to 4
    // for the containers.
    EXPECT_EQ(bin_image().format, 0);
}

}  // namespace
