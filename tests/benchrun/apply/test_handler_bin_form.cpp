#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "benchrun/apply/handler_bin_form.h"
#include "benchrun/core/bins.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/store_fixture.h"
#include "support/scratch_dir.h"

namespace test_handler_bin_form {

using namespace zvbttool;
using namespace zvbttool::benchrun;

// The file of the rows 0000 (bin 4) and PASS (bin 1).
const std::string two_row_file = "0000,4\r10000,1\rCHECKSUM 3773\n";

class handler_bin_form_test : public zv_test::station_store_test {
protected:
    handler_bin_form_test()
    {
        init_datacenter_defaults();
        init_bin_base({});   // items 0 (bin 4) and 10000 (bin 1)
    }

    handler_bin_form& made(const std::string& type = "PKX_ATS")
    {
        dc_set_string(STRI_ATUO_HANDLER_TYPE, type);
        form = std::make_unique<handler_bin_form>(station_ports{{"/dev/ttyS0", "/dev/ttyUSB0"}, {"/dev/ttyUSB0"}},
                                                  "/opt/benchrun");
        form->load();
        form->read_applied();
        form->show();
        return *form;
    }
    void choose_type(const char* type)
    {
        select_combo_text(hp_type, type, *form);
    }

    zv_test::scratch_dir folder;
    std::unique_ptr<handler_bin_form> form;
};

TEST(hbin_checksum, TheTwoRowsGive3773AndTheBytesAreExact)
{
    EXPECT_EQ(hbin_checksum({"0000,4", "10000,1"}), 3773u);
    const auto bytes = hbin_file_bytes({{"0000", "4"}, {"PASS", "1"}}, "PKX_ATS");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, two_row_file);
}

TEST(check_bin_range, ByHandlerType)
{
    struct row {
        const char* type;
        const char* bin;
        bool in_range;
    };
    const row rows[] = {
        {"HT3000", "24", true},   {"HT3000", "25", false},  {"ht3000", "25", false}, {"HT3000", "x", true},
        {"PKX_ATS", "6", true},   {"PKX_ATS", "7", false},  {"PKX_ATS", "x", true},  {"MANUAL", "999", true},
        {"OTHER", "999", true},
    };
    for (const auto& r : rows)
        EXPECT_EQ(check_bin_range(r.type, r.bin), r.in_range) << r.type << " " << r.bin;
}

TEST_F(handler_bin_form_test, SavedFileLoadsBackAndItsLineEndsMayVary)
{
    auto& page = made();
    ASSERT_EQ(page.rows().size(), 2u);
    EXPECT_EQ(page.rows()[0].item_text, "0000");
    EXPECT_EQ(page.rows()[1].item_text, "PASS");
    const auto file = folder.file("bins.hbin");
    const auto saved = page.save_bin_file(file);
    EXPECT_EQ(saved.text, L"Save File Success");
    EXPECT_EQ(saved.caption, L"Benchrun");
    EXPECT_EQ(zv_test::scratch_dir::read(file), two_row_file);

    for (const char* text : {"0000,4\r10000,1\rCHECKSUM 3773\n", "0000,4\n10000,1\nCHECKSUM 3773\n",
                             "0000,4\r\n10000,1\r\nCHECKSUM 3773\r\n", "\n0000,4\r\n\r\n10000,1\rCHECKSUM 3773"}) {
        const auto loaded = page.load_bin_file(folder.write("in.hbin", text));
        EXPECT_EQ(loaded.text, L"Load File Success") << text;
        EXPECT_FALSE(loaded.error);
    }
}

