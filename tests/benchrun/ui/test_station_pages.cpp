/*
 * Clicks and edits the station's configuration pages by control id, then checks what the widgets
 * show and what reaches the datacenter. The fixture writes scripts to a scratch directory, queues
 * file picker answers and records prompts, while the page's run_dialog hook answers the password
 * dialog. The first two tests go through the main window and its sheet, which holds one page until
 * a script load brings it to eight. The third builds a device page without a sheet and so calls
 * OnInitDialog and OnKillActive itself.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <string>
#include <vector>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/store_fixture.h"
#include "benchrun/ui/benchrun_dlg.h"
#include "benchrun/ui/config_pages.h"
#include "benchrun/ui/config_sheet.h"
#include "support/fake_picker.h"
#include "support/file_fixtures.h"
#include "support/find_control.h"
#include "support/qt_application.h"
#include "support/recording_prompt.h"
#include "support/scratch_dir.h"

namespace test_station_pages {

using namespace zvbttool;
using namespace zvbttool::benchrun;
using zv_test::control_by_id;

class station_pages : public zv_test::station_store_test {
protected:
    // Runs after the base fixture's constructor and before the test body, so a window built in a
    // test already finds the default keys.
    station_pages() { init_datacenter_defaults(); }

    std::string script(const std::vector<std::wstring>& lines, const char* name)
    {
        const byte_vector bytes = zv_test::msf_bytes(lines);
        // Building the string from both iterators keeps the full length even when the encoded
        // bytes include zeros.
        return dir.write(name, std::string(bytes.begin(), bytes.end())).string();
    }
    // The password dialog answered with the default password.
    static void answer_password(QDialog& dialog)
    {
        control_by_id<QLineEdit>(&dialog, 1085)->setText(QStringLiteral("wolt"));
        control_by_id<QPushButton>(&dialog, 1070)->click();
    }

    zv_test::scratch_dir dir;
    // Calls pile up over a whole test, so the checks index them or take the last one.
    zv_test::recording_prompt prompt;
    zv_test::fake_picker picker;
};

TEST_F(station_pages, load_file_asks_the_password_and_a_script_then_brings_in_the_pages)
{
    benchrunDlg window;
    window.show();
    auto& sheet = window.configure_page().sheet();
    auto* system = dynamic_cast<SystemPage*>(sheet.page(config_page::system));
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(sheet.pages().size(), 1u);
    EXPECT_FALSE(control_by_id(system, sys_change_password)->isEnabled());
    EXPECT_TRUE(control_by_id(system, sys_check_calibration)->isHidden());

    std::vector<std::string> dialogs;
    // Stands in for showing the dialog; the recorded titles let the test prove that one load asks
    // exactly once.
    system->run_dialog = [&](QDialog& dialog) {
        dialogs.push_back(dialog.windowTitle().toStdString());
        answer_password(dialog);
    };
    const std::string good = script({L"PRODUCTNAME speaker", L"DUT 6108A1C", L"RFINDEVICE 2002",
                                     L"ITEM 2100 MIN 1 MAX 2 RETRY 1 ALGORITHM 0"},
                                    "good.msf");
    // The answer must be queued before the click, because the checks right after it expect the
    // load to be complete.
    picker.answers.push_back(good);
    control_by_id<QPushButton>(system, sys_load_file)->click();

    EXPECT_EQ(dialogs.size(), 1u);
    ASSERT_EQ(picker.questions.size(), 1u);
    // With start position 0, rfind can match only at the beginning, so this is a prefix test and
    // the rest of the question stays free.
    EXPECT_EQ(picker.questions[0].rfind("open ZVKM MP Script File (*.msf)", 0), 0u) << picker.questions[0];
    ASSERT_EQ(prompt.calls.size(), 1u);
    EXPECT_EQ(prompt.calls[0].text, L"The script file has loaded");
    EXPECT_EQ(prompt.calls[0].caption, L"SUCCESS");
    EXPECT_EQ(sheet.pages().size(), 8u);
    EXPECT_EQ(control_by_id<QLineEdit>(system, sys_product_name)->text(), QStringLiteral("speaker"));
    EXPECT_EQ(control_by_id<QLineEdit>(system, sys_script_path)->text(), QString::fromStdString(good));
    EXPECT_TRUE(control_by_id(system, sys_change_password)->isEnabled());
    EXPECT_TRUE(control_by_id(system, sys_browse_log)->isEnabled()) << "logging is on by default";
    EXPECT_EQ(control_by_id<QListWidget>(system, sys_messages)->item(0)->text(), QStringLiteral("LOAD SCRIPT SUCCESS"));

    // A failing load: its text in an error box, the page as it was.
    const std::string bad = script({L"PRODUCTNAME other", L"DUT 6108A1C", L"ITEM 2100 MIN 1 MAX 2 RETRY 1 ALGORITHM 0"},
                                   "bad.msf");
    picker.answers.push_back(bad);
    control_by_id<QPushButton>(system, sys_load_file)->click();
    ASSERT_EQ(prompt.calls.size(), 2u);
    // The whole text is compared, so a new wording of the loader's message has to be repeated
    // here.
    EXPECT_EQ(prompt.calls[1].text, L"NO RFINDEVICE infomation in MSF file");
    EXPECT_EQ(prompt.calls[1].caption, L"ERROR");
    // The bad script names its product before the load fails, so the old name shows that nothing
    // read up to then reached the page.
    EXPECT_EQ(control_by_id<QLineEdit>(system, sys_product_name)->text(), QStringLiteral("speaker"));
    EXPECT_EQ(control_by_id<QLineEdit>(system, sys_script_path)->text(), QString::fromStdString(good));

    // A cancelled password loads nothing and asks for no file.
    system->run_dialog = [](QDialog&) {};
    control_by_id<QPushButton>(system, sys_load_file)->click();
    // Two is the count left by the good and the bad load; a third question would mean the picker
    // opened without a password.
    EXPECT_EQ(picker.questions.size(), 2u);
}

TEST_F(station_pages, the_system_page_checks_its_fields_when_left_and_browses_the_log_folder)
{
    benchrunDlg window;
    window.show();
    auto& sheet = window.configure_page().sheet();
    auto* system = dynamic_cast<SystemPage*>(sheet.page(config_page::system));
    system->run_dialog = answer_password;
    // This script has no ITEM line and still loads, as the eight pages below confirm.
    picker.answers.push_back(script({L"PRODUCTNAME p", L"DUT 6108A1C", L"RFINDEVICE 2003"}, "board.msf"));
    control_by_id<QPushButton>(system, sys_load_file)->click();
    ASSERT_EQ(sheet.pages().size(), 8u);

    picker.answers.push_back((dir.path() / "logs/").string());
    control_by_id<QPushButton>(system, sys_browse_log)->click();
    // The picker's answer ends in a slash, and the field is expected to show the folder without
    // it.
    EXPECT_EQ(control_by_id<QLineEdit>(system, sys_log_folder)->text(), QString::fromStdString((dir.path() / "logs").string()));

    auto* serial = control_by_id<QLineEdit>(system, sys_serial_number);
    serial->clear();
    // Qt sends textEdited only for a user's typing, not for clear or setText, so the test emits it
    // to make the page notice the change.
    Q_EMIT serial->textEdited(serial->text());
    // Changing page first asks the page being left; its refusal comes back as false and leaves a
    // prompt.
    EXPECT_FALSE(sheet.set_active_page(sheet.page(config_page::device)));
    EXPECT_EQ(prompt.calls.back().text, L"S/N is empty");
    serial->setText(QStringLiteral("42"));
    Q_EMIT serial->textEdited(serial->text());
    ASSERT_TRUE(sheet.set_active_page(sheet.page(config_page::device)));
    std::string folder;
    // The browsed folder is read from the store only after the system page has been left
    // successfully.
    ASSERT_TRUE(dc_get_string(STRI_LOGGER_PATH, folder));
    EXPECT_EQ(folder, (dir.path() / "logs").string());
}

TEST_F(station_pages, the_device_page_renders_its_form_and_forwards_the_site_count)
{
    // Both ports are stored before OnInitDialog, which picks them as the current entries.
    dc_set_string(STRI_DUT1_COM_PORT, "/dev/ttyUSB1");
    dc_set_string(STRI_DUT2_COM_PORT, "/dev/ttyS0");
    DevicePage page({{"/dev/ttyS0", "/dev/ttyUSB1", "/dev/ttyUSB2"}, {"/dev/ttyUSB2"}}, nullptr);
    page.OnInitDialog();
    page.show();
    auto* site1 = control_by_id<QComboBox>(&page, dev_site1_port);
    // Three ports are in the first list and the second names one of them, /dev/ttyUSB2, which
    // leaves 3 - 1 = 2 to offer.
    EXPECT_EQ(site1->count(), 2);
    EXPECT_EQ(site1->currentText(), QStringLiteral("/dev/ttyUSB1"));
    auto* site2 = control_by_id<QComboBox>(&page, dev_site2_port);
    EXPECT_FALSE(site2->isEnabled());
    // Index 1 stands for two sites, which enables the second site's port list.
    control_by_id<QComboBox>(&page, dev_site_count)->setCurrentIndex(1);
    EXPECT_TRUE(site2->isEnabled());
    EXPECT_EQ(page.device().site_count(), 2);
    EXPECT_EQ(site2->currentText(), QStringLiteral("/dev/ttyS0"));
    // Entry 1 is /dev/ttyUSB1, already taken by site 1, so leaving the page must fail; entry 0
    // below restores /dev/ttyS0.
    site2->setCurrentIndex(1);
    EXPECT_FALSE(page.OnKillActive());
    ASSERT_EQ(prompt.calls.size(), 1u);
    EXPECT_EQ(prompt.calls[0].text, L"Select Com Port Is Same.");
    site2->setCurrentIndex(0);
    EXPECT_TRUE(page.OnKillActive());
    std::uint32_t sites = 0;
    ASSERT_TRUE(dc_get_size(SIZE_SITE_COUNT, sites));
    EXPECT_EQ(sites, 2u);
}

}  // namespace
