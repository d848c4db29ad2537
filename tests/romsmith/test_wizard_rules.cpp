/*
 * Checks the wizard's decisions without opening a window: which pages follow the output choice,
 * how a device image is classified, how a default image and the merge list are taken in, how an
 * access code is typed and what the last page says. Some rules take plain arguments. Others read
 * the message centre, so those tests store the values first and call the rule afterwards. Storing
 * one entry leaves the others as they were, which the finish text test relies on when it changes
 * just the merge type.
 */
#include <gtest/gtest.h>

#include "romsmith/msgcenter.h"
#include "romsmith/msgcenter_values.h"
#include "romsmith/wizard_rules.h"
#include "centre_fixture.h"
#include "support/file_fixtures.h"
#include "support/romsmith_fixtures.h"
#include "support/scratch_dir.h"
#include "zvbttool/base/byte_order.h"
#include "zvbttool/catalogue/item_location.h"
#include "zvbttool/formats/e2p_readers.h"
#include "zvbttool/util/fixed_settings.h"

namespace test_wizard_rules {

using namespace zvbttool;
using namespace zvbttool::romsmith;
namespace fx = zv_test::romsmith;
namespace keys = msgcenter_keys;

// Googletest builds a new fixture object for each test, so files written to the scratch directory
// belong to one test.
class wizard_rules : public fx::centre_test {
protected:
    // Takes the key from the image itself, so the two entries cannot disagree when a rule reads
    // both from the centre.
    static void store_image(const bin_image& image)
    {
        store_size(keys::device_key, static_cast<int>(image.header.device_key));
        msgcenter_set(keys::default_image, make_image_value(image));
    }

