#pragma once
// The hidden engineering codes of the programs' windows: letters typed while
// Ctrl is held. The window feeds every key press and release here before it
// handles the key itself, and acts when the watcher says the code is complete.
//
// Rules: Ctrl down marks Ctrl as held; a letter of the code adds its upper
// case (whether or not Ctrl is held, so letters typed before Ctrl count); the
// minus key adds '-' (which no code holds, so the text stays wrong until Ctrl
// is released); Ctrl up clears both. Whenever Ctrl is held and the collected
// text equals the code, the watcher reports it once and empties the text; a
// watcher made with `match_releases_ctrl` also forgets Ctrl then, so the code
// needs a fresh Ctrl press before it can match again. An empty
// code never matches. The comparison takes the same time for every text of
// the code's length; the code is a secret and is never traced.

#include <string>

namespace zvbttool {

class key_code_watcher {
public:
    enum class key { ctrl, letter, minus, other };

    enum class after_match { keep_ctrl, release_ctrl };

    explicit key_code_watcher(std::string code, after_match then = after_match::keep_ctrl)
        : code_(std::move(code)), then_(then)
    {
    }

    // A key pressed (letter: its character, either case); true when it completes the code.
    bool key_down(key pressed, char letter = 0);
    // A key released; true when it completes the code (it never does: only Ctrl clears).
    bool key_up(key released);

    [[nodiscard]] bool ctrl_held() const { return ctrl_; }

private:
    bool check();

    std::string code_;
    after_match then_;
    std::string typed_;
    bool ctrl_ = false;
};

}  // namespace zvbttool
