#include <gtest/gtest.h>

#include <filesystem>

#include "romsmith/generate.h"
#include "romsmith/msgcenter.h"
#include "romsmith/msgcenter_values.h"
#include "support/ext_data_fixtures.h"
#include "centre_fixture.h"
#include "support/file_fixtures.h"
#include "support/file_size_limit.h"
#include "support/fixed_version_date.h"
#include "support/romsmith_fixtures.h"
#include "support/scratch_dir.h"
#include "zvbttool/catalogue/item_location.h"
#include "zvbttool/formats/bin_writer.h"
#include "zvbttool/formats/e2p_readers.h"

namespace test_generate {

using namespace zvbttool;
using namespace zvbttool::romsmith;
namespace fx = zv_test::romsmith;
namespace keys = msgcenter_keys;

class generate : public fx::centre_test {
protected:

    void setup(const bin_image& image, int merge_type, const std::vector<std::string>& list, const std::string& out)
    {
        store_size(keys::device_key, static_cast<int>(image.header.device_key));
        store_size(keys::merge_type, merge_type);
        msgcenter_set_string(keys::default_image_path, "/in/default.bin");
        msgcenter_set(keys::default_image, make_image_value(image));
        msgcenter_set(keys::merge_list, make_string_list_value(list));
        msgcenter_set_string(keys::output_path, out);
        msgcenter_set_string(keys::company_name, "NewCo");
        msgcenter_set_string(keys::project_name, "NewProject");
    }

    std::string text(const std::string& name, std::uint32_t key, const std::map<int, byte_vector>& runs)
    {
        const auto path = scratch.file(name);
        EXPECT_TRUE(fx::write_text_file(path, key, runs));
        return path.string();
    }