    zv_test::scratch_dir scratch;
};

// Without extension data the block flag has no say: type 1 gives ipf, types 0 and 2 give bin. With
// extension data the block matters for type 1, where it turns ext_ipf into ext_patch_merge; types
// 0 and 2 both end in ext_bin.
TEST_F(wizard_rules, the_five_tails)
{
    struct row {
        int merge_type;
        bool ext;
        bool block;
        page_tail tail;
    };
    const row rows[] = {
        {1, false, false, page_tail::ipf},          {0, false, false, page_tail::bin},
        {2, false, true, page_tail::bin},           {1, true, true, page_tail::ext_patch_merge},
        {1, true, false, page_tail::ext_ipf},       {0, true, true, page_tail::ext_bin},
        {2, true, false, page_tail::ext_bin},
    };
    // The message runs the three inputs together, so a failure in the fifth row reads 1truefalse.
    for (const auto& r : rows)
        EXPECT_EQ(choose_tail(r.merge_type, r.ext, r.block), r.tail) << r.merge_type << r.ext << r.block;
}

// The flag decides whether the choice has a side effect. With false the tail is worked out and the
// merge mode stays unset, which reads back as -1; with true the same tail comes out and the mode
// is stored as well.
TEST_F(wizard_rules, next_on_an_ext_patch_without_identity_block_stores_mode_13)
{
    store_image(fx::default_image(fx::ext_key, 0x10000));  // the pattern holds no 01 00 00 04 at 0x0A00
    store_size(keys::merge_type, merge_type_ipf);
    auto at_pick = choose_tail_from_centre(false);
    ASSERT_EQ(at_pick.tail, page_tail::ext_ipf);
    EXPECT_EQ(msgcenter_get_size(keys::patch_merge_mode), -1);
    auto at_next = choose_tail_from_centre(true);
    ASSERT_EQ(at_next.tail, page_tail::ext_ipf);
    EXPECT_EQ(msgcenter_get_size(keys::patch_merge_mode), patch_merge_default_image);
}

TEST_F(wizard_rules, device_classification)
{
    // Writes the four head bytes at base and the identity right behind them, high byte first:
    // 0x12345678 at base 0xA00 puts 12 34 56 78 at 0xA04 to 0xA07.
    auto with_block = [](std::uint32_t identity, std::size_t base) {
        auto image = fx::default_image(fx::ext_key, 0x10000);
        const byte_vector head = {0x01, 0x00, 0x00, 0x04};
        std::copy(head.begin(), head.end(), image.header.data.begin() + static_cast<std::ptrdiff_t>(base));
        store_be32(image.header.data.data() + base + 4, identity);
        return image;
    };
    // A row with a non-empty error expects the classification to fail, and its ext and block
    // values are then not compared.
    struct row {
        const char* name;
        int key;
        bin_image image;
        std::wstring error;
        bool ext;
        bool block;
    };
    // The last row is one byte short: the 8-byte read at 0x600 ends at 0x607, which needs 0x608
    // bytes. So the range at 0x600 must be readable for this key even though a block placed there
    // does not count as its identity block. Keys that are unknown or unset pass with an empty
    // image and no error.
    const row rows[] = {
        {"plain", static_cast<int>(fx::plain_key), fx::default_image(fx::plain_key, 0x100), L"", false, false},
        {"unknown key: a plain object", 0x7777, {}, L"", false, false},
        {"unset key", -1, {}, L"", false, false},
        {"ext, no block", static_cast<int>(fx::ext_key), fx::default_image(fx::ext_key, 0x10000), L"", true, false},
        {"ext, block", static_cast<int>(fx::ext_key), with_block(0x12345678, 0xA00), L"", true, true},
        {"ext, block at 0x600 is not this key's", static_cast<int>(fx::ext_key), with_block(0x12345678, 0x600), L"",
         true, false},
        {"identity 0", static_cast<int>(fx::ext_key), with_block(0, 0xA00), L"Merge Bin Content Not Correct", false,
         false},
        {"identity FFFFFFFF", static_cast<int>(fx::ext_key), with_block(0xFFFFFFFF, 0xA00),
         L"Merge Bin Content Not Correct", false, false},
        {"short image", static_cast<int>(fx::ext_key), fx::default_image(fx::ext_key, 0x607),
         L"Read Bin Address : 0x0600, Len : 0x08 Fail", false, false},
    };
    for (const auto& r : rows) {
        // Declared inside the loop so that a result left by one row cannot satisfy the next.
        device_class found;
        EXPECT_EQ(classify_device(r.key, r.image, found), r.error) << r.name;
        if (!r.error.empty())
            continue;
        EXPECT_EQ(found.ext_data, r.ext) << r.name;
        EXPECT_EQ(found.identity_block, r.block) << r.name;
    }
}

// An empty version drops the whole " Ver:" part of the title. The digits of the time depend on the
// zone of the machine, so the length and the separators are checked instead: 8 characters of date,
// a space and 8 of time make 17.
TEST_F(wizard_rules, sheet_title_and_local_time)
{
    EXPECT_EQ(sheet_title(""), "Romsmith");
    EXPECT_EQ(sheet_title("2.0.1.7"), "Romsmith Ver:2.0.1.7");
    const auto text = format_local_time(1700000000);
    ASSERT_EQ(text.size(), 17u);  // yy/mm/dd hh:mm:ss
    EXPECT_EQ(text[2], L'/');
    EXPECT_EQ(text[8], L' ');
    EXPECT_EQ(text[11], L':');
}

// The limit of 31 counts bytes of the encoded name, not characters. The company is checked before
// the product, so two long names give the company message.
TEST_F(wizard_rules, output_names_of_31_and_32_bytes)
{
    const std::string fits(31, 'a'), long_name(32, 'a');
    const std::string utf8_32 = std::string(30, 'a') + "\xC3\xA9";  // 31 characters, 32 bytes
    EXPECT_EQ(check_output_names(fits, fits), L"");
    EXPECT_EQ(check_output_names(long_name, fits), L"The company name length more then 31 !!");
    EXPECT_EQ(check_output_names(fits, long_name), L"The product name length more then 31 !!");
    EXPECT_EQ(check_output_names(fits, utf8_32), L"The product name length more then 31 !!");
    EXPECT_EQ(check_output_names(long_name, long_name), L"The company name length more then 31 !!");
}

// F4 needs no Ctrl to switch the patch option off. Switching it on takes the exact code typed
// while Ctrl is held, and letting Ctrl go starts the collection afresh.
TEST_F(wizard_rules, access_code_with_ctrl_f4_and_a_wrong_letter)
{
    using key = access_code_keys::key;
    using action = access_code_keys::action;
    access_code_keys keys_;  // the fixed setting's code
    EXPECT_EQ(fixed_setting_get(fixed_setting_romsmith_ui_patch_code), "KVQJ");
    EXPECT_EQ(keys_.key_down(key::f4), action::disable_ui_patch);
    // Without Ctrl the letters collect but unlock nothing.
    for (char c : std::string("KVQJ"))
        EXPECT_EQ(keys_.key_down(key::letter, c), action::none);
    keys_.key_up(key::ctrl);  // Ctrl up clears
    EXPECT_EQ(keys_.key_down(key::ctrl), action::none);
    EXPECT_EQ(keys_.key_down(key::letter, 'k'), action::none);
    EXPECT_EQ(keys_.key_down(key::letter, 'A'), action::none);  // not a letter of the code: ignored
    EXPECT_EQ(keys_.key_down(key::letter, 'V'), action::none);
    EXPECT_EQ(keys_.key_down(key::letter, 'J'), action::none);  // wrong letter: the buffer differs
    // The right letters still follow, but the wrong one stays in the buffer, so completing the
    // code now does not unlock.
    EXPECT_EQ(keys_.key_down(key::letter, 'Q'), action::none);
    EXPECT_EQ(keys_.key_down(key::letter, 'J'), action::none);
    EXPECT_EQ(keys_.key_up(key::ctrl), action::none);
    EXPECT_EQ(keys_.key_down(key::ctrl), action::none);
    for (char c : std::string("KVQ"))
        EXPECT_EQ(keys_.key_down(key::letter, c), action::none);
    EXPECT_EQ(keys_.key_down(key::letter, 'J'), action::enable_ui_patch);

    // A dash in the code has to be typed too: the minus key adds to the buffer, and K followed
    // directly by V would not equal "K-V".
    access_code_keys dashed("K-V");
    dashed.key_down(key::ctrl);
    dashed.key_down(key::letter, 'K');
    EXPECT_EQ(dashed.key_down(key::minus), action::none);
    EXPECT_EQ(dashed.key_down(key::letter, 'V'), action::enable_ui_patch);
}

TEST_F(wizard_rules, default_image_load)
{
    // Shorter than the EEPROM: padded with 0xFF, both headers.
    const auto short_path = scratch.file("short.bin");
    // Everything below reads this file, so a failed write ends the test here.
    ASSERT_TRUE(fx::write_default_container(short_path, fx::default_image(fx::plain_key, 0x200)));
    auto load = load_default_image(short_path.string());
    ASSERT_EQ(load.error, L"");
    ASSERT_EQ(load.image.header.data.size(), 0x10000u);
    EXPECT_EQ(load.image.base_header.data.size(), 0x10000u);
    // The last byte that came from the file: 0x1FF * 7 + 3 is 0xDFC, cut to 0xFC. The next address
    // already holds padding.
    EXPECT_EQ(load.image.header.data[0x1FF], static_cast<std::uint8_t>(0x1FF * 7 + 3));
    EXPECT_EQ(load.image.header.data[0x200], 0xFF);
    EXPECT_EQ(load.image.base_header.data[0xFFFF], 0xFF);
    // Stops before the indexing below could run past the end of a shorter description.
    ASSERT_GE(load.description.size(), 8u);
    EXPECT_EQ(load.description[0], L"BIN file description:");
    EXPECT_EQ(load.description[1], L"    Format Version : 4");
    EXPECT_EQ(load.description[3], L"    EEPROM Version : 1.2.3.4");
    EXPECT_EQ(load.description[4], L"    Company Name : Company");
    // One call fills several centre entries: the path, the device key, the image in its padded
    // form and the project name.
    store_default_image(short_path.string(), load.image);
    EXPECT_EQ(msgcenter_get_string(keys::default_image_path), short_path.string());
    EXPECT_EQ(msgcenter_get_size(keys::device_key), static_cast<int>(fx::plain_key));
    EXPECT_EQ(msgcenter_get_image().header.data.size(), 0x10000u);
    EXPECT_EQ(msgcenter_get_string(keys::project_name), "Project");

    // Longer than the EEPROM: refused, nothing stored by the page.
    auto long_load = check_default_image(fx::default_image(0x04508A09, 0x1001));
    EXPECT_EQ(long_load.error, L"The BIN file size is wrong");
    // A wrong size still shows the path and the first description line, whereas an unknown format
    // shows neither.
    EXPECT_TRUE(long_load.show_path);
    EXPECT_EQ(long_load.description, std::vector<std::wstring>{L"BIN file description:"});
    // A key no table knows has size 0: any data is too long.
    EXPECT_EQ(check_default_image(fx::default_image(0x7777, 0x200)).error, L"The BIN file size is wrong");

    const auto junk = scratch.write("junk.bin", "not a container");
    auto refused = load_default_image(junk.string());
    EXPECT_EQ(refused.error, L"The file format is unknown");
    EXPECT_FALSE(refused.show_path);
    EXPECT_TRUE(refused.description.empty());
}

TEST_F(wizard_rules, merge_list_rows)
{
    auto image = fx::default_image(fx::plain_key, 0x200);
    auto b = fx::text_image("b.txt", fx::plain_key, {{0, {1}}});
    b.lines.push_back("Data_Version : 1.0");
    b.lines.push_back("data_version: 2.0");
    b.lines.push_back("Brief no colon");
    auto a = fx::text_image("a.txt", fx::plain_key, {{0, {1}}});
    // The number behind a stored name is the file's index in the image, not its place in the list:
    // b is stored first and gets 00, a gets 01. Patches are counted separately, so p.ipf is 00
    // again.
    image.txt_files = {b, a};
    ipf_patch patch;
    patch.name = "p.ipf";
    patch.version = 0x01020304;
    patch.brief = "patch brief";
    image.ipf_files = {patch};

    merge_list_model model;
    model.add_from_files({"/x/c.txt", "/x/c.txt", "/x/C.txt"});
    ASSERT_EQ(model.rows().size(), 2u);  // "+" deduplication is case-sensitive
    model.reload(image);
    ASSERT_EQ(model.upper().size(), 3u);
    EXPECT_EQ(model.upper()[0].name, "bin://a.txt:01");  // byte order of the stored names
    EXPECT_EQ(model.upper()[1].name, "bin://b.txt:00");
    // Of the two version lines the later one wins, its key matches whatever the case, and the
    // blank behind the colon is kept. A brief line without a colon is shown whole.
    EXPECT_EQ(model.upper()[1].version, " 2.0");
    EXPECT_EQ(model.upper()[1].brief, "Brief no colon");
    EXPECT_EQ(model.upper()[2].name, "bin://p.ipf:00");
    // The version is printed one number per byte, so 0x01020304 becomes 1.2.3.4.
    EXPECT_EQ(model.upper()[2].version, "1.2.3.4");
    EXPECT_EQ(model.upper()[2].brief, "patch brief");

    // Index 0 twice moves two different rows: the first move takes a.txt out of the upper list,
    // and b.txt slides into its place.
    model.move_to_merge_list(0);
    model.move_to_merge_list(0);
    EXPECT_EQ(model.merge_list(), (std::vector<std::string>{"/x/c.txt", "/x/C.txt", "bin://a.txt:01", "bin://b.txt:00"}));
    EXPECT_TRUE(model.rows()[2].from_image);
    model.remove(2);  // back to the end of the upper list
    ASSERT_EQ(model.upper().size(), 2u);
    EXPECT_EQ(model.upper()[1].name, "bin://a.txt:01");
    model.remove(0);  // a file from disk just leaves
    EXPECT_EQ(model.upper().size(), 2u);
    model.remove(9);  // no such row: nothing
    EXPECT_EQ(model.merge_list(), (std::vector<std::string>{"/x/C.txt", "bin://b.txt:00"}));

    // A new default image: stored rows of the old one leave, files from disk stay.
    model.reload(fx::default_image(fx::plain_key, 0x200));
    EXPECT_EQ(model.merge_list(), std::vector<std::string>{"/x/C.txt"});
    EXPECT_TRUE(model.upper().empty());
}

TEST_F(wizard_rules, calibration_mask)
{
    const auto first = zvbtdev::eeprom_item_location(3001, fx::plain_key);
    const auto second = zvbtdev::eeprom_item_location(6001, fx::plain_key);
    // The cells below are filled for an item of one byte and an item of two, so other lengths
    // would make the test meaningless.
    ASSERT_EQ(first.length, 1u);
    ASSERT_EQ(second.length, 2u);
    patch_content patch;
    // A cell holds a byte value or, from 0x100 up, no data, so an empty cell differs from a stored
    // 0x00 or 0xFF.
    patch.cells.assign(0x10000, e2p_image::no_data);
    patch.cells[first.address] = 0x11;
    patch.cells[second.address] = 0x22;
    patch.cells[second.address + 1] = 0x23;
    patch.cells[0x300] = 0x33;
    patch.cal_items = {3001, 6001, 99999};  // the last has no location: nothing changes

    auto unticked = patch;
    // Flags pair with the items by index. All are off here, so both items are emptied, and 0x300
    // stays because it belongs to no listed item.
    apply_calibration_mask(unticked, {false, false, false}, fx::plain_key);
    const auto runs = e2pfile::image_diff_map(unticked.cells);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs.begin()->first, 0x300u);