TEST_F(handler_bin_form_test, LoadRefusesBadFilesAndChangesNothing)
{
    struct row {
        const char* type;
        std::string content;
        const wchar_t* message;
    };
    const std::vector<row> rows = {
        {"PKX_ATS", "0040,2,1\r10000,1\rCHECKSUM 1\n", L"The Data Format Is Error"},
        {"PKX_ATS", "0040,x\r10000,1\rCHECKSUM 1\n", L"Get Data Failed"},
        {"PKX_ATS", "0000,7\r10000,1\rCHECKSUM 1\n", L"Load file into Bin over range"},
        {"HT3000", "0000,25\r10000,1\rCHECKSUM 1\n", L"Load file into Bin over range"},
        {"PKX_ATS", "0000,4\r10000,1\rCHECKSUM 3774\n", L"CheckSum compare fail"},
        {"PKX_ATS", "0000,4\r10000,1\rCHECKSUM\n", L"The Data Checksum Format Is Error"},
        {"PKX_ATS", "0000,4\r10000,1\rCHECKSUM x\n", L"Get Data Checksum Failed"},
        // A partial file (no checksum line) fails on its last data line.
        {"PKX_ATS", "0000,4\r10000,1\r", L"The Data Checksum Format Is Error"},
        {"PKX_ATS", "", L"The Data Checksum Format Is Error"},
        {"PKX_ATS", "\r\n\r\n", L"The Data Checksum Format Is Error"},
    };
    for (const auto& r : rows) {
        auto& page = made(r.type);
        set_bin_number(0, 3);
        page.show();
        const auto loaded = page.load_bin_file(folder.write("bad.hbin", r.content));
        EXPECT_EQ(loaded.text, r.message) << r.type << " " << r.content;
        EXPECT_EQ(loaded.caption, L"ERROR");
        EXPECT_EQ(get_bin_number(0), 3) << "bin map unchanged";
        EXPECT_EQ(page.rows()[0].bin, "3");
    }
    EXPECT_EQ(made().load_bin_file(folder.file("missing.hbin")).text, L"Open File Failed");
}

TEST_F(handler_bin_form_test, FileItemsMustMatchTheScriptsItems)
{
    auto& page = made();
    const std::string three = "0000,4\r0040,2\r10000,1\r";
    const auto sum = [](std::vector<std::string> lines) { return std::to_string(hbin_checksum(lines)); };
    EXPECT_EQ(page.load_bin_file(folder.write("a.hbin", three + "CHECKSUM " + sum({"0000,4", "0040,2", "10000,1"}) + "\n")).text,
              L"The file and msf are not the same size");
    EXPECT_EQ(page.load_bin_file(folder.write("b.hbin", "0040,4\r10000,1\rCHECKSUM " + sum({"0040,4", "10000,1"}) + "\n")).text,
              L"Compare file and msf's test item failed");

    // A MANUAL page takes any bin.
    auto& manual = made("MANUAL");
    const auto loaded = manual.load_bin_file(folder.write("c.hbin", "0000,99\r10000,1\rCHECKSUM " + sum({"0000,99", "10000,1"}) + "\n"));
    EXPECT_EQ(loaded.text, L"Load File Success");
    EXPECT_EQ(get_bin_number(0), 99);
    EXPECT_EQ(manual.rows()[0].bin, "99");
}

TEST_F(handler_bin_form_test, SaveRefusesABinOutOfRangeAndKeepsTheOldFileWhole)
{
    auto& page = made("HT3000");
    select_combo_text(hp_bin, "9", page);
    page.modify();   // row 0000 -> bin 9
    const auto file = folder.write("bins.hbin", two_row_file);
    choose_type("PKX_ATS");
    EXPECT_EQ(page.handler_type_changed()->text, L"Select Bin over range");
    EXPECT_EQ(page.mode(), handler_mode_ht3000) << "the enabling stays";
    const auto saved = page.save_bin_file(file);
    EXPECT_EQ(saved.text, L"Select Bin over range");
    EXPECT_EQ(zv_test::scratch_dir::read(file), two_row_file);

    choose_type("HT3000");
    EXPECT_FALSE(page.handler_type_changed());
    EXPECT_EQ(page.save_bin_file(folder.file("new/none.hbin")).text, L"Create File Failed");
}

