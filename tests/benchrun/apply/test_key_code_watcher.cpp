#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "benchrun/apply/key_code_watcher.h"
#include "zvbttool/util/fixed_settings.h"

namespace test_key_code_watcher {

using namespace zvbttool;
using namespace zvbttool::benchrun;
using key = key_code_watcher::key;

// A key sequence written as text: '^' Ctrl down, '~' Ctrl up, '-' minus,
// '#' another key, any other character that letter pressed. Gives the
// positions (0-based) of the events at which the watcher fired.
std::vector<std::size_t> fired(KeyCodeWatcher& watcher, const std::string& events)
{
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const char c = events[i];
        bool hit = false;
        if (c == '^')
            hit = watcher.key_down(key::ctrl);
        else if (c == '~')
            hit = watcher.key_up(key::ctrl);
        else if (c == '-')
            hit = watcher.key_down(key::minus);
        else if (c == '#')
            hit = watcher.key_down(key::other);
        else
            hit = watcher.key_down(key::letter, c);
        if (hit)
            at.push_back(i);
    }
    return at;
}

TEST(key_code_watcher, the_code_fires_only_while_ctrl_is_held_and_the_text_is_exact)
{
    struct sequence_case {
        const char* events;
        std::vector<std::size_t> fired;
    };
    const sequence_case cases[] = {
        {"^KVQJ", {4}},            // typed with Ctrl held
        {"^kvqj", {4}},            // either case
        {"KVQJ^", {4}},            // letters before Ctrl count: fires when Ctrl goes down
        {"KVQJ", {}},              // never Ctrl
        {"^KV#QJ", {5}},           // other keys add nothing
        {"^KVAQJ", {5}},           // a letter outside the code adds nothing
        {"^KV-QJ", {}},            // '-' breaks the code ...
        {"^KV-QJ~KVQJ^", {11}},    // ... until Ctrl is released
        {"^KV~QJ", {}},            // Ctrl released between letters empties the text
        {"^KVQJKVQJ", {4}},        // a match forgets Ctrl: no second match without a new press
        {"^KVQJ^KVQJ", {4, 9}},    // a new press opens it again
        {"^KKVQJ", {}},            // a letter twice
    };
    for (const auto& c : cases) {
        KeyCodeWatcher watcher("KVQJ");
        EXPECT_EQ(fired(watcher, c.events), c.fired) << c.events;
    }
}

TEST(key_code_watcher, reads_the_code_from_its_setting_and_an_empty_code_never_fires)
{
    {
        KeyCodeWatcher watcher;
        EXPECT_EQ(fired(watcher, "^KVQJ"), std::vector<std::size_t>{4});
    }
    fixed_setting_set(fixed_setting_benchrun_engineering_code, "");
    KeyCodeWatcher off;
    EXPECT_TRUE(fired(off, "^KVQJ").empty());
    EXPECT_TRUE(fired(off, "^").empty());
    fixed_setting_reset(fixed_setting_benchrun_engineering_code);
}

}  // namespace