    auto ticked = patch;
    // Two flags for three items are accepted. The first item is emptied and the second keeps both
    // of its bytes.
    apply_calibration_mask(ticked, {false, true}, fx::plain_key);
    EXPECT_GE(ticked.cells[first.address], 0x100);
    EXPECT_EQ(ticked.cells[second.address], 0x22);
    EXPECT_EQ(ticked.cells[second.address + 1], 0x23);

    // The order of the items does not count as a change; an added or a different item does.
    EXPECT_FALSE(cal_items_changed({1, 2}, {2, 1}));
    EXPECT_TRUE(cal_items_changed({1, 2}, {1, 2, 3}));
    EXPECT_TRUE(cal_items_changed({1, 4}, {1, 2}));
    // With no patch stored the getter returns empty content, so callers need no check for a
    // missing entry.
    EXPECT_EQ(get_patch_content().cells.size(), 0u);
    msgcenter_set(keys::patch, make_patch_value(patch));
    EXPECT_EQ(get_patch_content().cal_items, patch.cal_items);
}

TEST_F(wizard_rules, finish_texts_by_merge_type)
{
    msgcenter_set_string(keys::written_image_path, "/out/dir/img_1A2B.bin");
    msgcenter_set_string(keys::written_text_path, "/out/dir/img_1A2B.txt");
    store_size(keys::written_checksum, 0x1a2b);
    msgcenter_set_string(keys::output_path, "/out/p/patch.ipf");

    store_size(keys::merge_type, 0);
    auto bin = build_finish_texts();
    EXPECT_TRUE(bin.filled);
    EXPECT_EQ(bin.folder, "/out/dir");
    EXPECT_EQ(bin.files, "img_1A2B.bin\r\nimg_1A2B.txt\r\n");
    EXPECT_EQ(bin.checksum, "1A2B");
    EXPECT_TRUE(bin.show_checksum);

    // The image paths and the checksum are still in the centre, but type 1 takes its folder and
    // file from the output path.
    store_size(keys::merge_type, 1);
    auto ipf = build_finish_texts();
    EXPECT_EQ(ipf.folder, "/out/p");
    EXPECT_EQ(ipf.files, "patch.ipf\r\n");
    EXPECT_FALSE(ipf.show_checksum);

    // A merge type the rule does not handle leaves the texts marked as not filled, even with all
    // the paths present.
    store_size(keys::merge_type, 5);
    EXPECT_FALSE(build_finish_texts().filled);
}

}  // namespace