    zv_test::scratch_dir scratch;
    fx::fixed_output_seams seams;
    zv_test::fixed_version_date version{"2.0.0.1", {2024, 1, 2, 3, 4, 5, 6}};
    merge_context ctx;
    ext_generation gen;
};

TEST_F(generate, summary_texts)
{
    setup(fx::default_image(fx::plain_key, 0x10000), 0, {"/a/x.txt"}, "/o/img.bin");
    const auto bin = build_summary();
    ASSERT_EQ(bin.size(), 15u);
    EXPECT_EQ(bin[1], L"      Default ( Full EEPROM, *.bin )");
    EXPECT_EQ(bin[5], L"      /in/default.bin");
    EXPECT_EQ(bin[7], L"      /o/img.bin");
    // The written name carries the image checksum: the summary says so before it is known.
    EXPECT_EQ(bin[8], L"      written as /o/img_<checksum>.bin and /o/img_<checksum>.txt");
    EXPECT_EQ(bin[10], L"      NewCo");
    EXPECT_EQ(bin[13], L"Merge Files:");
    EXPECT_EQ(bin[14], L"      /a/x.txt");
    store_size(keys::merge_type, 1);
    const auto ipf = build_summary();
    ASSERT_EQ(ipf.size(), 8u);
    EXPECT_EQ(ipf[1], L"      UI Patch Only ( Customized UI Update, *.ipf )");
    EXPECT_EQ(ipf[4], L"Output File:");
}

TEST_F(generate, container_goes_straight_to_its_checksum_name)
{
    const auto out = scratch.file("img.bin").string();
    setup(fx::default_image(fx::plain_key, 0x10000), 0, {text("a.txt", fx::plain_key, {{0x300, {1, 2, 3}}})}, out);
    const auto outcome = generate_bin(ctx);
    ASSERT_EQ(outcome.error, L"");
    const auto checksum = static_cast<std::uint32_t>(msgcenter_get_size(keys::written_checksum));
    const auto bin_path = output_bin_name(out, checksum);
    EXPECT_EQ(bin_path, scratch.file(format_string("img_%04X.bin", checksum)).string());
    EXPECT_EQ(msgcenter_get_string(keys::written_image_path), bin_path);
    EXPECT_EQ(msgcenter_get_string(keys::written_text_path), output_txt_name(out, checksum));
    EXPECT_FALSE(std::filesystem::exists(out));  // the chosen path itself is never written

    bin_image written;
    ASSERT_TRUE(e2pfile::load_bin(zv_test::wide_path(bin_path), written));
    EXPECT_EQ(written.header.checksum, checksum);
    EXPECT_EQ(written.header.company, "NewCo");
    EXPECT_EQ(written.header.data[0x301], 2);
    ASSERT_EQ(written.txt_files.size(), 1u);
    e2p_image report;
    ASSERT_TRUE(e2pfile::load_txt(to_wide(output_txt_name(out, checksum)), report));
    EXPECT_EQ(report.lines.back().rfind("Date              : ", 0), 0u);
    EXPECT_EQ(report.lines[report.lines.size() - 2], "UI Version        : Romsmith 2.0.0.1");

    // The same generation again draws the same bytes here: the existing
    // container is not replaced, nothing is written, keys 8 to 10 stay.
    const auto before = zv_test::scratch_dir::read(bin_path);
    msgcenter_set_string(keys::written_image_path, "kept");
    std::filesystem::remove(output_txt_name(out, checksum));
    const auto again = generate_bin(ctx);
    EXPECT_EQ(again.error, to_wide("To save the BIN file fail\nThe file '" + bin_path + "' already exists"));
    EXPECT_EQ(zv_test::scratch_dir::read(bin_path), before);
    EXPECT_FALSE(std::filesystem::exists(output_txt_name(out, checksum)));
    EXPECT_EQ(msgcenter_get_string(keys::written_image_path), "kept");
}

TEST_F(generate, a_text_file_that_fails_takes_its_container_with_it)
{
    const auto out = scratch.file("img.bin").string();
    setup(fx::default_image(fx::plain_key, 0x10000), 0, {text("a.txt", fx::plain_key, {{0x300, {1, 2, 3}}})}, out);
    ASSERT_EQ(generate_bin(ctx).error, L"");
    const auto checksum = static_cast<std::uint32_t>(msgcenter_get_size(keys::written_checksum));
    const auto bin_path = output_bin_name(out, checksum);
    const auto txt_path = output_txt_name(out, checksum);
    const auto container_size = std::filesystem::file_size(bin_path);
    ASSERT_GT(std::filesystem::file_size(txt_path), container_size);
    std::filesystem::remove(bin_path);
    std::filesystem::remove(txt_path);
    {
        // Room for the container, not for its text file.
        zv_test::file_size_limit limit(container_size);
        EXPECT_EQ(generate_bin(ctx).error,
                  to_wide("To save the BIN file fail\nCan't write the file '" + txt_path + "'"));
    }
    EXPECT_FALSE(std::filesystem::exists(bin_path));
    EXPECT_FALSE(std::filesystem::exists(txt_path));
    // The next generation of the same image is not refused.
    EXPECT_EQ(generate_bin(ctx).error, L"");
    EXPECT_TRUE(std::filesystem::exists(bin_path));
    EXPECT_TRUE(std::filesystem::exists(txt_path));
}

TEST_F(generate, an_existing_chosen_path_is_left_alone)
{
    const auto out = scratch.write("img.bin", "keep me");
    setup(fx::default_image(fx::plain_key, 0x10000), 0, {}, out.string());
    ASSERT_EQ(generate_bin(ctx).error, L"");
    EXPECT_EQ(zv_test::scratch_dir::read(out), "keep me");
}

TEST_F(generate, refusals)
{
    const auto out = scratch.file("img.bin").string();
    // The base image shorter than the EEPROM.
    setup(fx::default_image(fx::plain_key, 0x200), 0, {}, out);
    EXPECT_EQ(generate_bin(ctx).error, L"Unknow the BIN file's content");
    // A merged text file the container writer refuses (no cells).
    auto image = fx::default_image(fx::plain_key, 0x10000);
    auto empty = fx::text_image("empty.txt", fx::plain_key, {});
    image.txt_files = {empty};
    setup(image, 0, {"bin://empty.txt:00"}, out);
    const auto refused = generate_bin(ctx);
    EXPECT_NE(refused.error.find(L"To save the BIN file fail\n"), std::wstring::npos);
    EXPECT_TRUE(scratch.names(scratch.path()).empty());
}

TEST_F(generate, patch_without_calibration_items_is_written_at_once)
{
    const auto out = scratch.file("p.ipf").string();
    setup(fx::default_image(fx::plain_key, 0x10000), 1, {text("a.txt", fx::plain_key, {{0x300, {9, 8}}})}, out);
    const auto outcome = generate_ipf(ctx);
    EXPECT_EQ(outcome.error, L"");
    EXPECT_TRUE(outcome.skip_calibration);
    ipf_patch patch;
    ASSERT_TRUE(e2pfile::load_ipf(to_wide(out), patch));
    ASSERT_EQ(patch.entries.size(), 1u);
    EXPECT_EQ(patch.entries[0].address, 0x300u);
    EXPECT_EQ(patch.brief, "User generated from the Romsmith");

    // An empty merge list writes a patch without entries.
    setup(fx::default_image(fx::plain_key, 0x10000), 1, {}, out);
    EXPECT_TRUE(generate_ipf(ctx).skip_calibration);
    ASSERT_TRUE(e2pfile::load_ipf(to_wide(out), patch));
    EXPECT_TRUE(patch.entries.empty());

    msgcenter_set_string(keys::output_path, "");
    EXPECT_EQ(generate_ipf(ctx).error, L"not select output file name");
}

TEST_F(generate, patch_touching_a_calibration_item_goes_to_the_page)
{
    const auto location = zvbtdev::eeprom_item_location(3001, fx::plain_key);
    const auto out = scratch.file("p.ipf").string();
    setup(fx::default_image(fx::plain_key, 0x10000), 1,
          {text("a.txt", fx::plain_key, {{location.address, {0x44}}, {0x300, {1}}})}, out);
    const auto outcome = generate_ipf(ctx);
    EXPECT_EQ(outcome.error, L"");
    EXPECT_FALSE(outcome.skip_calibration);
    EXPECT_FALSE(std::filesystem::exists(out));
    const auto stored = msgcenter_get_as<patchdata_type>(keys::patch);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value.cal_items, std::vector<int>{3001});
    EXPECT_EQ(stored->value.cells[location.address], 0x44);
    EXPECT_FALSE(make_patch_record({}, {}, out, fx::plain_key));  // no cell and no entry
}

