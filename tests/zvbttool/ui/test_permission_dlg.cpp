/*
 * Drives a modal dialog that asks for an eight-digit key, and checks the rule that judges the key
 * both directly and through the dialog. One table of entries feeds both: a typed entry goes
 * through OK, and either closes the dialog with the text in its key or raises one message through
 * the installed prompt and leaves it open. The recording prompt has to be in place before OK is
 * pressed, so that refusals are recorded instead of waiting for a user. The remaining tests cover
 * the ways out without accepting, reuse of one dialog object, and the layout.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <string>
#include <utility>

#include "support/qt_application.h"
#include "support/recording_prompt.h"
#include "zvbttool/ui/dialog_units.h"
#include "zvbttool/ui/permission_dlg.h"

namespace test_permission_dlg {

using zvbttool::PermissionDlg;
using zvbttool::permission_key_error;

const std::wstring length_error = L"Permisson Key MUST 8 digitals";
const std::wstring format_error = L"Permission Key format error";

struct key_case {
    const char* name;
    std::wstring text;
    std::wstring message;  // empty: accepted
};

// Length is judged before format: the nine-unit entry with a wide digit gets the length message
// although it also holds a bad character. The colon and the slash are the neighbours of 9 and 0 in
// ASCII, so they catch a range check that is off by one at either end. The Arabic-Indic and
// fullwidth rows show that only ASCII digits pass, not whatever Unicode calls a digit.
const key_case key_cases[] = {
    {"eight digits", L"01234567", L""},
    {"eight nines", L"99999999", L""},
    {"empty", L"", length_error},
    {"seven digits", L"1234567", length_error},
    {"nine digits", L"123456789", length_error},
    {"seven digits and a letter", L"1234567a", format_error},
    {"blank among eight", L"1234 567", format_error},
    {"leading blank", L" 1234567", format_error},
    {"digit and colon bounds", L"1234567:", format_error},
    {"slash below zero", L"/1234567", format_error},
    {"arabic-indic digit", L"1234567\u0663", format_error},
    {"fullwidth digits", L"\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16\uFF17\uFF18", format_error},
    // A character beyond 16 bits counts as two, as in the edit box.
    {"six digits and a wide digit", L"123456\U0001D7CE", format_error},
    {"seven digits and a wide digit", L"1234567\U0001D7CE", length_error},
};

TEST(permission_key_error, answers_the_message_of_each_entry)
{
    for (const auto& c : key_cases)
        EXPECT_EQ(permission_key_error(c.text), c.message) << c.name;
}

QLineEdit* edit_of(PermissionDlg& dialog) { return dialog.findChild<QLineEdit*>(); }

// Matches the whole label, so a mnemonic such as "&OK" would not be found. The result is null when
// no button fits; click() uses it unchecked, and the first dialog test asserts that both buttons
// exist.
QPushButton* button_of(PermissionDlg& dialog, const QString& text)
{
    for (auto* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// sendEvent delivers at once and does not take ownership, so the events can live on the stack and
// the effect is there on return. A key the target ignores travels on to its parent widgets, which
// is how Esc sent to the edit box can reach the dialog.
void send_key(QWidget* target, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

class permission_dlg_test : public ::testing::Test {
protected:
    // A fatal failure here makes the framework skip the test body, so no test runs against a
    // hidden dialog.
    void SetUp() override { ASSERT_TRUE(show()); }

    // Shows the dialog; true once it is visible.
    bool show()
    {
        dialog.show();
        return zv_test::process_events_until([&] { return dialog.isVisible(); });
    }

    // setText replaces the whole content, so a second entry needs no clearing first.
    void type(const std::wstring& text) { edit_of(dialog)->setText(QString::fromStdWString(text)); }
    void click(const QString& button) { button_of(dialog, button)->click(); }

    // Declared before the dialog, so it is installed before the dialog exists and is removed only
    // after the dialog is destroyed.
    zv_test::recording_prompt prompt;
    PermissionDlg dialog;
};

TEST_F(permission_dlg_test, starts_empty_and_not_accepted)
{
    EXPECT_FALSE(dialog.accepted);
    EXPECT_TRUE(dialog.key.empty());
    EXPECT_TRUE(edit_of(dialog)->text().isEmpty());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Permission Key"));
    EXPECT_EQ(dialog.findChild<QLabel*>()->text(),
              QStringLiteral("Please Keyin 8 digitals Permission Key (0 ~ 9)(NO SPACE)"));
    ASSERT_NE(button_of(dialog, QStringLiteral("OK")), nullptr);
    ASSERT_NE(button_of(dialog, QStringLiteral("Cancel")), nullptr);
    EXPECT_TRUE(button_of(dialog, QStringLiteral("OK"))->isDefault());
    EXPECT_TRUE(dialog.isModal());
}

TEST_F(permission_dlg_test, ok_with_eight_digits_closes_accepted_with_the_text)
{
    // The leading zeros must survive: the key is handed over as text, and a trip through a number
    // would turn it into 12345.
    type(L"00012345");
    click(QStringLiteral("OK"));
    EXPECT_TRUE(prompt.calls.empty());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.accepted);
    EXPECT_EQ(dialog.key, L"00012345");
}

TEST_F(permission_dlg_test, enter_in_the_edit_box_is_ok)
{
    type(L"87654321");
    send_key(edit_of(dialog), Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(dialog.accepted);
    EXPECT_EQ(dialog.key, L"87654321");
}

TEST_F(permission_dlg_test, invalid_entries_show_an_error_box_and_keep_the_dialog_open)
{
    // All refused entries run on the same open dialog, so each round also relies on the one before
    // having left it usable.
    for (const auto& c : key_cases) {
        if (c.message.empty())
            continue;
        prompt.calls.clear();
        type(c.text);
        click(QStringLiteral("OK"));
        // Stops here when no message came, because the lines below read the first recorded call.
        ASSERT_EQ(prompt.calls.size(), 1u) << c.name;
        EXPECT_EQ(prompt.calls[0].text, c.message) << c.name;
        EXPECT_EQ(prompt.calls[0].caption, L"ERROR");
        EXPECT_EQ(prompt.calls[0].icon, zvbttool::prompt_icon_error);
        EXPECT_EQ(prompt.calls[0].buttons, zvbttool::prompt_buttons_ok);
        EXPECT_EQ(prompt.calls[0].parent, &dialog);
        EXPECT_TRUE(dialog.isVisible()) << c.name;
        EXPECT_FALSE(dialog.accepted) << c.name;
        EXPECT_TRUE(dialog.key.empty()) << c.name;
    }
}

TEST_F(permission_dlg_test, correcting_an_invalid_entry_then_ok_accepts)
{
    type(L"1234567");
    click(QStringLiteral("OK"));
    ASSERT_TRUE(dialog.isVisible());
    type(L"12345678");
    click(QStringLiteral("OK"));
    EXPECT_TRUE(dialog.accepted);
    EXPECT_EQ(dialog.key, L"12345678");
    // The one call belongs to the seven-digit entry; the second OK must not add another.
    EXPECT_EQ(prompt.calls.size(), 1u);
}

// Cancel, Esc and the close box all close the dialog without accepting, after
// an invalid entry that was refused as well as with a valid code still typed.
TEST_F(permission_dlg_test, cancel_esc_and_close_box_leave_accepted_false)
{
    const std::pair<const char*, std::function<void()>> routes[] = {
        {"Cancel", [&] { click(QStringLiteral("Cancel")); }},
        {"Esc", [&] { send_key(edit_of(dialog), Qt::Key_Escape); }},
        {"close box", [&] { dialog.close(); }},
    };
    for (const auto& [route, cancel] : routes) {
        // Three routes with two preludes each give six rounds on one dialog object, so whatever a
        // round left behind would show in the next.
        for (const bool refused_first : {true, false}) {
            // Each cancel hides the dialog, so it has to be shown again before the next round can
            // type.
            ASSERT_TRUE(show());
            prompt.calls.clear();
            if (refused_first) {
                type(L"1234567x");
                click(QStringLiteral("OK"));
                ASSERT_TRUE(dialog.isVisible()) << route;
            }
            // A valid key is in the box at the moment of cancelling, so a route that wrongly took
            // the OK path would set accepted and key.
            type(L"12345678");
            cancel();
            EXPECT_FALSE(dialog.isVisible()) << route;
            EXPECT_EQ(dialog.result(), QDialog::Rejected) << route;
            EXPECT_FALSE(dialog.accepted) << route;
            EXPECT_TRUE(dialog.key.empty()) << route;
            EXPECT_EQ(prompt.calls.size(), refused_first ? 1u : 0u) << route;
        }
    }
}

TEST_F(permission_dlg_test, cancel_after_an_earlier_accept_clears_accepted)
{
    type(L"12345678");
    click(QStringLiteral("OK"));
    ASSERT_TRUE(dialog.accepted);
    // Showing the same object again must start from an empty box, and the flag from the first
    // round must not outlive the cancel.
    ASSERT_TRUE(show());
    EXPECT_TRUE(edit_of(dialog)->text().isEmpty());
    click(QStringLiteral("Cancel"));
    EXPECT_FALSE(dialog.accepted);
}

// The controls sit where the dialog's resource puts them, in the dialog font's units.
TEST_F(permission_dlg_test, layout_reproduces_the_resource_in_dialog_units)
{
    const zvbttool::dialog_units du(dialog.font());
    const QLabel* label = dialog.findChild<QLabel*>();
    // The larger of the two sizes counts in each direction, since a font may need more room than
    // the resource gives. With base units of 6 by 13 pixels, 316 by 75 units come to 474 by 122
    // pixels.
    EXPECT_EQ(dialog.size(), du.size(316, 75).expandedTo(dialog.minimumSizeHint()));
    EXPECT_EQ(button_of(dialog, QStringLiteral("OK"))->geometry(), du.rect(205, 54, 50, 14));
    EXPECT_EQ(button_of(dialog, QStringLiteral("Cancel"))->geometry(), du.rect(259, 54, 50, 14));
    EXPECT_EQ(edit_of(dialog)->geometry(), du.rect(16, 31, 276, 14));
    EXPECT_EQ(label->geometry().topLeft(), du.rect(17, 17, 204, 8).topLeft());
    EXPECT_EQ(label->height(), du.rect(17, 17, 204, 8).height());
    // Only a lower bound: the label may grow beyond its 204 units to fit its text, while its
    // corner and height stay exact.
    EXPECT_GE(label->width(), du.rect(17, 17, 204, 8).width());
}

// The caller's form: exec() modally, then read accepted and key.
TEST(permission_dlg, exec_returns_after_ok_with_the_key)
{
    zv_test::recording_prompt prompt;
    PermissionDlg dialog;
    // exec() blocks in its own event loop, so the answer is queued beforehand and runs once that
    // loop turns.
    QTimer::singleShot(0, &dialog, [&] {
        edit_of(dialog)->setText(QStringLiteral("24681357"));
        button_of(dialog, QStringLiteral("OK"))->click();
    });
    // done(-1) makes exec() return a value other than Accepted, so a stuck dialog fails the check
    // below. With the dialog as context, the timer is dropped if the dialog is destroyed first.
    QTimer::singleShot(10000, &dialog, [&] { dialog.done(-1); });  // a failing test never hangs
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(dialog.accepted);
    EXPECT_EQ(dialog.key, L"24681357");
}

}  // namespace
