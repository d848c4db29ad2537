#include "zvbttool/ui/prompt.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QString>

#include <atomic>

#include "zvbttool/ui/unattended.h"

namespace zvbttool {

namespace {

QMessageBox::Icon to_qt(prompt_icon icon)
{
    switch (icon) {
    case prompt_icon_none:
        return QMessageBox::NoIcon;
    case prompt_icon_information:
        return QMessageBox::Information;
    case prompt_icon_warning:
        return QMessageBox::Warning;
    case prompt_icon_error:
        return QMessageBox::Critical;
    case prompt_icon_question:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons to_qt(prompt_buttons buttons)
{
    switch (buttons) {
    case prompt_buttons_ok:
        return QMessageBox::Ok;
    case prompt_buttons_ok_cancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case prompt_buttons_yes_no:
        return QMessageBox::Yes | QMessageBox::No;
    case prompt_buttons_yes_no_cancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

// Room beside a caption in a title bar: the window menu, the buttons and the
// padding a window manager puts around the title.
constexpr int title_bar_extras_width = 150;

// A QMessageBox sizes itself to its text and buttons, so a short text under a
// longer caption leaves the window manager too narrow a title bar, and it cuts
// the caption ("Confi...sfully"). The box is kept wide enough for the caption
// in a bold title font, the usual one.
void keep_room_for_caption(QMessageBox& box)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (grid == nullptr)
        return;
    QFont title_font = QApplication::font();
    title_font.setBold(true);
    const int width = QFontMetrics(title_font).horizontalAdvance(box.windowTitle()) + title_bar_extras_width;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

// The program's prompt: a modal QMessageBox. Without an explicit escape button
// QMessageBox maps Esc and the close box to Cancel, else to No, else to the only
// button, which is the answer the prompt interface promises.
class message_box_prompt final : public prompt_type {
public:
    prompt_answer show(QWidget* parent, const std::wstring& text, const std::wstring& caption,
                       prompt_icon icon, prompt_buttons buttons) override
    {
        QMessageBox box(to_qt(icon), QString::fromStdWString(caption), QString::fromStdWString(text),
                        to_qt(buttons), parent);
        keep_room_for_caption(box);
        switch (box.exec()) {
        case QMessageBox::Yes:
            return prompt_answer_yes;
        case QMessageBox::No:
            return prompt_answer_no;
        case QMessageBox::Cancel:
            return prompt_answer_cancel;
        default:
            return prompt_answer_ok;
        }
    }
};

// The answer of a box closed without a button.
prompt_answer closed_answer(prompt_buttons buttons)
{
    switch (buttons) {
    case prompt_buttons_ok:
        return prompt_answer_ok;
    case prompt_buttons_yes_no:
        return prompt_answer_no;
    case prompt_buttons_ok_cancel:
    case prompt_buttons_yes_no_cancel:
        break;
    }
    return prompt_answer_cancel;
}

message_box_prompt default_prompt;
std::atomic<prompt_type*> current_prompt{&default_prompt};

}  // namespace

prompt_type& get_prompt() noexcept { return *current_prompt.load(std::memory_order_acquire); }

prompt_type* set_prompt(prompt_type* prompt) noexcept
{
    return current_prompt.exchange(prompt != nullptr ? prompt : &default_prompt, std::memory_order_acq_rel);
}

prompt_answer message_box(QWidget* parent, const std::wstring& text, const std::wstring& caption,
                          prompt_icon icon, prompt_buttons buttons)
{
    const prompt_answer answer = get_prompt().show(parent, text, caption, icon, buttons);
    if (!ui::unattended())
        return answer;
    // Ended by a close no one may watch, or never waited on: no one chose.
    ui::say_unattended(text);
    return closed_answer(buttons);
}

}  // namespace zvbttool