TEST_F(handler_bin_form_test, ModifyChangesTheBinAtOnce)
{
    auto& page = made("PKX_ATS");
    EXPECT_EQ(page.control(hp_bin)->entries.size(), 6u);
    select_combo_text(hp_item, "PASS", page);
    select_combo_text(hp_bin, "5", page);
    page.modify();
    EXPECT_EQ(get_bin_number(passed_bin_item), 5);
    EXPECT_EQ(page.rows()[1].bin, "5");
    page.control(hp_item)->selection = -1;
    select_combo_text(hp_bin, "2", page);
    page.modify();
    EXPECT_EQ(get_bin_number(passed_bin_item), 5) << "no item selected: nothing";
}

TEST_F(handler_bin_form_test, EnableTablePerMode)
{
    struct row {
        const char* type;
        std::vector<int> enabled;
    };
    const std::vector<row> rows = {
        {"MANUAL", {hp_type}},
        {"HT3000", {hp_type, hp_item, hp_bin, hp_list, hp_modify, hp_number, hp_com_port, hp_baud, hp_load, hp_save}},
        {"PKX_ATS", {hp_type, hp_item, hp_bin, hp_list, hp_modify, hp_number, hp_folder, hp_select, hp_load, hp_save}},
        {"ELSE", {}},
    };
    for (const auto& r : rows) {
        auto& page = made(r.type);
        for (const auto& entry : handler_page_enable_table) {
            const bool expected = std::find(r.enabled.begin(), r.enabled.end(), entry.id) != r.enabled.end();
            EXPECT_EQ(page.control(entry.id)->enabled, expected) << r.type << " " << entry.id;
        }
    }
    dc_set_bool(APPLIED, true);
    auto& applied = made("PKX_ATS");
    for (const auto& entry : handler_page_enable_table)
        EXPECT_FALSE(applied.control(entry.id)->enabled) << entry.id;
}

TEST_F(handler_bin_form_test, APageFirstShownAfterApplyLeavesTheKeysUnchanged)
{
    dc_set_string(STRI_SLT_COM_PORT, "/dev/pts/77");
    dc_set_size(SIZE_SLT_COM_BAUDRATE, 9600);
    dc_set_string(STRI_HANDLER_NUM, "H-07");
    dc_set_bool(APPLIED, true);
    auto& page = made("HT3000");
    EXPECT_TRUE(page.kill_active().may_leave);
    std::string text;
    ASSERT_TRUE(dc_get_string(STRI_ATUO_HANDLER_TYPE, text));
    EXPECT_EQ(text, "HT3000");
    ASSERT_TRUE(dc_get_string(STRI_SLT_COM_PORT, text));
    EXPECT_EQ(text, "/dev/pts/77");
    ASSERT_TRUE(dc_get_string(STRI_HANDLER_NUM, text));
    EXPECT_EQ(text, "H-07");
    std::uint32_t baud = 0;
    ASSERT_TRUE(dc_get_size(SIZE_SLT_COM_BAUDRATE, baud));
    EXPECT_EQ(baud, 9600u);
    bool automatic = false;
    ASSERT_TRUE(dc_get_bool(BOOL_ENABLE_AUTO_HANDLER, automatic));
    EXPECT_TRUE(automatic);
}

TEST_F(handler_bin_form_test, AMissingKeyOnShowGivesTheMessage)
{
    auto& page = made("PKX_ATS");
    EXPECT_FALSE(page.show_message());
    dc_remove_element(STRI_HANDLER_NUM);
    page.show();
    ASSERT_TRUE(page.show_message());
    EXPECT_EQ(page.show_message()->text, L"Update UI Information Failed");
}

TEST_F(handler_bin_form_test, AnEmptyListIsNotSaved)
{
    handler_bin_form empty(station_ports{}, "/opt");
    empty.load();
    const auto file = folder.write("keep.hbin", two_row_file);
    EXPECT_EQ(empty.save_bin_file(file).text, L"The Bin List Is Empty");
    EXPECT_EQ(zv_test::scratch_dir::read(file), two_row_file);
}

}  // namespace