// ---- Extension-data devices --------------------------------------------------------------

class generate_ext : public generate {
protected:
    std::string ext_text(const std::string& name, const std::map<std::uint32_t, byte_vector>& plain,
                         std::uint32_t key = fx::ext_key)
    {
        const auto path = scratch.file(name);
        EXPECT_TRUE(zv_test::ext::write_ext_text_file(path, fx::device_header_lines(key), plain,
                                                      {zv_test::ext::dev_id(key), zv_test::ext::ability({{0x0001, 1}}),
                                                       zv_test::ext::ender()}));
        return path.string();
    }
};

TEST_F(generate_ext, container_v4_word_is_the_merged_length)
{
    const auto out = scratch.file("ext.bin").string();
    setup(fx::default_image(fx::ext_key, 0x10000), 0, {ext_text("a.txt", {{0x300, {5, 6}}})}, out);
    const auto outcome = generate_ext_bin(gen);
    ASSERT_EQ(outcome.error, L"");
    EXPECT_GT(gen.merged_length, 0xA00u);
    bin_image written;
    ASSERT_TRUE(e2pfile::load_bin(to_wide(msgcenter_get_string(keys::written_image_path)), written));
    EXPECT_EQ(written.v4_word, gen.merged_length);
    EXPECT_EQ(written.header.data[0x300], 5);
}

TEST_F(generate_ext, replace_mode_cases)
{
    const auto out = scratch.file("r.ipf").string();
    const auto image = fx::default_image(fx::ext_key, 0x10000);
    store_size(keys::patch_merge_mode, patch_merge_low_bytes);
    struct row {
        const char* name;
        std::vector<std::string> list;
        std::wstring error;
    };
    const auto a = ext_text("a.txt", {{0x100, {1}}, {0x0C, {2}}});
    const auto b = ext_text("b.txt", {{0x0C, {3}}, {0x320, {4}}});
    const auto c = ext_text("c.txt", {{0x100, {7}}});
    const auto other = ext_text("other.txt", {{0x100, {7}}}, fx::plain_key);
    const auto patch = scratch.file("x.ipf").string();
    ASSERT_TRUE(fx::write_patch_file(patch, fx::ext_key, {fx::data_entry(0x10, {1})}));
    const row rows[] = {
        {"stored name", {"bin://a.txt:00"}, L"Not Correct Replace File List"},
        {"patch file", {a, patch}, L"Not Support Patch File"},
        {"0x100 twice", {a, c}, L"Repeat Address"},
        {"another device", {other}, to_wide(other + " device id not same as default bin")},
        {"0x0C twice passes", {a, b}, L""},
    };
    for (const auto& r : rows) {
        setup(image, 1, r.list, out);
        store_size(keys::patch_merge_mode, patch_merge_low_bytes);
        EXPECT_EQ(choose_ext_generation(gen).error, r.error) << r.name;
    }
    EXPECT_GE(gen.cells[0x0C], 0x100);  // pointer slots are not copied
    EXPECT_EQ(gen.cells[0x100], 1);
    EXPECT_EQ(gen.cells[0x320], 4);
    ipf_patch written;
    ASSERT_TRUE(e2pfile::load_ipf(to_wide(out), written));
    EXPECT_EQ(written.entries.size(), 2u);
}

TEST_F(generate_ext, merged_patch_and_its_refusals)
{
    const auto out = scratch.file("m.ipf").string();
    setup(fx::default_image(fx::ext_key, 0x10000), 1, {ext_text("a.txt", {{0x300, {5}}})}, out);
    store_size(keys::patch_merge_mode, patch_merge_default_image);
    const auto outcome = choose_ext_generation(gen);
    EXPECT_EQ(outcome.error, L"");
    EXPECT_TRUE(outcome.skip_calibration);

    const auto junk = scratch.write("junk.txt", "nothing").string();
    setup(fx::default_image(fx::ext_key, 0x10000), 1, {junk}, out);
    EXPECT_EQ(generate_ext_ipf(gen).error,
              to_wide("Can't load the file '" + junk + "'\n.The format is error or checksum error"));
    const auto bad_patch = scratch.write("bad.ipf", "nothing").string();
    setup(fx::default_image(fx::ext_key, 0x10000), 1, {bad_patch}, out);
    EXPECT_EQ(generate_ext_ipf(gen).error, L"load eeprom file failed : bad.ipf");
}

}  // namespace
