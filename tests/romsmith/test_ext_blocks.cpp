/*
 * Checks the parser of single extension blocks. A block starts with a two-byte id and a two-byte
 * content length, both big-endian, and the versioned kinds follow with a four-byte version and a
 * two-byte payload size. The helpers build payloads that pass, which the cases then cut short or
 * alter one field at a time. A table drives the factory, the error text, the length and the
 * serialised form, and the later tests cover the parsed fields, the bounded reads and the display
 * texts.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "romsmith/ext_blocks.h"
#include "support/ext_data_fixtures.h"
#include "zvbttool/base/byte_order.h"

namespace test_ext_blocks {

using namespace zvbttool;
using namespace zvbttool::romsmith::kw6301;

// A versioned block of version 0x01000002.
byte_vector versioned(std::uint16_t id, const byte_vector& payload, int size_field = -1)
{
    // With size_field left at -1 the block parses as consistent; another value declares that size
    // instead. Four payload bytes give 4 + 4 + 2 + 4 = 14 bytes in all.
    return zv_test::ext::versioned(id, 0x01000002, payload, size_field);
}

// The head holds the start bytes, the offset 0x087C, the code length 0x0010 and, in byte 6, a
// patch count of 3. Copying no more than size bytes lets a test cut the head itself: with a size
// of 6 the count is missing and the block is refused.
byte_vector dsp_payload(std::size_t size = 16)
{
    byte_vector p(size, 0);
    const byte_vector head = {0xAA, 0x55, 0x08, 0x7C, 0x00, 0x10, 0x03};
    std::copy(head.begin(), head.begin() + std::min(size, head.size()), p.begin());
    return p;
}

// The fields sit at 39 to 43, with the patch count in byte 43, so 44 bytes is the shortest payload
// that holds them. A size of 43 leaves just the start bytes, which the parser must refuse as too
// short. The size must be at least 2.
byte_vector payload_8051(std::size_t size = 50)
{
    byte_vector p(size, 0);
    p[0] = 0xAA;
    p[1] = 0x55;
    if (size >= 44) {
        p[39] = 0x08;
        p[40] = 0x7C;
        p[42] = 0x20;
        p[43] = 2;
    }
    return p;
}

// The start bytes are in the reverse order of the other two payloads, and the three patch counts
// stand 33 bytes apart, at 6, 39 and 72. A size of 72 ends at byte 71 and so lacks the last count.
// The size must be at least 6, because bytes up to 5 are written without a check.
byte_vector kw6304_payload(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::size_t size = 80)
{
    byte_vector p(size, 0);
    p[0] = 0x55;
    p[1] = 0xAA;
    p[2] = 0x08;
    p[3] = 0xBE;
    p[5] = 0x10;
    if (size > 72) {
        p[6] = a;
        p[39] = b;
        p[72] = c;
    }
    return p;
}

TEST(ext_blocks, parse_table)
{
    // The content length 0x13 makes the block 23 bytes long, while its inner size field says 10.
    // One five-byte RF entry and one four-byte EEPROM entry follow, each group behind its own
    // two-byte count.
    const byte_vector rqlt = {0x70, 0x00, 0x00, 0x13, 0, 0, 0, 1, 0x00, 0x0A, 0x00, 0x01, 0x14, 0xFF, 0xFF, 0x02, 0xA8,
                              0x00, 0x01, 0x00, 0x30, 0x0F, 0x05};
    // The kw6304 rows sit on the limit of the three patch counts added up: 20 + 10 + 6 = 36 passes
    // and 37 does not. The row 255 + 1 + 0 needs a sum wider than a byte, since 256 would wrap to
    // 0 and look acceptable.
    const struct {
        const char* what;
        byte_vector bytes;
        bool valid;
        // An empty text does not mean success: several refused blocks, such as a depend block with
        // rule 4, set no text at all, so callers have to test valid.
        std::string error;
        // A refused block still reports a length: 4 for the bare header, or 10 for a versioned
        // block cut before its size field. The rqlt row goes by its inner size field, 4 + 4 + 2 +
        // 10 = 20, and not by the 23 bytes it occupies.
        std::uint32_t total;
    } cases[] = {
        {"dev id", {0x01, 0x00, 0x00, 0x04, 0x07, 0x80, 0x8A, 0x1D}, true, "", 8},
        {"dev id cut short", {0x01, 0x00, 0x00, 0x04, 0x07, 0x80}, false, "Not Enough Data", 8},
        {"depend", {0x03, 0x00, 0x00, 0x07, 0xD0, 0x00, 0x01, 0x00, 0x00, 0x02, 0x03}, true, "", 11},
        {"depend twice",
         {0x03, 0x00, 0x00, 0x0E, 0xD0, 0x00, 0x01, 0x00, 0x00, 0x02, 0x03, 0xD0, 0x00, 0x01, 0x00, 0x00, 0x02, 0x03},
         false, "", 4},
        {"depend rule 4", {0x03, 0x00, 0x00, 0x07, 0xD0, 0x00, 0x01, 0x00, 0x00, 0x02, 0x04}, false, "", 4},
        {"depend length 8", {0x03, 0x00, 0x00, 0x08, 0xD0, 0x00, 0x01, 0x00, 0x00, 0x02, 0x03, 0}, false, "", 4},
        {"depend empty", {0x03, 0x00, 0x00, 0x00}, true, "", 4},
        {"bit", {0x10, 0x00, 0x00, 0x04, 0x00, 0x20, 0x0C, 0x01}, true, "", 8},
        {"bit value 2", {0x10, 0x00, 0x00, 0x04, 0x00, 0x20, 0x0C, 0x02}, false, "", 4},
        {"ability", {0x90, 0x00, 0x00, 0x06, 0xD0, 0x00, 0, 0, 0, 1}, true, "", 10},
        {"ender", {0x99, 0x66, 0x00, 0x00}, true, "", 4},
        {"ender with content", {0x99, 0x66, 0x00, 0x01, 0xFF}, false, "", 4},
        {"ui cut short", {0x02, 0x00, 0x00, 0x0A, 1, 2, 3, 4, 5, 6}, false, "Not Enough Data", 4},
        {"ui", {0x02, 0x00, 0x00, 0x03, 1, 2, 3, 0xEE}, true, "", 7},
        {"no data", {}, false, "No Data", 4},
        {"three bytes", {0x02, 0x00, 0x00}, false, "Not Correct Format", 4},
        {"eq", versioned(0xD100, {1, 2, 3, 4}), true, "", 14},
        {"eq size mismatch", versioned(0xD100, {1, 2, 3, 4}, 5), false, "parser content fail, please check format", 14},
        {"eq without size", {0xD1, 0x00, 0x00, 0x05, 0, 0, 0, 1, 0}, false, "parser content length fail, please check format", 10},
        {"eq without version", {0xD1, 0x00, 0x00, 0x03, 0, 0, 0}, false, "parser version fail, please check format", 10},
        {"multi tone size unchecked", versioned(0x6000, {1, 2, 3}, 9), true, "", 13},
        {"i2s", versioned(0xD200, {7}), true, "", 11},
        {"iap", versioned(0x6200, {}), true, "", 10},
        {"dsp", versioned(0xD000, dsp_payload()), true, "", 26},
        {"dsp size mismatch", versioned(0xD000, dsp_payload(), 15), false,
         "parser content length fail, please check format", 26},
        {"dsp short payload", versioned(0xD000, dsp_payload(6)), false, "Not Enough Content", 16},
        {"dsp offset", versioned(0xD000, {0xAA, 0x55, 0x08, 0x7B, 0, 1, 0}), false,
         "patch code dsp offset fail, please check format", 17},
        {"dsp length", versioned(0xD000, {0xAA, 0x55, 0x08, 0x7C, 0xFF, 0xFF, 0}), false,
         "patch code dsp length fail, please check format", 17},
        {"dsp start", versioned(0xD000, {0x55, 0xAA, 0x08, 0x7C, 0, 1, 0}), false,
         "patch code start value fail, please check format", 17},
        {"8051", versioned(0x8000, payload_8051()), true, "", 60},
        {"8051 short payload", versioned(0x8000, payload_8051(43)), false, "Not Enough Content", 53},
        {"8051 size mismatch", versioned(0x8000, payload_8051(), 51), false, "parser content fail, please check format", 60},
        {"kw6304 36", versioned(0xD001, kw6304_payload(20, 10, 6)), true, "", 90},
        {"kw6304 37", versioned(0xD001, kw6304_payload(20, 10, 7)), false,
         "total patch number over range, please check format", 90},
        {"kw6304 wraps a byte", versioned(0xD001, kw6304_payload(255, 1, 0)), false,
         "total patch number over range, please check format", 90},
        {"kw6304 short payload", versioned(0xD001, kw6304_payload(1, 1, 1, 72)), false, "Not Enough Content", 82},
        {"rqlt", rqlt, true, "", 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Input under two bytes holds no id to read, so a known one stands in; the factory would
        // return null for an unknown id and the "No Data" case could not be reached.
        const std::uint16_t id = c.bytes.size() >= 2 ? be16(c.bytes, 0) : 0x0200;
        const auto block = create_ext_block(id, c.bytes);
        ASSERT_TRUE(block);
        EXPECT_EQ(block->valid, c.valid);
        EXPECT_EQ(block->error_text, c.error);
        EXPECT_EQ(block->total_length(), c.total);
        EXPECT_EQ(block->id(), id);
        byte_vector out;
        EXPECT_EQ(block->serialize(out), c.valid);
        if (c.valid) {
            // Serialised as it stood, without the bytes that follow the block.
            EXPECT_EQ(out, byte_vector(c.bytes.begin(), c.bytes.begin() + 4 + be16(c.bytes, 2)));
        } else {
            // Four bytes are left in the buffer even on failure, so a caller must go by the result
            // of serialize and not by an empty buffer.
            EXPECT_EQ(out.size(), 4u);
        }
    }
}

TEST(ext_blocks, fields)
{
    const byte_vector dev = {0x01, 0x00, 0x00, 0x04, 0x07, 0x80, 0x8A, 0x1D, 0xEE};
    ext_dev_info info(dev);
    EXPECT_EQ(info.device_key, 0x07808A1Du);
    // The key needs four content bytes; with fewer it keeps the marker value and is not built from
    // the part that is there.
    EXPECT_EQ(ext_dev_info(byte_vector{0x01, 0x00, 0x00, 0x04, 0x07}).device_key, no_device_key);
    EXPECT_FALSE(ext_dev_info(byte_vector{0x02, 0x00, 0x00, 0x04, 1, 2, 3, 4}).valid);  // another id
    // Five content bytes: not valid, the key read all the same.
    const ext_dev_info long_dev(byte_vector{0x01, 0x00, 0x00, 0x05, 0x07, 0x80, 0x8A, 0x1D, 0x00});
    EXPECT_FALSE(long_dev.valid);
    EXPECT_EQ(long_dev.device_key, 0x07808A1Du);
    EXPECT_EQ(ext_dev_info(byte_vector{0x01, 0x00, 0x00, 0x03, 0x07, 0x80, 0x8A}).device_key, no_device_key);

    ext_depend_info depend(byte_vector{0x03, 0x00, 0x00, 0x07, 0xD0, 0x00, 0x01, 0x00, 0x00, 0x02, 0x03});
    // One seven-byte entry splits into the id 0xD000, the version 0x01000002 and the rule 3.
    EXPECT_EQ(depend.dependencies, (dependency_map{{0xD000, {0x01000002, 3}}}));
    ext_depend_info twice(byte_vector{0x03, 0x00, 0x00, 0x0E, 0xD0, 0x00, 0x01, 0x00, 0x00, 0x02, 0x03, 0xD0, 0x00,
                                      0x01, 0x00, 0x00, 0x02, 0x03});
    // A repeated id empties the whole map, so the first entry is not kept either.
    EXPECT_TRUE(twice.dependencies.empty());

    ext_kw6304_dsp_info kw(versioned(0xD001, kw6304_payload(20, 10, 6)));
    EXPECT_EQ(kw.patch_counts, (std::array<std::uint8_t, 3>{20, 10, 6}));
    EXPECT_EQ(kw.version(), 0x01000002u);
    EXPECT_EQ(ext_dsp_info(versioned(0xD000, dsp_payload())).patch_count, 3);
    EXPECT_EQ(ext_8051_info(versioned(0x8000, payload_8051())).patch_count, 2);

    ext_rqlt_info rqlt(byte_vector{0x70, 0x00, 0x00, 0x13, 0, 0, 0, 1, 0x00, 0x0A, 0x00, 0x01, 0x14, 0xFF, 0xFF, 0x02,
                                   0xA8, 0x00, 0x01, 0x00, 0x30, 0x0F, 0x05});
    EXPECT_EQ(rqlt.rf_entries, (rf_entry_map{{0x14, {0xFFFF, 0x02A8}}}));
    EXPECT_EQ(rqlt.eeprom_entries, (eeprom_entry_map{{0x0030, {0x0F, 0x05}}}));
    // This is the declared size, not the 13 bytes that follow the size field.
    EXPECT_EQ(rqlt.payload_size, 10);
    // Both RF entries use register 0x14. The lengths are consistent, so the repeat alone causes
    // the refusal.
    ext_rqlt_info repeated(byte_vector{0x70, 0x00, 0x00, 0x14, 0, 0, 0, 1, 0x00, 0x0A, 0x00, 0x02, 0x14, 0xFF, 0xFF, 0x02,
                                       0xA8, 0x14, 0, 1, 0, 1, 0, 0});
    EXPECT_FALSE(repeated.valid);
    EXPECT_EQ(repeated.error_text, "parser content fail, please check format");
    EXPECT_TRUE(repeated.rf_entries.empty());
}

TEST(ext_blocks, reads)
{
    ext_ui_info ui(byte_vector{0x02, 0x00, 0x00, 0x03, 1, 2, 3});
    std::uint32_t word = 0;
    EXPECT_FALSE(ui.read_u32(0, word));
    // A failed read overwrites the output with all ones, so a value set beforehand does not
    // survive as a default.
    EXPECT_EQ(word, 0xFFFFFFFFu);
    EXPECT_EQ(ui.error_text, "Not Enough Content");
    byte_vector bytes;
    // Clearing the text shows that the next failure, a range whose start lies after its end, sets
    // none of its own.
    ui.error_text.clear();
    EXPECT_FALSE(ui.read_range(2, 1, bytes));
    EXPECT_EQ(ui.error_text, "");
    // The end is exclusive: 1 to 3 gives the bytes at 1 and 2. A tail starting right at the end is
    // a successful empty read, and one position further fails.
    EXPECT_TRUE(ui.read_range(1, 3, bytes));
    EXPECT_EQ(bytes, (byte_vector{2, 3}));
    EXPECT_TRUE(ui.read_tail(3, bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(ui.read_tail(4, bytes));

    ext_ender_info broken(byte_vector{0x99, 0x66, 0x00, 0x01, 0xFF});
    std::uint8_t byte = 0;
    // The byte at 0 exists, but reads are refused on a block that did not parse.
    EXPECT_FALSE(broken.read_u8(0, byte));
    EXPECT_EQ(broken.error_text, "Not Correct Format");
}

TEST(ext_blocks, texts)
{
    EXPECT_FALSE(create_ext_block(0x8001, byte_vector{0x80, 0x01, 0x00, 0x00}));
    EXPECT_EQ(ext_block_name(0xD000), "DSP (0xD000)");
    EXPECT_EQ(ext_block_name(0x9966), "Ender (0x9966)");
    // An empty name does not mark an id as unknown: 0x7000 and 0xD001 have parsers and still get
    // no name.
    EXPECT_EQ(ext_block_name(0x7000), "");
    EXPECT_EQ(ext_block_name(0xD001), "");
    EXPECT_EQ(ext_block_name(0x1234), "");
    EXPECT_EQ(ext_version_text(0xFFFFFFFF), "255.255.255.255");
    EXPECT_EQ(ext_version_text(0x01020304), "001.002.003.004");
    const struct {
        std::uint8_t rule;
        const char* text;
    } rules[] = {{0, "  "}, {1, " == "}, {2, " >  "}, {3, " >= "}, {4, ""}};
    for (const auto& r : rules)
        EXPECT_EQ(ext_rule_text(r.rule), r.text);
}

}  // namespace
