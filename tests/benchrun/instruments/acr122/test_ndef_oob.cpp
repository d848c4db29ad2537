/*
 * Checks both directions of the Bluetooth out-of-band record on an NFC tag: building the tag image
 * from an address and a set of EIR items, and parsing such an image back. The layers nest: a TLV
 * holds an NDEF message, whose record carries the payload with the address and items. One test
 * feeds the builder's image to the parser. The table of parser cases instead uses the support
 * helpers, so the parser is also tested on layouts and damage the builder does not produce.
 */
#include <gtest/gtest.h>

#include "benchrun/instruments/acr122/ndef_oob.h"
#include "support/nfc_tags.h"
#include "support/trace_capture.h"

namespace test_ndef_oob {

using namespace zvbttool::zvbtdev;
using bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t address = 0x001122334455ull;

TEST(BuildNdefOob, ImageLayoutAndPadding)
{
    oob_items items;
    items[eir_complete_local_name] = string_to_bytes("BT-1");
    const bytes image = build_ndef_oob(items, 64, address);
    ASSERT_EQ(image.size(), 64u);
    // Two length bytes, six address bytes, the item's length and type bytes, and four name
    // characters make 14.
    const std::size_t payload = 2 + 6 + 2 + 4;
    EXPECT_EQ(image[0], 0x03);
    // The message is three record header bytes, the 32-character type and the 14-byte payload, 49
    // in all. With the two TLV bytes before it, the terminator lands at index 51.
    EXPECT_EQ(image[1], 3 + 32 + payload);
    // 0xD2 marks a single short record, first and last in its message, whose type is a media type.
    EXPECT_EQ(image[2], 0xD2);
    EXPECT_EQ(image[3], 0x20);
    EXPECT_EQ(image[4], payload);
    EXPECT_EQ(std::string(image.begin() + 5, image.begin() + 37), zv_test::oob_media_type);
    // The payload length counts its own two bytes and is stored low byte first, as is the address,
    // so its leading 00 comes last.
    EXPECT_EQ(bytes(image.begin() + 37, image.begin() + 45), (bytes{payload, 0, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00}));
    // An item's length counts its type byte but not itself: 1 + 4 = 5.
    EXPECT_EQ(bytes(image.begin() + 45, image.begin() + 51), (bytes{5, 0x09, 'B', 'T', '-', '1'}));
    EXPECT_EQ(image[51], 0xFE);
    for (std::size_t i = 52; i < image.size(); ++i)
        EXPECT_EQ(image[i], 0) << i;

    // Read back by the parser.
    std::uint64_t parsed = 0;
    oob_items back;
    ASSERT_TRUE(parse_tag_tlv(image.data(), image.size(), parsed, back));
    EXPECT_EQ(parsed, address);
    EXPECT_EQ(back, items);
}

TEST(BuildNdefOob, RefusesWhatCannotBeWrittenWhole)
{
    EXPECT_TRUE(build_ndef_oob({}, 46, address).empty());   // not a multiple of 4
    EXPECT_TRUE(build_ndef_oob({}, 44, address).empty());   // 3 + 2 + 32 + 8 + 1 = 46 bytes do not fit 44
    EXPECT_EQ(build_ndef_oob({}, 48, address).size(), 48u);

    // A message up to 254 bytes fits the one-byte TLV length: a payload of 219.
    oob_items fits;
    // The name takes 209 bytes, so the message is 3 + 32 + 219 = 254. The TLV header and
    // terminator bring it to 257, which rounds up to an image of 260.
    fits[0x09] = bytes(219 - 8 - 2, 'a');
    const bytes at_limit = build_ndef_oob(fits, 260, address);
    ASSERT_EQ(at_limit.size(), 260u);
    EXPECT_EQ(at_limit[1], 254);
    // One byte more is refused with a clear error, before anything is written.
    zv_test::trace_capture trace;
    oob_items over;
    // The message becomes 255, a value the TLV format reserves to announce a three-byte length. It
    // would still fit the 260-byte image, so the length alone causes the refusal.
    over[0x09] = bytes(220 - 8 - 2, 'a');
    EXPECT_TRUE(build_ndef_oob(over, 260, address).empty());
    EXPECT_TRUE(trace.contains_text("too long for the tag TLV"));
    // A payload over 254 bytes gets the payload error.
    oob_items huge;
    // The payload is 8 + 2 + 250 = 260, too large for the one-byte length of a short record.
    huge[0x09] = bytes(250, 'a');
    EXPECT_TRUE(build_ndef_oob(huge, 400, address).empty());
    EXPECT_TRUE(trace.contains_text("[ERROR] oob size fail, size is 0x"));
}

// The items are inserted in reverse, to show that the output follows the type number. The length
// is 8 + 3 + 3 = 14.
TEST(BuildOobPayload, ItemsInTypeOrderAfterAddress)
{
    oob_items items;
    items[0x09] = {'x'};
    items[0x08] = {'y'};
    EXPECT_EQ(build_oob_payload(items, 0xA1B2C3D4E5F6ull),
              (bytes{14, 0, 0xF6, 0xE5, 0xD4, 0xC3, 0xB2, 0xA1, 2, 0x08, 'y', 2, 0x09, 'x'}));
}

struct tlv_case {
    const char* name;
    bytes area;
    bool ok;
    // The address and name are compared only in rows where ok is true.
    std::uint64_t address;
    std::string complete_name;
};

std::vector<tlv_case> tlv_cases()
{
    using namespace zv_test;
    const bytes oob = ndef_record(0xC2, oob_media_type, oob_payload(address, "Dev"));
    const bytes text = ndef_record(0x81, "T", {0x02, 'e', 'n', 'h', 'i'});
    bytes two = text;
    // In a message of two records the first carries only the begin flag (0x81) and the last only
    // the end flag (0x42).
    const bytes last = ndef_record(0x42, oob_media_type, oob_payload(address, "Two"));
    two.insert(two.end(), last.begin(), last.end());
    // A lock control TLV with three value bytes, to be skipped by its length, then a NULL TLV,
    // which is a single byte without a length.
    bytes with_lock = {0x01, 0x03, 0xA0, 0x10, 0x44, 0x00};
    const bytes area = tlv_area(oob);
    with_lock.insert(with_lock.end(), area.begin(), area.end());
    bytes empty_then_oob = {0x03, 0x00, 0xFE};
    // The rejected flag bytes are 0xD7, a reserved TNF, 0xD5, an unknown TNF that must have an
    // empty type, and 0xB6, which has the chunk flag set. In the last row r[2] is the short
    // record's payload length, raised to 200 so that the record runs past its message.
    return {
        {"short record", tlv_area(oob, 64), true, address, "Dev"},
        {"long record (SR clear)", tlv_area(ndef_record(0xC2, oob_media_type, oob_payload(address, "Long"), true)),
         true, address, "Long"},
        {"text record then OOB record", tlv_area(two), true, address, "Two"},
        {"lock and NULL TLVs before", with_lock, true, address, "Dev"},
        {"terminator without OOB record", tlv_area(text), false, 0, ""},
        {"empty message", empty_then_oob, false, 0, ""},
        {"zero address", tlv_area(ndef_record(0xC2, oob_media_type, oob_payload(0, "Dev"))), false, 0, "Dev"},
        {"no terminator", bytes(area.begin(), area.end() - 1), false, address, "Dev"},
        {"message longer than the data", bytes(area.begin(), area.begin() + 10), false, 0, ""},
        {"TNF 7", tlv_area(ndef_record(0xD7, "", {})), false, 0, ""},
        {"TNF unknown with a type", tlv_area(ndef_record(0xD5, "x", {})), false, 0, ""},
        {"payload of seven bytes", tlv_area(ndef_record(0xD2, oob_media_type, bytes(7, 1))), false, 0, ""},
        {"EIR item past the end", tlv_area(ndef_record(0xD2, oob_media_type, {10, 0, 1, 2, 3, 4, 5, 6, 9, 0x09, 'a'})),
         false, 0, ""},
        {"EIR item of length 0", tlv_area(ndef_record(0xD2, oob_media_type, {10, 0, 1, 2, 3, 4, 5, 6, 0, 0x09})),
         false, 0, ""},
        {"chunked record", tlv_area(ndef_record(0xB6, "", {1})), false, 0, ""},
        {"record longer than the message",
         [] { bytes r = ndef_record(0xD2, oob_media_type, oob_payload(address, "")); r[2] = 200; return tlv_area(r); }(),
         false, 0, ""},
    };
}

TEST(ParseTagTlv, Cases)
{
    for (const tlv_case& c : tlv_cases()) {
        // The outputs start with stale values, so a parse that does not reset the items is noticed
        // even in rows that fail.
        std::uint64_t parsed = 0x77;
        oob_items items;
        items[0x01] = {1};
        EXPECT_EQ(parse_tag_tlv(c.area.data(), c.area.size(), parsed, items), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(parsed, c.address) << c.name;
            EXPECT_EQ(bytes_to_string(items[0x09]), c.complete_name) << c.name;
        }
        EXPECT_EQ(items.count(0x01), 0u) << c.name;   // cleared first
    }
    std::uint64_t parsed = 1;
    oob_items items;
    EXPECT_FALSE(parse_tag_tlv(nullptr, 0, parsed, items));
    EXPECT_EQ(parsed, 0u);
}

// Eight bytes, the length and the address, are the shortest valid payload; the table above has
// seven bytes refused.
TEST(ParsePayload, EightBytesWithoutItemsIsWellFormed)
{
    const bytes payload = {8, 0, 1, 2, 3, 4, 5, 6};
    std::uint64_t parsed = 0;
    oob_items items;
    EXPECT_TRUE(parse_payload(payload.data(), payload.size(), parsed, items));
    EXPECT_EQ(parsed, 0x060504030201ull);
    EXPECT_TRUE(items.empty());
}

TEST(StringBytes, CopyUnchanged)
{
    // The explicit length keeps the embedded zero, where the string would otherwise end. 0xFF
    // checks that bytes above 0x7F survive both conversions.
    const std::string text("a\0\xFFz", 4);
    EXPECT_EQ(string_to_bytes(text), (bytes{'a', 0, 0xFF, 'z'}));
    EXPECT_EQ(bytes_to_string(string_to_bytes(text)), text);
}

}  // namespace
