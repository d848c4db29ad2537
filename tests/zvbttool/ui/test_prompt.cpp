/*
 * Checks message boxes on two levels: the real QMessageBox behind the default prompt, and the
 * swapping of prompts. For the real box, a helper selects the default prompt, queues a callback
 * and then calls message_box, which blocks until that callback has closed the box; the callback
 * copies out what it saw and the checks follow after the return. The installed prompt is state
 * shared by the tests: recording prompts put themselves in place when built and give the earlier
 * one back when destroyed, so they must nest.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMessageBox>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTimer>

#include <functional>
#include <string>
#include <optional>

#include "support/qt_application.h"
#include "support/recording_prompt.h"
#include "zvbttool/ui/prompt.h"

namespace test_prompt {

using namespace zvbttool;

// Hidden boxes are passed over, since a widget that has been closed can still be among the
// top-level ones. The result is null when no box is showing.
QMessageBox* open_message_box()
{
    for (auto* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box != nullptr && box->isVisible())
            return box;
    }
    return nullptr;
}

// Runs message_box with the default prompt while `act` answers the box that opens.
prompt_answer answer_default_box(prompt_icon icon, prompt_buttons buttons, const std::function<void(QMessageBox&)>& act,
                                 const std::wstring& text = L"Slot 3 \u00e9 failed",
                                 const std::wstring& caption = L"ERROR")
{
    // Must come before message_box, or a prompt installed earlier would answer and no box would
    // open.
    set_prompt(nullptr);  // the QMessageBox prompt
    // Queued before the blocking call below; a delay of 0 makes it run when the box's event loop
    // first handles timers.
    QTimer::singleShot(0, [&] {
        QMessageBox* box = open_message_box();
        if (box == nullptr) {
            ADD_FAILURE() << "no message box open";
            return;
        }
        act(*box);
    });
    // Whatever happens, no box stays open: a failing case must not hang the run.
    QTimer guard;
    // A local timer rather than a static single shot: its destructor stops it when this function
    // returns, so it cannot close a box that a later case opens.
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (QMessageBox* box = open_message_box())
            box->done(QMessageBox::Cancel);
    });
    guard.start(5000);
    return message_box(nullptr, text, caption, icon, buttons);
}

TEST(prompt, default_box_shows_text_caption_icon_and_buttons)
{
    struct row {
        prompt_icon icon;
        prompt_buttons buttons;
        QMessageBox::Icon qt_icon;
        QMessageBox::StandardButtons qt_buttons;
    };
    const row rows[] = {
        {prompt_icon_none, prompt_buttons_ok, QMessageBox::NoIcon, QMessageBox::Ok},
        {prompt_icon_information, prompt_buttons_ok_cancel, QMessageBox::Information, QMessageBox::Ok | QMessageBox::Cancel},
        {prompt_icon_warning, prompt_buttons_yes_no, QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No},
        {prompt_icon_error, prompt_buttons_ok, QMessageBox::Critical, QMessageBox::Ok},
        {prompt_icon_question, prompt_buttons_yes_no_cancel, QMessageBox::Question,
         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel},
    };
    for (const auto& r : rows) {
        // Starts empty so that a box that never opened fails the comparison even in the row
        // expecting NoIcon, which a default value could match.
        std::optional<QMessageBox::Icon> icon;
        QMessageBox::StandardButtons buttons;
        QString text, caption;
        answer_default_box(r.icon, r.buttons, [&](QMessageBox& box) {
            icon = box.icon();
            buttons = box.standardButtons();
            text = box.text();
            caption = box.windowTitle();
            // Any button would do, as the answer is not looked at here; the click ends the wait in
            // message_box, so it comes after the reads.
            box.buttons().front()->click();
        });
        EXPECT_EQ(icon, r.qt_icon);
        EXPECT_EQ(buttons, r.qt_buttons);
        EXPECT_EQ(text, QStringLiteral("Slot 3 \u00e9 failed"));
        EXPECT_EQ(caption, QStringLiteral("ERROR"));
    }
}

TEST(prompt, default_box_answers_the_chosen_button_and_esc_as_cancel_then_no)
{
    struct row {
        prompt_buttons buttons;
        std::optional<QMessageBox::StandardButton> click;  // none: press Esc
        prompt_answer answer;
    };
    // Esc gives the mildest answer the box offers: Cancel if there is one, even beside No,
    // otherwise No, and OK when that is the only button.
    const row rows[] = {
        {prompt_buttons_ok, QMessageBox::Ok, prompt_answer_ok},
        {prompt_buttons_ok, std::nullopt, prompt_answer_ok},
        {prompt_buttons_ok_cancel, QMessageBox::Ok, prompt_answer_ok},
        {prompt_buttons_ok_cancel, QMessageBox::Cancel, prompt_answer_cancel},
        {prompt_buttons_ok_cancel, std::nullopt, prompt_answer_cancel},
        {prompt_buttons_yes_no, QMessageBox::Yes, prompt_answer_yes},
        {prompt_buttons_yes_no, QMessageBox::No, prompt_answer_no},
        {prompt_buttons_yes_no, std::nullopt, prompt_answer_no},
        {prompt_buttons_yes_no_cancel, QMessageBox::No, prompt_answer_no},
        {prompt_buttons_yes_no_cancel, std::nullopt, prompt_answer_cancel},
    };
    for (const auto& r : rows) {
        const prompt_answer answer = answer_default_box(prompt_icon_question, r.buttons, [&](QMessageBox& box) {
            if (r.click) {
                box.button(*r.click)->click();
                return;
            }
            // Sent straight to the box, so the result does not depend on which widget has the
            // keyboard focus.
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&box, &esc);
        });
        EXPECT_EQ(answer, r.answer) << "buttons " << r.buttons << (r.click ? " click" : " Esc");
    }
}

// A short text under a long caption: the box is wide enough for the caption
// in a bold title font beside the title bar's buttons, as the style lays out
// a title bar of the box's width with the box's own buttons, so no title bar
// cuts it.
TEST(prompt, default_box_is_wide_enough_for_its_caption)
{
    const QString caption = QStringLiteral("Configure Successfully");
    QFont bold = QApplication::font();
    bold.setBold(true);
    int width = 0;
    int label_width = 0;
    answer_default_box(
        prompt_icon_none, prompt_buttons_ok,
        [&](QMessageBox& box) {
            width = box.width();
            QStyleOptionTitleBar bar;
            // initFrom fills in the widget's own font metrics and rectangle, so the bold metrics
            // and the title bar's rectangle have to be set after it.
            bar.initFrom(&box);
            bar.fontMetrics = QFontMetrics(bold);
            bar.text = box.windowTitle();
            // The window flags tell the style which title bar buttons to leave room for, which
            // narrows the space measured for the caption.
            bar.titleBarFlags = box.windowFlags();
            bar.subControls = QStyle::SC_All;
            bar.rect = QRect(0, 0, width, box.style()->pixelMetric(QStyle::PM_TitleBarHeight, &bar, &box));
            // Measured while the box is open, as its width and style are needed; the click that
            // closes it comes last.
            label_width =
                box.style()->subControlRect(QStyle::CC_TitleBar, &bar, QStyle::SC_TitleBarLabel, &box).width();
            box.buttons().front()->click();
        },
        L"Go to TEST page", caption.toStdWString());
    EXPECT_GE(label_width, QFontMetrics(bold).horizontalAdvance(caption)) << "box " << width;
    // The style leaves less than the whole width to the caption: the buttons were counted.
    EXPECT_LT(label_width, width);
}

TEST(prompt, installed_prompt_answers_and_the_previous_one_returns)
{
    prompt_type* const before = &get_prompt();
    {
        // The two prompts hold different answers, so the No that comes back shows the inner one
        // was asked.
        zv_test::recording_prompt outer(prompt_answer_yes);
        {
            zv_test::recording_prompt inner(prompt_answer_no);
            EXPECT_EQ(message_box(nullptr, L"Overwrite?", L"Scribbet", prompt_icon_question, prompt_buttons_yes_no),
                      prompt_answer_no);
            ASSERT_EQ(inner.calls.size(), 1u);
            EXPECT_EQ(inner.calls[0].text, L"Overwrite?");
            EXPECT_EQ(inner.calls[0].buttons, prompt_buttons_yes_no);
        }
        // Compared by address: leaving the inner scope must bring back this very object, not
        // merely one that answers alike.
        EXPECT_EQ(&get_prompt(), &outer);
        EXPECT_TRUE(outer.calls.empty());
    }
    EXPECT_EQ(&get_prompt(), before);
}

}  // namespace
