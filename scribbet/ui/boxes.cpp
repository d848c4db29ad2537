/*
 * Translates between the editor's box kinds and answers and those of the message box library. Both
 * functions pass the parent and text on and reduce the library's answer to an editor_answer or a
 * bool.
 */
#include "scribbet/ui/boxes.h"

#include "zvbttool/ui/prompt.h"

namespace scribbet_ui {

using zvbttool::scribbet::editor_box;

zvbttool::scribbet::editor_answer ask_box(QWidget* parent, const std::wstring& text)
{
    switch (zvbttool::message_box(parent, text, program_caption, zvbttool::prompt_icon_question,
                                  zvbttool::prompt_buttons_yes_no_cancel)) {
    case zvbttool::prompt_answer_yes:
        return zvbttool::scribbet::editor_answer::yes;
    case zvbttool::prompt_answer_no:
        return zvbttool::scribbet::editor_answer::no;
    // An OK answer counts as cancel, so only an explicit Yes or No gets through as such.
    case zvbttool::prompt_answer_ok:
    case zvbttool::prompt_answer_cancel:
        break;
    }
    return zvbttool::scribbet::editor_answer::cancel;
}

bool show_box(QWidget* parent, const std::wstring& text, editor_box kind)
{
    switch (kind) {
    case editor_box::error:
        zvbttool::message_box(parent, text, L"ERROR", zvbttool::prompt_icon_error);
        // Nothing was asked, so the result is false; it does not signal a failure.
        return false;
    case editor_box::information:
        zvbttool::message_box(parent, text, program_caption, zvbttool::prompt_icon_information);
        return false;
    case editor_box::question:
        return zvbttool::message_box(parent, text, program_caption, zvbttool::prompt_icon_question,
                                     zvbttool::prompt_buttons_yes_no)
               == zvbttool::prompt_answer_yes;
    // Both kinds share the box below, without an icon; top_most gets no special treatment here.
    case editor_box::plain:
    case editor_box::top_most:
        break;
    }
    zvbttool::message_box(parent, text, program_caption, zvbttool::prompt_icon_none);
    return false;
}

}  // namespace scribbet_ui
