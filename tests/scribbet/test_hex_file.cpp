/*
 * Tests reading Intel HEX text into addressable data, then the CFunctions readers that check
 * flash, patch and bin files against a device key. File contents are built in memory, written to a
 * scratch directory and loaded with the checksum the caller expects, so a case can fail on the
 * sum, on the form of a line or on the device it is meant for. The hex object is filled through
 * load_file or parse_lines, and its error_text tells why a call was refused. The readers hand back
 * the lines and an error text through references.
 */
#include <gtest/gtest.h>

#include "scribbet/functions.h"
#include "scribbet/hex_file.h"
#include "support/device_keys.h"
#include "support/file_fixtures.h"
#include "support/intel_hex_records.h"
#include "support/scratch_dir.h"
#include "zvbttool/formats/bin_writer.h"
#include "zvbttool/formats/ipf_writer.h"
#include "zvbttool/util/digest.h"

namespace test_hex_file {

using namespace zvbttool::mp_file::hex_file;
using zvbttool::byte_vector;
using zvbttool::scribbet::CFunctions;
using zvbttool::scribbet::text_list;
using zv_test::intel_hex_bank;
using zv_test::intel_hex_record;

// The sum covers the bytes of the whole file, line ends included, so it has to be taken from the
// exact text written to disk.
std::uint32_t sum_of(const std::string& bytes)
{
    return zvbttool::digest_byte_sum(zvbttool::keyed_digest(bytes.data(), bytes.size(), std::string()));
}

// The last line gets its CR LF too, which ReadFileFlashHex insists on.
std::string crlf_text(const std::vector<std::wstring>& lines)
{
    std::string text;
    for (const std::wstring& line : lines)
        text += zvbttool::to_multibyte(line) + "\r\n";
    return text;
}

class HexFile : public ::testing::Test {
protected:
    zv_test::scratch_dir dir;
    hex_file_handle hex = hex_file_type::create();

