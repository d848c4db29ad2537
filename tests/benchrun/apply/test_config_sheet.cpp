/*
 * These tests cover the configuration sheet without its window: which pages it shows and when,
 * whether the configure tab may be left, and what is saved when the sheet closes. The page model
 * starts with one page and adds the rest on a single request. The closing tests work on the
 * datacenter and the settings store, where the APPLIED flag decides whether a save is made at all.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "benchrun/apply/config_sheet.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/env_settings.h"
#include "benchrun/core/store_fixture.h"
#include "support/file_size_limit.h"
#include "support/scratch_dir.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/settings_store.h"

namespace test_config_sheet {

using namespace zvbttool;
using namespace zvbttool::benchrun;

// Turns pages into their captions, so that a failed comparison prints readable names in page
// order.
std::vector<std::string> captions(const std::vector<config_page>& pages)
{
    std::vector<std::string> out;
    for (const auto page : pages)
        out.emplace_back(config_page_row_of(page).caption);
    return out;
}

TEST(config_sheet, shows_system_then_brings_in_the_seven_others_once_in_order)
{
    config_sheet_model sheet;
    EXPECT_EQ(captions(sheet.shown()), std::vector<std::string>{"SYSTEM"});
    // Other request values are ignored; show_pending_pages alone adds pages. The call returns just
    // the pages it added, so a repeated request returns an empty list.
    EXPECT_TRUE(sheet.show_pages(0).empty());
    EXPECT_TRUE(sheet.show_pages(2).empty());
    EXPECT_EQ(sheet.shown().size(), 1u);

    const std::vector<std::string> seven = {"DEVICE",  "Instrument",       "BT ADDRESS", "RF METER",
                                            "HANDLER", "MANUFACTURE INFO", "APPLY"};
    EXPECT_EQ(captions(sheet.show_pages(show_pending_pages)), seven);
    EXPECT_TRUE(sheet.show_pages(show_pending_pages).empty()) << "a second load adds nothing";
    std::vector<std::string> all = {"SYSTEM"};
    all.insert(all.end(), seven.begin(), seven.end());
    EXPECT_EQ(captions(sheet.shown()), all);
}

TEST(config_sheet, configure_tab_may_be_left_only_when_applied)
{
    EXPECT_EQ(configure_leave_error(false), L"PLEASE PRESS APPLY");
    EXPECT_EQ(configure_leave_error(true), L"");
}

class sheet_end : public zv_test::station_store_test {
protected:
    sheet_end() { init_datacenter_defaults(); }
};

TEST_F(sheet_end, saves_the_settings_only_while_applied)
{
    const std::string seal(registry_crc_sum);
    // Starts with text to show that the call clears it even when it saves nothing.
    std::wstring problems = L"left over";
    EXPECT_FALSE(save_settings_at_sheet_end(problems));
    EXPECT_EQ(reg_read_string(seal), "") << "closing before an apply writes nothing";
    EXPECT_EQ(problems, L"");

    dc_set_string(APPLIED, "yes");
    EXPECT_FALSE(save_settings_at_sheet_end(problems)) << "APPLIED of another type reads false";
    EXPECT_EQ(reg_read_string(seal), "");

    dc_set_bool(APPLIED, true);
    EXPECT_TRUE(save_settings_at_sheet_end(problems));
    EXPECT_NE(reg_read_string(seal), "") << "the settings and their seal are written";
    EXPECT_EQ(problems, L"");
}

TEST_F(sheet_end, a_save_that_cannot_write_or_refuses_a_value_says_so)
{
    zv_test::scratch_dir scripts;
    dc_set_string(STRI_MSF_PATH, scripts.write("p.msf", "PRODUCTNAME demo\r\n").string());
    dc_set_bool(APPLIED, true);
    std::wstring problems;
    // This first save also creates the settings file, whose size is needed below.
    ASSERT_TRUE(save_settings_at_sheet_end(problems));
    // One character over the limit of 512.
    dc_set_string(STRI_DEV_NAME_PREFIX, std::string(513, 'n'));
    // The result is still true: it says that a save was made, while the refused value is reported
    // in the text.
    ASSERT_TRUE(save_settings_at_sheet_end(problems));
    EXPECT_EQ(problems, L"The setting STRI_DEV_NAME_PREFIX is longer than 512 characters and cannot be saved");

    // Makes the prefix valid again so that only the failed write is reported.
    dc_set_string(STRI_DEV_NAME_PREFIX, "");
    dc_set_string(STRI_SITE1_INFO, std::string(300, 's'));
    {
        // Caps files at the present size, so the 300 added characters can't be written. The block
        // ends the cap before anything else needs to write.
        zv_test::file_size_limit limit(std::filesystem::file_size(zvbttool::platform::settings_store_file()));
        ASSERT_TRUE(save_settings_at_sheet_end(problems));
    }
    EXPECT_EQ(problems, zvbttool::to_wide("Cannot save the settings to " +
                                          zvbttool::platform::settings_store_file().string() + ": File too large"));
}

}  // namespace
