#pragma once
// The SYSTEM page's engineering-code watcher: the library's code watcher with
// the station's code (the fixed setting benchrun_engineering_code). A complete
// code forgets Ctrl as well, so it opens the debug dialog once per Ctrl press.
// The SYSTEM page feeds it every key it sees and never swallows a key.

#include "zvbttool/util/key_code_watcher.h"

namespace zvbttool::benchrun {

class KeyCodeWatcher : public key_code_watcher {
public:
    // The code as the fixed setting holds it now.
    KeyCodeWatcher();
    explicit KeyCodeWatcher(std::string code) : key_code_watcher(std::move(code), after_match::release_ctrl) {}
};

// The timer the SYSTEM page starts (with no delay) when the code is complete;
// its first tick opens the debug dialog.
inline constexpr int debug_dialog_timer = 5704;

}  // namespace zvbttool::benchrun
