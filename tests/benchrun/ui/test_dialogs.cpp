/*
 * Drives each dialog through its Qt widgets, found by numeric control id, and checks the message
 * boxes, the dialog result and the stored values that follow. The shared fixture loads the data
 * center defaults before a test body runs and holds one recording prompt. Its list of calls grows
 * through a test, so box counts are cumulative and a later box is read by its index. The dialogs
 * are built and clicked without being shown or executed, so a result of 0 means that nothing has
 * accepted them so far.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>
#include <string>

#include "benchrun/apply/password.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/env_settings.h"
#include "benchrun/core/store_fixture.h"
#include "benchrun/ui/debug_dlg.h"
#include "benchrun/ui/enter_dlg.h"
#include "benchrun/ui/passwd_dlg.h"
#include "benchrun/ui/testers_id_dlg.h"
#include "support/fake_picker.h"
#include "support/file_size_limit.h"
#include "support/find_control.h"
#include "support/qt_application.h"
#include "support/recording_prompt.h"
#include "support/scratch_dir.h"
#include "zvbttool/platform/settings_store.h"

namespace test_dialogs {

using namespace zvbttool;
using namespace zvbttool::benchrun;
using zv_test::control_by_id;

class dialogs : public zv_test::station_store_test {
protected:
    // The base class is constructed first, so the defaults are written after whatever its
    // constructor has set up.
    dialogs() { init_datacenter_defaults(); }

    // QPushButton::click() runs directly connected slots before it returns, so a test can check
    // the outcome on the next line. On a disabled button it does nothing.
    static void click(QWidget* dialog, int id) { control_by_id<QPushButton>(dialog, id)->click(); }
    // setText() also fills read-only fields and bypasses validators, so tests about what the user
    // may type use type_text instead.
    static void set_text(QWidget* dialog, int id, const char* text)
    {
        control_by_id<QLineEdit>(dialog, id)->setText(QString::fromUtf8(text));
    }

    zv_test::recording_prompt prompt;
};

TEST_F(dialogs, password_check_mode_accepts_the_password_and_clears_a_wrong_one)
{
    CPasswdDlg dialog(CPasswdDlg::check_mode);
    EXPECT_EQ(control_by_id<QLabel>(&dialog, 1133)->text(), QStringLiteral("Password"));
    // isHidden() is asked rather than isVisible() because the dialog itself is not shown:
    // isVisible() would be false for every child in either mode.
    for (const int hidden : {1086, 1134, 1136, 1137})
        EXPECT_TRUE(control_by_id(&dialog, hidden)->isHidden()) << hidden;
    EXPECT_EQ(control_by_id<QLineEdit>(&dialog, 1085)->echoMode(), QLineEdit::Password);

    set_text(&dialog, 1085, "guess");
    click(&dialog, 1070);
    ASSERT_EQ(prompt.calls.size(), 1u);
    EXPECT_EQ(prompt.calls[0].text, L"WRONG PASSWORD");
    EXPECT_EQ(prompt.calls[0].caption, L"ERROR");
    EXPECT_EQ(prompt.calls[0].icon, prompt_icon_warning);
    EXPECT_EQ(control_by_id<QLineEdit>(&dialog, 1085)->text(), QString());
    EXPECT_FALSE(dialog.accepted);
    EXPECT_EQ(dialog.result(), 0);

    // The same dialog gets a second try, so one refusal must leave it usable. The box count
    // staying at 1 shows that success is silent in this mode.
    set_text(&dialog, 1085, "wolt");
    click(&dialog, 1070);
    EXPECT_TRUE(dialog.accepted);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(prompt.calls.size(), 1u);
}

TEST_F(dialogs, password_change_mode_checks_in_order_then_stores)
{
    CPasswdDlg dialog(CPasswdDlg::change_mode);
    EXPECT_EQ(control_by_id<QLabel>(&dialog, 1133)->text(), QStringLiteral("Old Password"));
    for (const int shown : {1086, 1134, 1136, 1137})
        EXPECT_FALSE(control_by_id(&dialog, shown)->isHidden()) << shown;

    // The first click has a wrong old password, an empty new one and a differing 1137 field, yet
    // only the empty password is reported, so that check comes first. The second click has
    // matching new fields and gets as far as the old password.
    set_text(&dialog, 1085, "wrong");
    set_text(&dialog, 1137, "x");
    click(&dialog, 1070);
    set_text(&dialog, 1086, "n3w");
    set_text(&dialog, 1137, "n3w");
    click(&dialog, 1070);
    ASSERT_EQ(prompt.calls.size(), 2u);
    EXPECT_EQ(prompt.calls[0].text, L"THE NEW PASSWORD IS EMPTY");
    EXPECT_EQ(prompt.calls[1].text, L"WRONG PASSWORD");
    EXPECT_EQ(prompt.calls[1].icon, prompt_icon_error);

    // Only the old password is entered again. Success therefore also shows that the refusal left
    // 1086 and 1137 filled.
    set_text(&dialog, 1085, "wolt");
    click(&dialog, 1070);
    ASSERT_EQ(prompt.calls.size(), 3u);
    EXPECT_EQ(prompt.calls[2].text, L"THE PASSWORD HAS CHANGED");
    EXPECT_EQ(prompt.calls[2].caption, L"SUCCESS");
    EXPECT_EQ(prompt.calls[2].icon, prompt_icon_none);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The accepted flag belongs to check mode. After a change it stays false although the dialog
    // result is Accepted, so a caller must look at the right one for its mode.
    EXPECT_FALSE(dialog.accepted);
    EXPECT_FALSE(password_ok(L"wolt"));
}

TEST_F(dialogs, a_password_the_store_cannot_keep_shows_the_reason_and_no_success)
{
    // Seeds a known password before the limit is set. The write also makes sure that the store
    // file exists, since file_size() throws on a missing file.
    ASSERT_EQ(platform::settings_write_value(std::string(registry_passwd_check),
                                             password_check_value(L"old", byte_vector(16, 1), 1000)),
              0);
    CPasswdDlg dialog(CPasswdDlg::change_mode);
    set_text(&dialog, 1085, "old");
    set_text(&dialog, 1086, "n3w");
    set_text(&dialog, 1137, "n3w");
    {
        // The cap equals the present file size, so a write that goes past it fails. The inner
        // block ends the limit right after the click, before the checks run.
        zv_test::file_size_limit limit(std::filesystem::file_size(platform::settings_store_file()));
        click(&dialog, 1070);
    }
    ASSERT_EQ(prompt.calls.size(), 1u);
    EXPECT_NE(prompt.calls[0].text.find(L"store the password"), std::wstring::npos);
    EXPECT_EQ(prompt.calls[0].icon, prompt_icon_error);
    EXPECT_EQ(dialog.result(), 0) << "the dialog stays open";
    // A failed change must leave the earlier check value readable, or the operator would be locked
    // out.
    EXPECT_TRUE(password_ok(L"old"));
}

TEST_F(dialogs, enter_dialog_takes_a_link_back_address_through_its_mask)
{
    CEnterDlg dialog(560);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Tester Input Interface"));
    EXPECT_EQ(control_by_id<QLabel>(&dialog, 1260)->text(), QStringLiteral("LinkBack BT Address"));
    auto* edit = control_by_id<QLineEdit>(&dialog, 1195);
    EXPECT_EQ(edit->text(), QStringLiteral("00:5A:0D:00:00:00"));

    // The field starts with a prefilled address, so it is cleared before typing. Eleven digits are
    // one short of twelve, and OK is refused.
    edit->clear();
    zv_test::type_text(edit, QStringLiteral("00112233445"));
    click(&dialog, 1);
    ASSERT_EQ(prompt.calls.size(), 1u);
    EXPECT_EQ(prompt.calls[0].text, L"The length of BT address's must 12");
    EXPECT_EQ(dialog.result(), 0);

    edit->clear();
    // Thirteen keys are typed and the mask drops one, which leaves exactly twelve digits. The
    // colons belong to the display and are absent from entered_text.
    zv_test::type_text(edit, QStringLiteral("0011223344zab"));  // 'z' is no input character
    EXPECT_EQ(edit->text(), QStringLiteral("00:11:22:33:44:ab"));
    click(&dialog, 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.entered_text, "0011223344ab") << "lower case kept, no colons";
}

TEST_F(dialogs, enter_dialog_takes_up_to_ten_serial_digits)
{
    for (const char* digits : {"0123456789", "42"}) {
        CEnterDlg dialog(590);
        EXPECT_EQ(control_by_id<QLabel>(&dialog, 1260)->text(), QStringLiteral("Accessory Serial Number(Max Length 10)"));
        auto* edit = control_by_id<QLineEdit>(&dialog, 1195);
        // Two more keys follow the digits. Ten digits already fill the field, so the 9 is dropped;
        // "42" has room and becomes "429". The x is refused in both cases.
        zv_test::type_text(edit, QString::fromLatin1(digits) + QStringLiteral("9x"));
        click(&dialog, 1);
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << digits;
        EXPECT_EQ(dialog.entered_text, std::string(digits) + (std::string(digits).size() < 10 ? "9" : ""));
    }
    // A number the dialog has no caption for keeps the label "Static", and OK accepts even with
    // nothing typed.
    CEnterDlg other(123);
    EXPECT_EQ(control_by_id<QLabel>(&other, 1260)->text(), QStringLiteral("Static"));
    click(&other, 1);
    EXPECT_EQ(other.result(), QDialog::Accepted);
    EXPECT_TRUE(prompt.calls.empty());
}

TEST_F(dialogs, operator_id_refuses_an_empty_id_and_keeps_the_old_on_cancel)
{
    Ctesters_id dialog("OP-1");
    EXPECT_EQ(control_by_id<QLineEdit>(&dialog, 1203)->text(), QStringLiteral("OP-1"));
    EXPECT_TRUE(control_by_id<QLineEdit>(&dialog, 1203)->isReadOnly());
    // Field 1203 only shows the current id; the new one goes into 1239, which is still empty here.
    click(&dialog, 1);
    ASSERT_EQ(prompt.calls.size(), 1u);
    EXPECT_EQ(prompt.calls[0].text, L"New testers id is empty");
    click(&dialog, 2);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.operator_id, "OP-1");

    Ctesters_id changed("OP-1");
    set_text(&changed, 1239, "OP-2");
    click(&changed, 1);
    EXPECT_EQ(changed.operator_id, "OP-2");
}

TEST_F(dialogs, debug_dialog_browses_and_stores_on_ok)
{
    zv_test::scratch_dir folders;
    zv_test::fake_picker picker;
    const auto chosen = (folders.path() / "audio").string();
    // One answer is queued for each Browse click. This one ends in a separator so that the cut can
    // be seen in the field.
    picker.answers.push_back(chosen + "/");
    std::filesystem::create_directory(chosen);

    DebugDlg dialog;
    auto* folder = control_by_id<QLineEdit>(&dialog, 1094);
    EXPECT_TRUE(folder->isReadOnly());
    EXPECT_EQ(control_by_id<QPushButton>(&dialog, 1153)->text(), QStringLiteral("Browse..."));
    click(&dialog, 1153);
    EXPECT_EQ(picker.questions, std::vector<std::string>{"folder Select folder"});
    EXPECT_EQ(folder->text().toStdString(), chosen) << "the trailing separator is cut";

    click(&dialog, 1);  // unchecked: the path stays as it was
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    std::string path;
    ASSERT_TRUE(dc_get_string(DEBUG_AUDIO_LOG_PATH, path));
    EXPECT_NE(path, chosen);

    // A fresh dialog with 1121 checked, which is what lets OK store the chosen path.
    DebugDlg on;
    control_by_id<QCheckBox>(&on, 1121)->setChecked(true);
    control_by_id<QCheckBox>(&on, 1003)->setChecked(true);  // no effect
    picker.answers.push_back(chosen);
    click(&on, 1153);
    click(&on, 1);
    ASSERT_TRUE(dc_get_string(DEBUG_AUDIO_LOG_PATH, path));
    EXPECT_EQ(path, chosen);
    EXPECT_TRUE(prompt.calls.empty());
}

TEST_F(dialogs, debug_dialog_stays_open_on_a_folder_it_cannot_make)
{
    zv_test::scratch_dir folders;
    zv_test::fake_picker picker;
    // A regular file stands where a parent folder would be needed, so creating "audio" below it
    // fails whatever rights the user running the test has.
    const auto blocker = folders.write("file", "x");
    picker.answers.push_back((blocker / "audio").string());
    DebugDlg dialog;
    control_by_id<QCheckBox>(&dialog, 1121)->setChecked(true);
    click(&dialog, 1153);
    click(&dialog, 1);
    ASSERT_EQ(prompt.calls.size(), 1u);
    EXPECT_NE(prompt.calls[0].text.find(to_wide((blocker / "audio").string())), std::wstring::npos);
    EXPECT_EQ(prompt.calls[0].icon, prompt_icon_error);
    EXPECT_EQ(dialog.result(), 0);
    // Starts as true so that the false checked below can only have come from the data center.
    bool enabled = true;
    ASSERT_TRUE(dc_get_bool(DEBUG_ENABLE_AUDIO_LOG, enabled));
    EXPECT_FALSE(enabled) << "nothing stored";
}

}  // namespace
