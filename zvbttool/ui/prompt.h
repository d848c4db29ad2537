#pragma once
// Message boxes go through one replaceable prompt, so a window never blocks a
// test on a modal box. Programs keep the default, which shows a QMessageBox;
// tests install a prompt that records the question and answers at once.
//
// Prompts are shown from the window thread only.

#include <string>

class QWidget;

namespace zvbttool {

enum prompt_icon {
    prompt_icon_none,
    prompt_icon_information,
    prompt_icon_warning,
    prompt_icon_error,
    prompt_icon_question,
};

enum prompt_buttons {
    prompt_buttons_ok,
    prompt_buttons_ok_cancel,
    prompt_buttons_yes_no,
    prompt_buttons_yes_no_cancel,
};

enum prompt_answer {
    prompt_answer_ok,
    prompt_answer_cancel,
    prompt_answer_yes,
    prompt_answer_no,
};

class prompt_type {
public:
    virtual ~prompt_type() = default;

    // Shows text under caption with the icon and buttons over parent (may be
    // null) and answers the button the operator chose. Closing the box without
    // a button answers cancel, or no when there is no cancel button, or ok.
    virtual prompt_answer show(QWidget* parent, const std::wstring& text, const std::wstring& caption,
                               prompt_icon icon, prompt_buttons buttons) = 0;
};

// The prompt in use: the QMessageBox one unless set_prompt installed another.
prompt_type& get_prompt() noexcept;

// Installs another prompt (nullptr restores the QMessageBox one) and returns the
// previous one. The caller keeps ownership and keeps it alive while installed.
prompt_type* set_prompt(prompt_type* prompt) noexcept;

// get_prompt().show(...): the message box of the windows' code. While an
// unattended_scope lives (unattended.h) no box waits: the text goes to the
// scope's say and the answer is that of a box closed without a button.
prompt_answer message_box(QWidget* parent, const std::wstring& text, const std::wstring& caption,
                          prompt_icon icon, prompt_buttons buttons = prompt_buttons_ok);

}  // namespace zvbttool
