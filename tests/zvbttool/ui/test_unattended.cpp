// While an unattended_scope lives no modal box or dialog waits for a click:
// those up as it begins (a box over a dialog, each in its own event loop)
// and those shown while it lives end as closed without a button, and
// message_box says the text of each box it showed.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/qt_application.h"
#include "zvbttool/ui/prompt.h"
#include "zvbttool/ui/unattended.h"

namespace test_unattended {

using namespace zvbttool;

// Whatever a case leaves waiting for a click is accepted after a while, a
// box or dialog at a time, so a failing case fails on its answers instead
// of hanging the run.
class accepts_what_waits {
public:
    accepts_what_waits()
    {
        QObject::connect(&timer_, &QTimer::timeout, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->accept();
        });
        timer_.start(5000);
    }

private:
    QTimer timer_;
};

// The scope's say, noting each text.
struct noted_texts {
    std::vector<std::wstring> texts;
    std::function<void(const std::wstring&)> say()
    {
        return [this](const std::wstring& text) { texts.push_back(text); };
    }
};

TEST(unattended, a_box_over_a_dialog_up_as_the_scope_begins_ends_and_so_does_the_dialog)
{
    const struct {
        prompt_buttons buttons;
        prompt_answer answer;
    } rows[] = {
        {prompt_buttons_ok, prompt_answer_ok},
        {prompt_buttons_ok_cancel, prompt_answer_cancel},
        {prompt_buttons_yes_no, prompt_answer_no},
        {prompt_buttons_yes_no_cancel, prompt_answer_cancel},
    };
    set_prompt(nullptr);  // the QMessageBox prompt
    const std::wstring text = L"The settings folder cannot be made\nNothing is saved";
    for (const auto& r : rows) {
        SCOPED_TRACE(r.buttons);
        noted_texts said;
        std::optional<ui::unattended_scope> scope;
        std::optional<prompt_answer> answer;
        QDialog dialog;
        const accepts_what_waits guard;
        // In the dialog's event loop the box opens; in the box's, the scope begins.
        QTimer::singleShot(0, &dialog, [&] {
            QTimer::singleShot(0, &dialog, [&] {
                EXPECT_NE(QApplication::activeModalWidget(), &dialog) << "the box is up";
                scope.emplace(said.say());
            });
            answer = message_box(&dialog, text, L"ERROR", prompt_icon_question, r.buttons);
        });
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        EXPECT_EQ(answer, r.answer);
        EXPECT_EQ(said.texts, std::vector<std::wstring>{text});
    }
}

TEST(unattended, boxes_and_dialogs_shown_while_the_scope_lives_wait_for_no_click)
{
    set_prompt(nullptr);
    noted_texts said;
    const accepts_what_waits guard;
    {
        const ui::unattended_scope scope(said.say());
        EXPECT_TRUE(ui::unattended());
        EXPECT_EQ(message_box(nullptr, L"Saved nothing", L"ERROR", prompt_icon_error, prompt_buttons_yes_no),
                  prompt_answer_no);
        QDialog dialog;
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        EXPECT_EQ(said.texts, std::vector<std::wstring>{L"Saved nothing"});
    }
    EXPECT_FALSE(ui::unattended());
}

}  // namespace test_unattended
