#pragma once
// A prompt for tests of windows: it records every message box a window asks
// for and answers at once, so no test blocks on a modal box. Installed for the
// lifetime of the object; the previous prompt comes back on destruction.

#include <string>
#include <vector>

#include "zvbttool/ui/prompt.h"

namespace zv_test {

class recording_prompt : public zvbttool::prompt_type {
public:
    struct call {
        QWidget* parent;
        std::wstring text;
        std::wstring caption;
        zvbttool::prompt_icon icon;
        zvbttool::prompt_buttons buttons;
    };

    explicit recording_prompt(zvbttool::prompt_answer answer = zvbttool::prompt_answer_ok)
        : answer(answer), previous_(zvbttool::set_prompt(this))
    {
    }
    ~recording_prompt() override { zvbttool::set_prompt(previous_); }
    recording_prompt(const recording_prompt&) = delete;
    recording_prompt& operator=(const recording_prompt&) = delete;

    zvbttool::prompt_answer show(QWidget* parent, const std::wstring& text, const std::wstring& caption,
                                 zvbttool::prompt_icon icon, zvbttool::prompt_buttons buttons) override
    {
        calls.push_back({parent, text, caption, icon, buttons});
        return answer;
    }

    zvbttool::prompt_answer answer;  // what every question is answered
    std::vector<call> calls;         // the questions asked, in order

private:
    zvbttool::prompt_type* previous_;
};

}  // namespace zv_test
