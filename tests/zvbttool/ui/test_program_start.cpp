// A program without a display says what it needs instead of letting Qt abort.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "zvbttool/ui/program_start.h"

namespace test_program_start {

using zvbttool::ui::display_available;

TEST(program_start, a_display_is_any_of_the_three_variables)
{
    // An empty value counts like a missing one: the second row sets all three variables to "" and
    // still expects no display.
    struct {
        std::map<std::string, std::string> environment;
        bool expected;
    } const cases[] = {
        {{}, false},
        {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}, false},
        {{{"DISPLAY", ":0"}}, true},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, true},
        {{{"HOME", "/root"}}, false},
    };
    for (const auto& c : cases) {
        // Answers in the manner of getenv: null for a name not in the map, otherwise a pointer
        // into the map's own string, which stays valid because the row outlives the call.
        const auto reader = [&c](const char* name) -> const char* {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        };
        EXPECT_EQ(display_available(reader), c.expected) << c.environment.size();
    }
}

TEST(program_start, the_message_names_the_program_and_the_offscreen_platform)
{
    const std::string text = zvbttool::ui::missing_display_text("burnix");
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the text begins with this prefix.
    EXPECT_EQ(text.rfind("burnix: no display", 0), 0u);
    EXPECT_NE(text.find("QT_QPA_PLATFORM=offscreen"), std::string::npos);
}

}  // namespace
