#pragma once
// Notifications as a tester sends them, for the test-view tests.

#include <string>
#include <utility>

#include "benchrun/core/step_result.h"

namespace zv_test {

inline zvbttool::benchrun::ui_info note(int kind, int value = 0, std::string text = {})
{
    zvbttool::benchrun::ui_info info;
    info.kind = kind;
    info.value = value;
    info.text = std::move(text);
    return info;
}

// Kind 12: the run's result with its code text.
inline zvbttool::benchrun::ui_info result(bool pass, std::string code = {})
{
    auto info = note(zvbttool::benchrun::ui_info::kind_result, 0, std::move(code));
    info.pass_flag = pass ? 1 : 0;
    return info;
}

}  // namespace zv_test
