/*
 * Drives the romsmith merge of EEPROM text files, patch files and images stored in a binary, and
 * checks the exact error texts and the resulting cells. Inputs are either written to a scratch
 * directory by the library's own writers or built in memory. The fixture's merge helper puts the
 * device key, default image and file list into the process-wide message centre, starts a fresh
 * context and runs the merge, so a test reads its results from the fixture afterwards. Other tests
 * call the header, bit entry, protected area and typed file checks directly. An empty string means
 * success in all of them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "romsmith/builder_constants.h"
#include "romsmith/device_support.h"
#include "romsmith/merge_plain.h"
#include "romsmith/msgcenter.h"
#include "romsmith/msgcenter_values.h"
#include "support/file_fixtures.h"
#include "support/scratch_dir.h"
#include "zvbttool/catalogue/catalogue.h"
#include "zvbttool/catalogue/rom_info.h"
#include "zvbttool/formats/e2p_text.h"
#include "zvbttool/formats/ipf_writer.h"

namespace test_merge_plain {

using namespace zvbttool;
using namespace zvbttool::romsmith;

// Shape of one expected row, compared field by field with the library's own table, so the two
// check flags must hold the same integers as there.
struct header_row {
    std::uint32_t device_key;
    int check_rom_info;
    int check_table_version;
};
#include "builder_header_table.inc"

constexpr std::uint32_t guarded_key = 0x04508A09;  // ROM id 0x8A09, 4 KB, ROM information checked
constexpr std::uint32_t wide_key = 0x05B08A18;     // ROM id 0x8A18, 64 KB, no header value checked
constexpr std::uint32_t table_key = 0x02A08015;    // both values checked, table version "0100"

// Starts from the header text the library gives for the key and appends the extra lines last.
// Since the header parser lets later lines win, an extra line can also override a standard one.
std::vector<std::string> header_lines(std::uint32_t key, const std::vector<std::string>& extra = {})
{
    auto lines = zvbtdev::device_rom_info_text(key);
    // A header of two lines is refused as no header at all (see the bare file in refused_inputs),
    // so a short device text gets a Brief line to reach three.
    if (lines.size() < 3)
        lines.push_back("Brief : test");
    lines.insert(lines.end(), extra.begin(), extra.end());
    return lines;
}

// Turns runs of bytes keyed by start address into one cell vector. Addresses between runs stay
// unset, which is why files with separate runs can be merged without a clash.
std::vector<std::uint16_t> cells_of(const std::map<int, byte_vector>& runs) { return e2p_image::flatten(runs); }

// The message centre outlives a single test, so it is reset on both sides of each one. Otherwise a
// device key or merge list left by one test would reach the next.
class merge_plain : public ::testing::Test {
protected:
    void SetUp() override { reset_msgcenter_for_tests(); }
    void TearDown() override { reset_msgcenter_for_tests(); }

    // An EEPROM text file with the device's header lines written by the library's writer.
    std::string text_file(const std::string& name, const std::map<int, byte_vector>& runs,
                          const std::vector<std::string>& extra_lines = {}, std::uint32_t key = 0) const
    {
        // A key of 0 stands for the fixture's current device, so a test that changes the device
        // has to do so before it writes its files.
        e2p_image image;
        image.name = name;
        image.lines = header_lines(key ? key : device, extra_lines);
        image.cells = cells_of(runs);
        const auto path = scratch.file(name);
        // EXPECT and not ASSERT, because a fatal googletest assertion can only be used in a
        // function returning void.
        EXPECT_TRUE(e2pfile::dump_e2p_text(image, zv_test::wide_path(path)));
        return path.string();
    }

    std::string patch_file(const std::string& name, const std::vector<e2p_record>& entries, std::uint32_t key = 0) const
    {
        ipf_patch patch;
        // Same rule as for text files: 0 selects the current device. A different key yields a
        // patch that the merge refuses for this device.
        patch.device = key ? key : device;
        patch.version = 1;
        patch.entries = entries;
        const auto path = scratch.file(name);
        EXPECT_TRUE(e2pfile::save_ipf(patch, zv_test::wide_path(path)));
        return path.string();
    }

    // The bytes fill consecutive addresses from the given one, so two bytes at 0x01FF also set
    // 0x0200.
    static e2p_record data_entry(std::uint32_t address, byte_vector bytes)
    {
        return e2p_record(e2p_record::kind_data, "", address, std::move(bytes), 0);
    }
    // Changes only the bits set in the mask. Value 0x05 with mask 0x0F turns a cell of 0xF0 into
    // 0xF5.
    static e2p_record bit_entry(std::uint32_t address, std::uint8_t value, std::uint8_t mask)
    {
        return e2p_record(e2p_record::kind_value, "", address, byte_vector{value}, mask);
    }

    // Runs one complete merge and returns its error text. The merge takes its inputs from the
    // message centre, so all three values are stored anew each time, including an empty default
    // image when the test passes none.
    std::wstring merge(const std::vector<std::string>& list, bool apply_bits = true, const bin_image& image = {})
    {
        msgcenter_set(msgcenter_keys::device_key, make_size_value(msgcenter_keys::device_key, static_cast<int>(device)));
        msgcenter_set(msgcenter_keys::default_image, make_image_value(image));
        msgcenter_set(msgcenter_keys::merge_list, make_string_list_value(list));
        // A fresh context lets one test merge the same files repeatedly. With the old cells still
        // set, the second run would report its own addresses as replicated.
        ctx = merge_context{};
        // Each cell starts as unset, and the cell count is the EEPROM size of the current device,
        // so the device must be a key with a known size.
        ctx.cells.assign(static_cast<std::size_t>(get_eeprom_size(device)), e2p_image::no_data);
        bits.clear();
        return merge_customized_files(ctx, apply_bits, bits);
    }

    // googletest builds a new fixture object for each test, so a test may assign another key here
    // without affecting the rest.
    std::uint32_t device = guarded_key;
    zv_test::scratch_dir scratch;
    // The context and the bit entries hold the outcome of the latest merge only. Check them before
    // calling merge again.
    merge_context ctx;
    std::vector<e2p_record> bits;
};

TEST_F(merge_plain, header_table_rows_as_documented)
{
    const auto rows = header_check_rows();
    // Fatal on purpose of the loop below, which uses one index for both tables and would run past
    // the shorter one.
    ASSERT_EQ(rows.size(), std::size(documented_header_rows));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].device_key, documented_header_rows[i].device_key);
        EXPECT_EQ(rows[i].check_rom_info, documented_header_rows[i].check_rom_info);
        EXPECT_EQ(rows[i].check_table_version, documented_header_rows[i].check_table_version);
    }
}

TEST_F(merge_plain, header_map_keys)
{
    // Covers the name spellings, blanks and malformed lines the parser has to cope with. The
    // misspelt "ROM Infomation" is stored under the same key as the correct spelling, which
    // header_checks uses.
    const auto header = parse_txt_header({"Project Name : P1", "ROM Infomation   :   k1 ", "E2PROM_Table_Version : 0100",
                                          "Data_type : 1000", "Data_Version:7", "Brief :  two words", "Other: x",
                                          "no colon", "Trailing:", "project name : P2"});
    EXPECT_EQ(header.at(std::string(hdr_project_name)), "P2");  // later lines win, any case
    // Blanks before the value are dropped, but the one after it stays.
    EXPECT_EQ(header.at(std::string(hdr_rom_info)), "k1 ");
    EXPECT_EQ(header.at(std::string(hdr_e2p_table_version)), "0100");
    EXPECT_EQ(header.at(std::string(hdr_data_version)), "7");
    EXPECT_EQ(header.at(std::string(hdr_brief)), "  two words");  // the brief keeps its blanks
    // An unrecognised name is kept as written, and its value keeps the blank after the colon.
    EXPECT_EQ(header.at("Other"), " x");
    // A line with nothing after the colon makes no entry, so callers see it as missing and not as
    // empty.
    EXPECT_EQ(header.count("Trailing"), 0u);
    EXPECT_EQ(txt_data_type(header), 1000);
    // The whole value must be a number: "1000x" gives 0, the same result as a header with no data
    // type, and not 1000.
    EXPECT_EQ(txt_data_type(parse_txt_header({"Data_type : 1000x"})), 0);
    EXPECT_EQ(txt_data_type({}), 0);
}

TEST_F(merge_plain, header_checks)
{
    // Names are compared without regard to case, and a longer text such as "..._spk_custom" is
    // accepted while the shorter "ZV4509S_069" is not. The table version is compared with "01", so
    // both "0100" and "01.7" pass and "0200" fails. In the mismatch messages the file's value
    // comes first and the expected one second.
    const struct {
        std::uint32_t key;
        std::vector<std::string> lines;
        std::string error;
    } cases[] = {
        {guarded_key, {"Project Name : ZV4509S_069_SPK", "ROM Information : k8a09_SPK"}, ""},
        {guarded_key, {"Project Name : zv4509s_069_spk_custom", "ROM Information : k8a09_SPK_x"}, ""},
        {guarded_key, {"Project Name : ZV4509S_069", "ROM Information : k8a09_SPK"},
         "[ERROR] Project Name doesn't match. ZV4509S_069 - ZV4509S_069_SPK"},
        {guarded_key, {"ROM Information : k8a09_SPK"}, "[ERROR] Cannot find Project Name in txt header"},
        {guarded_key, {"Project Name : ZV4509S_069_SPK"}, "[ERROR] Cannot find ROM Information in txt header"},
        {guarded_key, {"Project Name : ZV4509S_069_SPK", "ROM Infomation : k8a08_SPK"},
         "[ERROR] ROM Information doesn't match. k8a08_SPK - k8a09_SPK"},
        {wide_key, {"Project Name : ZV4524S_091_SPK"}, ""},  // row without value checks
        {table_key, {"Project Name : ZV4121S_042_HIDBr", "ROM Information : k8015_HIDBr",
                     "E2PROM_Table_Version : 0100"}, ""},
        {table_key, {"Project Name : ZV4121S_042_HIDBr", "ROM Information : k8015_HIDBr",
                     "E2PROM_Table_Version : 0200"}, "[ERROR] E2PROM_Table_Version doesn't match. 0200 - 01"},
        {table_key, {"Project Name : ZV4121S_042_HIDBr", "ROM Information : k8015_HIDBr"},
         "[ERROR] Cannot EEPROM find E2PROM_Table_Version in txt header"},
        {0x0231A001, {"Project Name : ZV4701SM_035_SPP02", "ROM Information : ka001_SPP02",
                      "E2PROM_Table_Version : 01.7"}, ""},
        {0x12345678, {"Project Name : x"}, "Unknow device"},
    };
    for (const auto& c : cases) {
        // Labels a failure with the first header line, so every case needs at least one line.
        SCOPED_TRACE(c.lines.front());
        EXPECT_EQ(check_txt_header(parse_txt_header(c.lines), c.key), c.error);
    }
    EXPECT_EQ(expected_project_name(guarded_key), "ZV4509S_069_SPK");
    // An unknown key gives an empty name here, whereas check_txt_header reports it as an error.
    EXPECT_EQ(expected_project_name(0x12345678), "");
}

TEST_F(merge_plain, two_text_files_on_one_address_name_the_second)
{
    const auto a = text_file("a.txt", {{0x0123, {1}}});
    // This run covers 0x0120 to 0x0123, so only its fourth byte, 4, meets the 1 that a.txt put at
    // 0x0123.
    const auto b = text_file("b.txt", {{0x0120, {1, 2, 3, 4}}});
    EXPECT_EQ(merge({a, b}), L"Merge fail:The 0123 address is replicated in b.txt !");
    // What the first file set stays merged, and both files were appended.
    EXPECT_EQ(ctx.cells[0x0123], 1);
    // This 1 comes from b.txt: its cells below the clash were already written when the error was
    // found. A failed merge therefore leaves a partly filled context, not the one it started with.
    EXPECT_EQ(ctx.cells[0x0120], 1);
    EXPECT_EQ(ctx.image.txt_files.size(), 2u);
}

TEST_F(merge_plain, text_and_patch_data_on_one_address)
{
    const auto a = text_file("a.txt", {{0x0200, {7}}});
    // The second byte lands on 0x0200, so the clash is found inside the run and not at the entry's
    // start address.
    const auto p = patch_file("p.ipf", {data_entry(0x01FF, {1, 2})});
    EXPECT_EQ(merge({a, p}), L"Merge fail:The 0200 address is replicated in p.ipf !");
}

TEST_F(merge_plain, value_mask_entry_on_a_text_address_is_applied_after_all_files)
{
    const auto a = text_file("a.txt", {{0x0300, {0xF0}}});
    const auto p = patch_file("p.ipf", {bit_entry(0x0300, 0x05, 0x0F), data_entry(0x0400, {9})});
    // The patch stands first in the list, before the text file has set 0x0300. Bits applied file
    // by file would meet an unset cell. Applied at the end they give (0xF0 without its low four
    // bits) plus 0x05, which is 0xF5.
    EXPECT_EQ(merge({p, a}), L"");
    EXPECT_EQ(ctx.cells[0x0300], 0xF5);
    EXPECT_EQ(ctx.cells[0x0400], 9);
    // Only the value/mask entry is handed out. The data entry for 0x0400 was merged like file
    // data.
    ASSERT_EQ(bits.size(), 1u);
    EXPECT_EQ(bits[0].address, 0x0300u);
    ASSERT_EQ(ctx.image.ipf_files.size(), 1u);
    EXPECT_FALSE(ctx.image.ipf_files[0].lines.empty());  // the patch text is kept

    // Without applying, the entries are handed out and the cells stay.
    EXPECT_EQ(merge({p, a}, false), L"");
    EXPECT_EQ(ctx.cells[0x0300], 0xF0);
    EXPECT_EQ(bits.size(), 1u);

    // On an unset cell the result is a set cell.
    EXPECT_EQ(merge({p}), L"");
    // The bits outside the mask have no earlier value and come out as 0.
    EXPECT_EQ(ctx.cells[0x0300], 0x05);
}

TEST_F(merge_plain, bit_entries_on_one_address)
{
    // Two entries conflict only where their masks overlap and their values differ in the shared
    // bits. Masks 0x0F and 0x03 share 0x03: values 0x01 and 0x00 differ there and fail, while 0x01
    // and 0x01 agree. Masks 0x0F and 0x30 share nothing, so their values do not matter.
    const struct {
        std::uint8_t mask1, value1, mask2, value2;
        const wchar_t* error;
    } cases[] = {
        {0x0F, 0x01, 0xF0, 0x10, L""},
        {0x0F, 0x01, 0x03, 0x00, L"Patch data of bit is repeated !"},
        {0x0F, 0x01, 0x03, 0x01, L""},
        {0x0F, 0x01, 0x30, 0x00, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask2);
        EXPECT_EQ(check_bit_entries({bit_entry(0x10, c.value1, c.mask1), bit_entry(0x10, c.value2, c.mask2)}, wide_key),
                  c.error);
    }
    const auto p = patch_file("p.ipf", {bit_entry(0x20, 0x01, 0x0F), bit_entry(0x20, 0x10, 0xF0)});
    EXPECT_EQ(merge({p}), L"");
    // Both entries take effect on the one cell: 0x01 in the low half and 0x10 in the high half.
    EXPECT_EQ(ctx.cells[0x20], 0x11);
    const auto q = patch_file("q.ipf", {bit_entry(0x20, 0x01, 0x0F), bit_entry(0x20, 0x00, 0x03)});
    EXPECT_EQ(merge({q}), L"Patch data of bit is repeated !");
}

TEST_F(merge_plain, typed_files_and_other_extensions)
{
    const auto d1 = text_file("d1.txt", {{0x0010, {1}}}, {"Data_type : 1000"});
    const auto d2 = text_file("d2.txt", {{0x0020, {1}}}, {"Data_type : 1000"});
    // The two files set different addresses, so it is the repeated data type 1000 that is refused
    // and not a clash of cells.
    EXPECT_EQ(merge({d1, d2}), L"the merge has two DSP or two patch code");

    const auto a = text_file("a.txt", {{0x0010, {1}}});
    const auto dat = scratch.write("x.dat", "anything").string();
    // A file with another extension is passed over without an error, although its content is
    // neither an EEPROM text nor a patch.
    EXPECT_EQ(merge({a, dat}), L"");
    EXPECT_EQ(ctx.cells[0x0010], 1);
    // The mask marks merged cells with 255. The single byte of a.txt accounts for the one mark, so
    // x.dat added none.
    EXPECT_EQ(std::count(ctx.mask.begin(), ctx.mask.end(), 255), 1);
}

TEST_F(merge_plain, refused_inputs)
{
    // Written for another device, so the load fails even though address 0 would fit.
    const auto other = patch_file("other.ipf", {data_entry(0, {1})}, wide_key);
    EXPECT_EQ(merge({other}), L"load eeprom file failed : other.ipf");

    // Every patch entry must lie inside the EEPROM (4 KB here), a value/mask entry too.
    const auto run_past = patch_file("run.ipf", {data_entry(0x0FFF, {1, 2})});
    EXPECT_EQ(merge({run_past}), L"The patch file format error : run.ipf");
    const auto last = patch_file("last.ipf", {data_entry(0x0FFF, {1})});
    EXPECT_EQ(merge({last}), L"");
    const auto bit_past = patch_file("bit.ipf", {bit_entry(0x1000, 1, 1)});
    EXPECT_EQ(merge({bit_past}), L"The patch file format error : bit.ipf");

    // A text file larger than the EEPROM.
    const auto big = text_file("big.txt", {{0x1000, {1}}});
    EXPECT_EQ(merge({big}), L"No support this file format.\nOr the EEPROM setting is not match this IC\nbig.txt");

    // Load failures of text files quote the full path, unlike the clash and patch messages above,
    // which give only the file name.
    const auto missing = scratch.file("missing.txt").string();
    EXPECT_EQ(merge({missing}),
              to_wide("Can't load the file '" + missing + "'\n.The format is error or checksum error"));

    // Built by hand, because text_file would pad the header to three lines and the file would then
    // be accepted.
    e2p_image bare;
    bare.lines = {"Project Name : ZV4509S_069_SPK", "ROM Information : k8a09_SPK"};
    bare.cells = cells_of({{0, {1}}});
    const auto bare_path = scratch.file("bare.txt");
    ASSERT_TRUE(e2pfile::dump_e2p_text(bare, zv_test::wide_path(bare_path)));
    EXPECT_EQ(merge({bare_path.string()}),
              to_wide("Can't load the file '" + bare_path.string() + "'\n.The file doesn't have file header."));

    // The address is fine, but the header belongs to another device. The message shows the project
    // name is what the check reports for such a file.
    const auto foreign = text_file("foreign.txt", {{0, {1}}}, {}, wide_key);
    EXPECT_EQ(merge({foreign}), L"[ERROR] Project Name doesn't match. ZV4524S_091_SPK - ZV4509S_069_SPK");
}

TEST_F(merge_plain, stored_names_read_from_the_default_image)
{
    bin_image image;
    e2p_image kept;
    kept.name = "kept.txt";
    kept.lines = header_lines(device);
    kept.cells = cells_of({{0x40, {0x42}}});
    // Two copies under one name give the numbers 00 and 01 something to select, while 02 finds
    // nothing.
    image.txt_files = {kept, kept};
    ipf_patch kept_patch;
    kept_patch.name = "kept.ipf";
    kept_patch.device = device;
    kept_patch.entries = {data_entry(0x50, {0x55})};
    image.ipf_files = {kept_patch};

    // The prefix is recognised in any case, and stored text files and patches can be mixed in one
    // list.
    EXPECT_EQ(merge({"BIN://kept.txt:01", "bin://kept.ipf:00"}, true, image), L"");
    EXPECT_EQ(ctx.cells[0x40], 0x42);
    EXPECT_EQ(ctx.cells[0x50], 0x55);
    // Both copies set 0x40, so the second clashes. The message carries the whole stored name with
    // its number, which tells the copies apart.
    EXPECT_EQ(merge({"bin://kept.txt:00", "bin://kept.txt:01"}, true, image),
              L"Merge fail:The 0040 address is replicated in bin://kept.txt:01 !");
    EXPECT_EQ(merge({"bin://kept.txt:02"}, true, image), L"Can't find the file 'bin://kept.txt:02'");
    EXPECT_EQ(merge({"bin://kept.ipf:01"}, true, image), L"load eeprom file failed : bin://kept.ipf:01");

    ipf_patch out;
    // Called directly, the loader returns the specific reason. The merge above replaced it with
    // its general "load eeprom file failed" text for the same name.
    EXPECT_EQ(load_merge_ipf("bin://kept.ipf:01", image.ipf_files, device, out), L"Can't find the file 'bin://kept.ipf:01'");
    EXPECT_EQ(load_merge_ipf("bin://kept.ipf:00", image.ipf_files, wide_key, out),
              L"The patch file 'bin://kept.ipf:00' is not for this IC");
    EXPECT_EQ(load_merge_ipf("/nowhere/p.ipf", {}, device, out), L"Can't load the file '/nowhere/p.ipf'\n.The format is error");
}

TEST_F(merge_plain, protected_areas)
{
    // A merged file in 0x0F00..0x0FEF of a 0x8A09 device.
    const auto a = text_file("a.txt", {{0x0FEF, {1}}});
    EXPECT_EQ(merge({a}), L"[ERROR] Cannot patch any data in 0x0F00 ~ 0x0FEF area");
    // 0x0FF0 is the first address behind the protected range, so 0x0FEF and this one pin down its
    // upper end.
    const auto b = text_file("b.txt", {{0x0FF0, {1}}});
    EXPECT_EQ(merge({b}), L"");

    // One value/mask entry there is refused as well.
    const auto p = patch_file("p.ipf", {bit_entry(0x0F10, 1, 1)});
    EXPECT_EQ(merge({p}), to_wide(zvbtdev::device_version_name(guarded_key)) +
                              L" Patch data cannot in area 0x0F00 0x0FEF");
    // The same entry passes for a device whose ROM id does not have this protected area.
    EXPECT_EQ(check_bit_entries({bit_entry(0x0F10, 1, 1)}, wide_key), L"");

    // One-battery devices.
    merge_context battery;
    // The deciding cell has index 0xAC, so exactly 0xAC cells are one too few. The push_back below
    // adds that cell.
    battery.cells.assign(0xAC, 0xFF);
    EXPECT_EQ(check_protected_areas(battery, 0x01908010), L"The EEPROM data length is small than 0xAC");
    battery.cells.push_back(0x7F);
    EXPECT_EQ(check_protected_areas(battery, 0x01908010),
              L"The EEPROM setting is not One Battery\nPlease to check input files");
    // The smallest change that turns the refusal into a pass: 0x7F is refused and 0x80 accepted.
    battery.cells.back() = 0x80;
    EXPECT_EQ(check_protected_areas(battery, 0x01908010), L"");
    battery.cells.back() = 0x7F;
    // The setting refused above is of no concern to a device of another kind.
    EXPECT_EQ(check_protected_areas(battery, wide_key), L"");
}

// A 4096-cell code image with the check word, the tail and a code header at
// header_at (offset, length) and code bytes from offset on.
std::vector<std::uint16_t> code_image(std::size_t header_at, std::uint16_t offset, std::uint16_t length,
                                      std::uint8_t tail, std::uint8_t fill)
{
    std::vector<std::uint16_t> cells(4096, e2p_image::no_data);
    cells[1024] = 0xAA;
    cells[1025] = 0x55;
    cells[4088] = 0x50;
    cells[4089] = tail;
    cells[4094] = 0xEE;  // a file covers the whole image
    cells[4095] = 0xEE;
    // Offset and length are stored high byte first, so 0x0510 becomes 0x05, 0x10.
    cells[header_at] = offset >> 8;
    cells[header_at + 1] = offset & 0xFF;
    cells[header_at + 2] = length >> 8;
    cells[header_at + 3] = length & 0xFF;
    // The fill is written last and without a range check. Offset plus length must stay within
    // 4096, and a range that reaches the check word or header_at replaces those cells: offset
    // 0x0400 is cell 1024, the check word itself.
    for (std::size_t i = 0; i < length; ++i)
        cells[offset + i] = fill;
    return cells;
}

TEST_F(merge_plain, kw6102_layout)
{
    typed_inputs inputs;
    // DSP code of 0x10 bytes at 0x0500 ends at 0x0510, which is where the patch code is expected
    // to go, although its own file has it at 0x0700.
    inputs[data_type_dsp].cells = code_image(1026, 0x0500, 0x0010, 0x55, 0xD5);
    auto patch = code_image(1063, 0x0700, 0x0020, 0x55, 0xC7);
    // Each cell behind the patch header holds the low byte of its own address, so a block copied
    // to a shifted position shows up. Cell 1107 holds 0x53.
    for (std::size_t i = 1067; i < 1108; ++i)
        patch[i] = static_cast<std::uint16_t>(i & 0xFF);
    // The DSP image keeps 0xEE in these two cells, so finding 0x12, 0x34 in the result proves they
    // come from the patch code image.
    patch[4094] = 0x12;
    patch[4095] = 0x34;
    inputs[data_type_patch_code].cells = patch;

    std::vector<std::uint16_t> image;
    ASSERT_EQ(merge_kw6102(inputs, wide_key, image), L"");
    ASSERT_EQ(image.size(), 4096u);
    EXPECT_EQ(image[1024], 0xAA);
    EXPECT_EQ(image[1025], 0x55);
    EXPECT_EQ(image[1063], 0x05);  // the DSP code's end
    EXPECT_EQ(image[1064], 0x10);
    EXPECT_EQ(image[1065], 0x00);  // the patch code's length
    EXPECT_EQ(image[1066], 0x20);
    EXPECT_EQ(image[1107], 1107 & 0xFF);
    EXPECT_EQ(image[0x0500], 0xD5);
    EXPECT_EQ(image[0x050F], 0xD5);
    EXPECT_EQ(image[0x0510], 0xC7);  // patch code behind the DSP code
    EXPECT_EQ(image[0x052F], 0xC7);
    // The moved code takes 0x20 bytes from 0x0510, so this is the first cell behind it.
    EXPECT_EQ(image[0x0530], e2p_image::no_data);
    for (std::size_t i = 4080; i < 4088; ++i)
        EXPECT_EQ(image[i], e2p_image::no_data) << i;
    EXPECT_EQ(image[4088], 0x50);
    EXPECT_EQ(image[4089], 0x55);  // ROM id 0x8A18: 0x55, 2, 3
    EXPECT_EQ(image[4090], 2);
    EXPECT_EQ(image[4091], 3);
    EXPECT_EQ(image[4094], 0x12);
    EXPECT_EQ(image[4095], 0x34);

    // Patch code alone: the code goes after the header, at 1108.
    typed_inputs only_patch;
    only_patch[data_type_patch_code].cells = patch;
    // The tail byte has to suit the ROM id: 0x55 was right for 0x8A18 but is refused for 0x8A09,
    // which needs 0x29.
    ASSERT_EQ(merge_kw6102(only_patch, 0x04508A09, image), L"The patch code input file format is error");
    only_patch[data_type_patch_code].cells[4089] = 0x29;  // the 0x8A09 line's tail
    ASSERT_EQ(merge_kw6102(only_patch, 0x04508A09, image), L"");
    // The header's offset is rewritten from 0x0700 to the new place, 1108, stored as 0x04, 0x54.
    EXPECT_EQ(image[1063], 1108 >> 8);
    EXPECT_EQ(image[1064], 1108 & 0xFF);
    EXPECT_EQ(image[1108], 0xC7);
    EXPECT_EQ(image[1000], e2p_image::no_data);
    // The moved code ends before 1140, and this cell behind it reads 0, whereas cell 1000, below
    // the check word, stays unset.
    EXPECT_EQ(image[2000], 0);
    EXPECT_EQ(image[4089], 0x29);
    EXPECT_EQ(image[4090], 2);
    EXPECT_EQ(image[4091], 2);

    // Through the merge list, as two text files of data types 1000 and 5000.
    device = wide_key;
    auto as_runs = [](const std::vector<std::uint16_t>& cells) {
        std::map<int, byte_vector> runs;
        for (const auto& [address, bytes] : e2pfile::image_diff_map(cells))
            runs[static_cast<int>(address)] = bytes;
        return runs;
    };
    const auto dsp = text_file("dsp.txt", as_runs(inputs[data_type_dsp].cells), {"Data_type : 1000"});
    const auto code = text_file("code.txt", as_runs(patch), {"Data_type : 5000"});
    const auto other = text_file("other.txt", {{0x2000, {0x77}}});
    // The plain file stands between the two typed ones, yet both still end up in one common
    // layout.
    ASSERT_EQ(merge({dsp, other, code}), L"");
    EXPECT_EQ(ctx.cells[0x0510], 0xC7);
    EXPECT_EQ(ctx.cells[4091], 3);
    EXPECT_EQ(ctx.cells[0x2000], 0x77);
    EXPECT_EQ(ctx.image.txt_files.size(), 3u);
    // Neither typed file sets 0x0510 itself: the DSP code stops at 0x050F and the patch code lies
    // at 0x0700 in its file. The clash is with the laid-out image, and the message therefore names
    // no file.
    const auto clash = text_file("clash.txt", {{0x0510, {0}}});
    EXPECT_EQ(merge({dsp, clash, code}), L"Merge fail:The 0510 address is replicated");
}

TEST_F(merge_plain, kw6102_refusals)
{
    const auto dsp = code_image(1026, 0x0500, 0x0010, 0x55, 0xD5);
    // The dsp image is the accepted reference for wide_key; the rows before it differ in offset or
    // tail byte. For 0x05F18A22 an image of 4096 zeros passes, so there only the length counts.
    const struct {
        std::uint32_t key;
        int type;
        std::vector<std::uint16_t> cells;
        const wchar_t* error;
    } cases[] = {
        // Inputs shorter than the image, also where the offsets are not tested (0x8A22).
        {0x05F18A22, data_type_dsp, std::vector<std::uint16_t>(2048, 0), L"The DSP input file format is error"},
        {0x05F18A22, data_type_patch_code, std::vector<std::uint16_t>(4095, 0),
         L"The patch code input file format is error"},
        {wide_key, data_type_dsp, code_image(1026, 0x0400, 0x0010, 0x55, 1), L"The DSP input file format is error"},
        {wide_key, data_type_dsp, code_image(1026, 0x0C00, 0x0100, 0x55, 1), L"The DSP input file format is error"},
        {wide_key, data_type_dsp, code_image(1026, 0x0500, 0x0010, 0x29, 1), L"The DSP input file format is error"},
        {wide_key, data_type_dsp, dsp, L""},
        {0x05F18A22, data_type_dsp, std::vector<std::uint16_t>(4096, 0), L""},
        {0x0231A001, data_type_dsp, dsp, L"Unknow error type"},  // a 1 KB EEPROM
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        typed_inputs inputs;
        inputs[c.type].cells = c.cells;
        std::vector<std::uint16_t> image;
        EXPECT_EQ(merge_kw6102(inputs, c.key, image), c.error);
    }

    // The patch code must end below 4080 behind the DSP code.
    typed_inputs over;
    // The DSP code ends at 0x0B00, and 0x0514 more bytes would end at 0x1014, past 4080. In its
    // own file the patch code ends at 0x0968, so only the combination is too large.
    over[data_type_dsp].cells = code_image(1026, 0x0500, 0x0600, 0x55, 1);
    over[data_type_patch_code].cells = code_image(1063, 0x0454, 0x0514, 0x55, 2);
    std::vector<std::uint16_t> image;
    EXPECT_EQ(merge_kw6102(over, wide_key, image), L"The patch code input file format is error : over size");

    merge_context ctx_plain;
    typed_inputs one;
    one[data_type_dsp].cells = dsp;
    // A device without a layout rule is an error only when there are typed files to place. With
    // none, as in the next check, the step does nothing and succeeds.
    EXPECT_EQ(merge_typed_files(ctx_plain, one, 0x0231A001), L"NOT support is IC merge rule");
    EXPECT_EQ(merge_typed_files(ctx_plain, {}, 0x0231A001), L"");
}

}  // namespace
