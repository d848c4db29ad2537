/*
 * Checks the rules behind three small dialogs: the entry prompts, the testers id and the audio
 * debug log settings. The first two are plain functions from typed text to an error text, where an
 * empty error means accepted. The debug dialog works on the station's store and the disk, so its
 * tests run on a fixture and compare what debug_log_initial() reads back after
 * debug_dialog_accept().
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "benchrun/apply/dialog_checks.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/store_fixture.h"
#include "support/scratch_dir.h"
#include "zvbttool/base/strings.h"

namespace test_dialog_checks {

using namespace zvbttool;
using namespace zvbttool::benchrun;

TEST(enter_dialog, checks_the_link_back_address_and_the_serial_number)
{
    struct enter_case {
        int prompt;
        const wchar_t* value;
        const wchar_t* error;
        const char* entered;
    };
    // For an address the length is judged before the characters: "00 112233445" has twelve
    // characters, so it gets as far as the format error. A serial number may have up to ten
    // characters, none included, and eleven are refused. A refusal hands back no text, and neither
    // does an unknown prompt number, which is no error.
    const enter_case cases[] = {
        {prompt_link_back, L"00112233445", text_bt_address_length, ""},
        {prompt_link_back, L"0011223344556", text_bt_address_length, ""},
        {prompt_link_back, L"", text_bt_address_length, ""},
        {prompt_link_back, L"0011223344GG", text_bt_address_format, ""},
        {prompt_link_back, L"00 112233445", text_bt_address_format, ""},
        {prompt_link_back, L"001122aabbcc", L"", "001122aabbcc"},  // kept in the case typed
        {prompt_link_back, L"001122AABBCC", L"", "001122AABBCC"},
        {prompt_accessory_serial, L"0123456789", L"", "0123456789"},
        {prompt_accessory_serial, L"42", L"", "42"},
        {prompt_accessory_serial, L"", L"", ""},
        {prompt_accessory_serial, L"01234567890", text_serial_too_long, ""},
        {123, L"anything", L"", ""},
    };
    for (const auto& c : cases) {
        const auto result = enter_dialog_check(c.prompt, c.value);
        EXPECT_EQ(result.error, c.error) << c.prompt << " " << to_multibyte(c.value);
        EXPECT_EQ(result.entered_text, c.entered) << c.prompt << " " << to_multibyte(c.value);
    }
}

TEST(enter_dialog, starts_the_link_back_address_with_the_makers_prefix)
{
    EXPECT_EQ(link_back_initial_text(), "00:5A:0D:00:00:00");
    // An id without a prompt gives null, as 591 does below, so the pointer is checked before its
    // label is read.
    ASSERT_NE(enter_prompt_of(560), nullptr);
    EXPECT_STREQ(enter_prompt_of(560)->label, "LinkBack BT Address");
    // Ten characters, the same limit that the serial number check applies.
    EXPECT_EQ(std::string(enter_prompt_of(590)->input_template).size(), 10u);
    EXPECT_EQ(enter_prompt_of(591), nullptr);
}

TEST(testers_id, refuses_only_an_empty_id)
{
    EXPECT_EQ(testers_id_error(L""), L"New testers id is empty");
    // Blanks are not trimmed, so a single space counts as an id.
    EXPECT_EQ(testers_id_error(L" "), L"");
    EXPECT_EQ(testers_id_error(L"OP-0042"), L"");
}

class debug_dialog : public zv_test::station_store_test {
protected:
    debug_dialog() { init_datacenter_defaults(); }
    zv_test::scratch_dir folders;
};

TEST_F(debug_dialog, shows_the_settings_and_stores_on_ok)
{
    auto initial = debug_log_initial();
    EXPECT_FALSE(initial.enabled);
    EXPECT_EQ(std::filesystem::path(initial.folder).filename(), "audio");

    // Neither "dumps" nor "audio" exists yet, so accepting has to make both levels.
    const auto folder = (folders.path() / "dumps" / "audio").string();
    EXPECT_EQ(debug_dialog_accept({true, folder}), L"");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    initial = debug_log_initial();
    EXPECT_TRUE(initial.enabled);
    EXPECT_EQ(initial.folder, folder);

    EXPECT_EQ(debug_dialog_accept({false, "/elsewhere"}), L"");
    initial = debug_log_initial();
    EXPECT_FALSE(initial.enabled);
    EXPECT_EQ(initial.folder, folder) << "unchecked OK leaves the path";

    // Ticking the box without a folder gives no error, yet the setting stays off as the step
    // before left it. A caller cannot take the empty answer as proof that something was stored.
    EXPECT_EQ(debug_dialog_accept({true, ""}), L"");
    EXPECT_FALSE(debug_log_initial().enabled) << "no folder: nothing stored";

    // With no path stored, the initial folder comes from the default again.
    dc_remove_element(DEBUG_AUDIO_LOG_PATH);
    EXPECT_EQ(std::filesystem::path(debug_log_initial().folder).filename(), "audio");
}

TEST_F(debug_dialog, refuses_a_folder_that_cannot_be_made_and_stores_nothing)
{
    // A file where a folder of the path should be (the tests run as root, whom
    // a read-only folder does not stop).
    const auto blocker = folders.write("not_a_folder", "x");
    // The path runs through a plain file, so making the folder fails with "Not a directory" for
    // root as well. The error has to name the folder and the system's reason, and the flag and
    // path must stay as they were.
    const auto folder = (blocker / "audio").string();
    const std::wstring error = debug_dialog_accept({true, folder});
    EXPECT_NE(error.find(to_wide(folder)), std::wstring::npos) << to_multibyte(error);
    EXPECT_NE(error.find(L"Not a directory"), std::wstring::npos) << to_multibyte(error);
    const auto after = debug_log_initial();
    EXPECT_FALSE(after.enabled);
    EXPECT_NE(after.folder, folder);
}

}  // namespace