    // Passes the matching sum, so a refusal comes from the content. Each call writes a.hex again
    // and reuses the same hex object.
    bool load(const std::string& text) { return hex->load_file(dir.write("a.hex", text).string(), sum_of(text)); }
};

TEST_F(HexFile, ExtendedAddressGivesFullAddress)
{
    const std::string text = crlf_text({intel_hex_bank(1), intel_hex_record(0, 0x0010, {1, 2, 3}),
                                        intel_hex_record(1, 0, {})});
    ASSERT_TRUE(load(text)) << hex->error_text();
    // The bank record gives the upper 16 bits of the address: 1 * 0x10000 + 0x0010 = 0x10010.
    // segment_length is asked by that same bank number.
    EXPECT_EQ(hex->first_address(), 0x10010u);
    EXPECT_EQ(hex->segment_length(1), 3u);
    EXPECT_EQ(hex->segment_length(0), 0u);
    byte_vector out;
    ASSERT_TRUE(hex->find_offset_data(0x10011, 2, out));
    EXPECT_EQ(out, (byte_vector{2, 3}));
}

TEST_F(HexFile, RefusedFiles)
{
    const std::wstring data = intel_hex_record(0, 0, {1, 2});
    std::wstring bad_sum = data;
    // Swaps the last checksum digit for another hex digit, so the line keeps its form and fails on
    // the sum alone.
    bad_sum.back() = bad_sum.back() == L'0' ? L'1' : L'0';
    // The message is looked for inside error_text, not compared in full. In the checksum case the
    // 2 is the line number, counted from 1. The record with a count of 5 has a right checksum,
    // since 5 + 1 + 2 = 8 and 0x100 - 8 = 0xF8, so it is the count that makes it fail.
    struct row {
        std::string text;
        std::string message;
    } rows[] = {
        {crlf_text({intel_hex_record(1, 0, {})}), "hex file is empty !"},
        {crlf_text({L":0200000001G2FB"}), "file format error !"},
        {crlf_text({L"0200000001"}), "file format error !"},
        {crlf_text({L":0000"}), "file format error !"},
        {crlf_text({data, bad_sum}), "2 line checksum"},
        // An extended address record without its two address bytes.
        {crlf_text({intel_hex_record(4, 0, {1})}), "get datas fail !"},
        // A count of 5 with four data bytes and the checksum.
        {crlf_text({L":0500000001020000F8"}), "get datas fail !"},
    };
    for (const row& r : rows) {
        EXPECT_FALSE(load(r.text)) << r.text;
        EXPECT_NE(hex->error_text().find(r.message), std::string::npos) << r.text << " -> " << hex->error_text();
    }
}

TEST_F(HexFile, ChecksumOfFile)
{
    const std::string text = crlf_text({intel_hex_bank(0), intel_hex_record(0, 0, {1})});
    const auto path = dir.write("b.hex", text);
    EXPECT_FALSE(hex->load_file(path.string(), sum_of(text) + 1));
    EXPECT_EQ(hex->error_text(), "the file checksum is not match !");
    // A missing file fails at the checksum step with a message of its own.
    EXPECT_FALSE(hex->load_file(dir.file("missing.hex").string(), 0));
    EXPECT_NE(hex->error_text().find("checksum fail !"), std::string::npos);
}

TEST_F(HexFile, LinesListedAfterLoadAndParse)
{
    const std::vector<std::wstring> lines = {L";Project Name:X;", intel_hex_bank(0), L"",
                                             intel_hex_record(0, 0, {1}), intel_hex_record(1, 0, {}),
                                             L":tail"};
    ASSERT_TRUE(load(crlf_text(lines))) << hex->error_text();
    std::vector<std::wstring> all;
    hex->all_lines(all);
    EXPECT_EQ(all.size(), 5u);  // the empty line and the tail after the end record
    EXPECT_EQ(all.back(), L":tail");
    std::vector<std::wstring> comments;
    // The leading semicolon is removed from the text, while the closing one stays.
    hex->comment_lines(comments);
    EXPECT_EQ(comments, (std::vector<std::wstring>{L"Project Name:X;"}));

    // parse_lines on the same input lists 3 lines where load_file listed 5, and all_lines fills
    // the vector afresh instead of appending.
    ASSERT_TRUE(hex->parse_lines(lines));
    hex->all_lines(all);
    EXPECT_EQ(all.size(), 3u);
}

TEST_F(HexFile, LaterRecordReplacesAndOtherTypesSkipped)
{
    // The third record writes 7 over the byte already stored at 0x20, so order decides. The type 5
    // record between them is skipped without an error, and no end record is needed.
    ASSERT_TRUE(hex->parse_lines(std::vector<std::wstring>{intel_hex_record(0, 0x20, {1, 1}),
                                                           intel_hex_record(5, 0, {0, 0, 0, 0}),
                                                           intel_hex_record(0, 0x20, {7})}));
    byte_vector out;
    ASSERT_TRUE(hex->find_offset_data(0x20, 1, out));
    EXPECT_EQ(out, byte_vector{7});
}

TEST_F(HexFile, FindOffsetDataAcrossRecordsAndGaps)
{
    // Covers 0x0FF0 to 0x100F with the values 0 to 31, so each byte tells its own place. The
    // second record follows without a break, from 0x1010 to 0x101F.
    byte_vector first(32);
    for (std::size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<std::uint8_t>(i);
    const byte_vector second(16, 0xAA);
    ASSERT_TRUE(hex->parse_lines(std::vector<std::wstring>{intel_hex_record(0, 0x0FF0, first),
                                                           intel_hex_record(0, 0x1010, second),
                                                           intel_hex_record(0, 0x1030, {1})}));
    byte_vector out;
    // 0x1000 is 16 bytes into the first record, which leaves 16 bytes there; the other 2 of the 18
    // come from the second record.
    ASSERT_TRUE(hex->find_offset_data(0x1000, 18, out));
    byte_vector expected(first.begin() + 16, first.end());
    expected.push_back(0xAA);
    expected.push_back(0xAA);
    EXPECT_EQ(out, expected);
    // 0x1020..0x102F is not in the file.
    EXPECT_FALSE(hex->find_offset_data(0x1018, 16, out));
    EXPECT_EQ(hex->error_text(), "not find offset data");
    EXPECT_FALSE(hex->find_offset_data(0x2000, 1, out));
    EXPECT_TRUE(hex->find_offset_data(0x1000, 0, out));
}

// ---- CFunctions file readers --------------------------------------------------

constexpr std::uint32_t ic_key = 0x0771A015;  // ROM "k303_BLEDK" V2.0
// With this key a file needs no identification in bank 0: bank 16 alone passes in the first row of
// FlashHexCheck.
constexpr std::uint32_t plain_key = zv_test::kw6301_001_key;

// Bank 0 with the identification at 0x1000.
std::vector<std::wstring> flash_lines(const std::string& name, std::uint8_t major, std::uint8_t minor)
{
    // The name has bytes 0 to 13, so it may be at most 14 characters long, as k303_BLEDKXXXX is.
    // Byte 14 holds the major version in its top three bits, 2 giving 0x40, and byte 17 the minor.
    byte_vector id(18, 0);
    std::copy(name.begin(), name.end(), id.begin());
    id[14] = static_cast<std::uint8_t>(major << 5);
    id[17] = minor;
    return {intel_hex_bank(0), intel_hex_record(0, 0x1000, id), intel_hex_record(1, 0, {})};
}

TEST(FlashHexCheck, Cases)
{
    // Line numbers in brackets count from 0, and bank 16 is the last one supported. For
    // :02FFFF000102FE the checksum is wrong as well, but the address is reported, so that check
    // comes first: 0xFFFF + 2 runs past 0x10000. Body names are compared without regard to case,
    // and a shorter name that begins the current one passes, while a longer one fails.
    struct row {
        std::uint32_t key;
        std::vector<std::wstring> lines;
        std::wstring message;  // empty: passes
    } rows[] = {
        {plain_key, {intel_hex_bank(16), intel_hex_record(0, 0, {1})}, L""},
        {plain_key, {intel_hex_bank(17)}, L"[0] Out of support bank size (17) : "},
        {plain_key, {intel_hex_record(0, 0, {1})}, L"[0] first line not Extended Linear Address Record"},
        {plain_key, {intel_hex_bank(0), L""}, L"[1] Line Small Than Minimum Length : "},
        {plain_key, {intel_hex_bank(0), L":00000001FX"}, L"[1] Wrong Format : "},
        {plain_key, {intel_hex_bank(0), L":0000"}, L"[1] Line Small Than Minimum Length"},
        {plain_key, {intel_hex_bank(0), L":00 00 0"}, L"[1] Line Small Than Minimum Length"},
        {plain_key, {intel_hex_bank(0), L":00 00 00 "}, L"[1] Wrong Length : "},
        {plain_key, {intel_hex_bank(0), L":0200000001FF"}, L"[1] Wrong Length : "},
        {plain_key, {intel_hex_bank(0), intel_hex_record(4, 0, {1})}, L"[1] Wrong Length : "},
        {plain_key, {intel_hex_bank(0), L":02FFFF000102FE"}, L"[1] Wrong Addr + Length : "},
        {plain_key, {intel_hex_bank(0), L":01000000010F"}, L"[1] Wrong Checksum : "},
        // End and type 5 records are passed over, even broken ones.
        {plain_key, {intel_hex_bank(0), L":00000001AA", L":0400000500000000AA"}, L""},
        {ic_key, flash_lines("K303_bledk", 2, 0), L""},
        {ic_key, flash_lines("k303_BLED", 2, 0), L""},
        {ic_key, flash_lines("k303_BLEDKXXXX", 2, 0), L"Hex File Body Name Not Match Current Body Name, Current = k303_BLEDK, Hex File = k303_BLEDKXXXX"},
        {ic_key, flash_lines("k303_BLEDK", 1, 0), L"Hex File Version Not Match Current Version, Current = V2.0, Hex File = V1.0"},
        {ic_key, {intel_hex_bank(1), intel_hex_record(0, 0, {1})}, L"Hex File Not Have Bank 0 !"},
    };
    for (const row& r : rows) {
        std::wstring error;
        const bool ok = CFunctions::check_flash_hex(r.key, r.lines, error);
        EXPECT_EQ(ok, r.message.empty()) << zvbttool::to_multibyte(r.lines.back()) << " " << zvbttool::to_multibyte(error);
        // Compares only the start, so a row may leave out the tail of a long message. For a
        // passing row the length is 0 and this says nothing about the error text.
        EXPECT_EQ(error.substr(0, r.message.size()), r.message);
    }
}

TEST(FlashHexCheck, EmptyImage)
{
    std::wstring error;
    EXPECT_FALSE(CFunctions::check_flash_hex(plain_key, {}, error));
    EXPECT_EQ(error, L"Extend Data is empty");
}

class FileReaders : public ::testing::Test {
protected:
    zv_test::scratch_dir dir;
    text_list lines;
    std::wstring error;
    std::uint32_t used = 0;
};

TEST_F(FileReaders, FlashHexFileLineEndsAndChecksum)
{
    const std::string good = crlf_text(flash_lines("k303_BLEDK", 2, 0));
    const auto path = dir.write("f.hex", good).wstring();
    ASSERT_TRUE(CFunctions::ReadFileFlashHex(path, ic_key, sum_of(good), lines, error)) << zvbttool::to_multibyte(error);
    EXPECT_EQ(lines.size(), 3u);

    EXPECT_FALSE(CFunctions::ReadFileFlashHex(path, ic_key, sum_of(good) + 1, lines, error));
    EXPECT_EQ(error, L"The File Check Sum Is Not match\n" + path
                         + zvbttool::format_wstring(": expected %04X, computed %04X", sum_of(good) + 1, sum_of(good)));

    std::string lf_only = good;
    for (std::size_t at; (at = lf_only.find("\r\n")) != std::string::npos;)
        lf_only.erase(at, 1);
    const std::string commented = ";note\r\n" + good;
    const std::string no_last_end = good.substr(0, good.size() - 2);
    // Each variant gets its own right sum, so the refusal comes from its form: bare LF, a comment
    // line in front, or no line end after the last record. The message has the bare file name, not
    // the path.
    for (const std::string& text : {lf_only, commented, no_last_end}) {
        const auto p = dir.write("g.hex", text).wstring();
        EXPECT_FALSE(CFunctions::ReadFileFlashHex(p, ic_key, sum_of(text), lines, error));
        EXPECT_EQ(error, L"g.hex Line End Must Be CR LF And No Comment Line !");
    }

    const std::string other = crlf_text(flash_lines("other", 2, 0));
    const auto p = dir.write("h.hex", other).wstring();
    EXPECT_FALSE(CFunctions::ReadFileFlashHex(p, ic_key, sum_of(other), lines, error));
    // The reader gives one general message here, not the detailed name mismatch text of
    // check_flash_hex.
    EXPECT_EQ(error, L"Flash File Not Match Current Solution");
}

TEST_F(FileReaders, PatchFileUsedSize)
{
    zvbttool::ipf_patch patch;
    patch.device = plain_key;
    patch.version = 1;
    patch.brief = "b";
    patch.entries.emplace_back(zvbttool::e2p_record::kind_data, "", 0x100, byte_vector(16, 1), 0);
    patch.entries.emplace_back(zvbttool::e2p_record::kind_value, "", 0x1FF, byte_vector{1}, 0x0F);
    const auto path = dir.file("p.ipf").wstring();
    ASSERT_TRUE(zvbttool::e2pfile::save_ipf(patch, path));
    ASSERT_TRUE(CFunctions::ReadFileIpf(path, plain_key, lines, used, error)) << zvbttool::to_multibyte(error);
    // The used size is the highest end among the entries: 0x100 + 16 = 0x110 and 0x1FF + 1 =
    // 0x200, so the second entry sets it.
    EXPECT_EQ(used, 0x200u);
    EXPECT_FALSE(lines.empty());
    EXPECT_FALSE(CFunctions::ReadFileIpf(path, plain_key + 1, lines, used, error));
    EXPECT_EQ(error, L"Patch File Not Match Current Solution");
    EXPECT_FALSE(CFunctions::ReadFileIpf(dir.write("x.ipf", "junk\n").wstring(), plain_key, lines, used, error));
    EXPECT_EQ(error, L"The Patch File Format Is Error");
}

TEST_F(FileReaders, ContainerLines)
{
    // A raw legacy image is 1280 bytes: 80 lines. A container of 300 bytes
    // cannot be valid, so the line split is shown on the real one.
    zvbttool::bin_image image;
    image.header.device_key = plain_key;
    image.header.version = 1;
    image.header.data.assign(512, 0x5A);
    image.base_header = image.header;
    const auto path = dir.file("i.bin").wstring();
    std::uint32_t checksum = 0;
    ASSERT_TRUE(zvbttool::e2pfile::save_bin(image, path, checksum));
    const std::string bytes = zv_test::scratch_dir::read(dir.file("i.bin"));
    ASSERT_TRUE(CFunctions::ReadFileBin(path, plain_key, checksum, lines, used, error)) << zvbttool::to_multibyte(error);
    // Sixteen bytes go to a line, rounded up, with two hex digits a byte: 300 bytes would give
    // (300 + 15) / 16 = 19 lines, the last with 12 bytes or 24 digits.
    EXPECT_EQ(lines.size(), (bytes.size() + 15) / 16);
    EXPECT_EQ(lines.back().size(), (bytes.size() % 16 == 0 ? 16 : bytes.size() % 16) * 2);
    EXPECT_EQ(lines[0].substr(0, 2), zvbttool::format_wstring("%02X", static_cast<std::uint8_t>(bytes[0])));
    EXPECT_FALSE(CFunctions::ReadFileBin(path, plain_key, checksum + 1, lines, used, error));
    EXPECT_EQ(error, L"The File Checksum Is Not Match\n" + path
                         + zvbttool::format_wstring(": expected %04X, computed %04X", checksum + 1, checksum));
    // The sum is right this time, so the refusal rests on the key alone.
    EXPECT_FALSE(CFunctions::ReadFileBin(path, plain_key + 1, checksum, lines, used, error));
    EXPECT_EQ(error, L"Bin File Not Match Current Solution");
}

}  // namespace
