#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "benchrun/core/trim_search.h"
#include "support/trace_capture.h"

namespace test_trim_search {

using namespace zvbttool::benchrun;

// The caller's side of a search: the state it keeps and what the last call gave.
struct search_state {
    bool fine = false;
    std::uint32_t last_good = 0;
    bool done = false;
    bool at_limit = false;
    std::uint32_t next = 0;
    double final_value = -1;

    bool call(search_window w)
    {
        return step_close_to_lower_search(w, fine, last_good, done, at_limit, next, final_value);
    }
};

search_window window_at(double value, std::uint32_t step, std::uint8_t direction = 1)
{
    search_window w;
    w.value = value;
    w.current_step = step;
    w.value_max = 1.85;
    w.value_min = 1.75;
    w.step_max = 31;
    w.step_min = 0;
    w.minimum_width = 0.05;
    w.direction = direction;
    return w;
}

TEST(step_close_to_lower_search, worked_example_ends_at_the_last_step_inside_the_window)
{
    zv_test::trace_capture trace;
    search_state s;
    const struct {
        double value;
        std::uint32_t step;
        std::uint32_t next;
        bool fine;
        bool done;
    } calls[] = {
        {1.95, 10, 11, false, false}, {1.88, 11, 12, false, false}, {1.82, 12, 13, true, false},
        {1.78, 13, 14, true, false},  {1.72, 14, 13, true, true},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.step);
        ASSERT_TRUE(s.call(window_at(c.value, c.step)));
        EXPECT_EQ(s.next, c.next);
        EXPECT_EQ(s.fine, c.fine);
        EXPECT_EQ(s.done, c.done);
        EXPECT_FALSE(s.at_limit);
    }
    EXPECT_EQ(s.last_good, 13u);
    EXPECT_EQ(s.final_value, -1);   // written only at the end of the step range
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{
                                 "[ROUGH DOWM] curr setp 10 ", "[INFO] next_step 11", "[ROUGH DOWM] curr setp 11 ",
                                 "[INFO] next_step 12", "[INFO] next_step 13", "[INFO] next_step 14",
                                 "[FINE DONE] last_step 13"}));
}

TEST(step_close_to_lower_search, first_measurement_inside_the_window_goes_straight_to_the_fine_phase)
{
    search_state s;
    ASSERT_TRUE(s.call(window_at(1.80, 5)));
    EXPECT_TRUE(s.fine);
    EXPECT_EQ(s.last_good, 5u);
    EXPECT_EQ(s.next, 6u);
    EXPECT_FALSE(s.done);
    // Direction 0: the step that lowers the value is the one below.
    search_state d;
    ASSERT_TRUE(d.call(window_at(1.80, 5, 0)));
    EXPECT_EQ(d.next, 4u);
    // Too low with direction 0: up is the step above.
    search_state u;
    ASSERT_TRUE(u.call(window_at(1.70, 5, 0)));
    EXPECT_EQ(u.next, 6u);
    EXPECT_FALSE(u.fine);
}

TEST(step_close_to_lower_search, ends_of_the_step_range)
{
    constexpr std::uint32_t wrapped = std::numeric_limits<std::uint32_t>::max();
    {
        // Rough phase moving down from step 0: 0 - 1 wraps, is step min - 1, at limit.
        search_state s;
        ASSERT_TRUE(s.call(window_at(1.95, 0, 0)));
        EXPECT_EQ(s.next, wrapped);
        EXPECT_TRUE(s.at_limit);
        EXPECT_FALSE(s.done);
    }
    {
        // Fine phase moving down from step 0: the search ends there with its value.
        search_state s;
        s.fine = true;
        ASSERT_TRUE(s.call(window_at(1.77, 0, 0)));
        EXPECT_TRUE(s.done);
        EXPECT_EQ(s.next, 0u);
        EXPECT_EQ(s.last_good, 0u);
        EXPECT_EQ(s.final_value, 1.77);
        EXPECT_FALSE(s.at_limit);
    }
    {
        // Rough phase inside the window next to step max: stays, not done.
        search_state s;
        ASSERT_TRUE(s.call(window_at(1.80, 30)));
        EXPECT_TRUE(s.fine);
        EXPECT_EQ(s.next, 30u);
        EXPECT_FALSE(s.done);
        // Measured again there, in the fine phase: done at that step.
        ASSERT_TRUE(s.call(window_at(1.79, 30)));
        EXPECT_TRUE(s.done);
        EXPECT_EQ(s.next, 30u);
        EXPECT_EQ(s.final_value, 1.79);
    }
    {
        // Rough phase above the window at step max: the next step is step max + 1.
        search_state s;
        ASSERT_TRUE(s.call(window_at(1.95, 31)));
        EXPECT_EQ(s.next, 32u);
        EXPECT_TRUE(s.at_limit);
    }
}

TEST(step_close_to_lower_search, unusable_input_changes_nothing_but_at_limit)
{
    const struct {
        const char* name;
        search_window window;
        const char* trace;
    } cases[] = {
        {"equal steps", [] { auto w = window_at(1.8, 3); w.step_min = w.step_max = 7; return w; }(),
         "[ERROR INPUT] STEP Min:7 >= Max:7 at step_close_to_lower_search"},
        {"window upside down", [] { auto w = window_at(1.8, 3); w.value_min = 1.9; return w; }(),
         "[ERROR INPUT] VALUE Min:1.90 >= Max:1.85 at step_close_to_lower_search"},
        {"window too narrow", [] { auto w = window_at(1.8, 3); w.minimum_width = 0.2; return w; }(),
         "[ERROR INPUT] Trim range(0.10) small than 0.20 at step_close_to_lower_search"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zv_test::trace_capture trace;
        search_state s;
        s.at_limit = true;
        s.next = 99;
        s.last_good = 98;
        s.final_value = 97;
        EXPECT_FALSE(s.call(c.window));
        EXPECT_FALSE(s.at_limit);
        EXPECT_EQ(s.next, 99u);
        EXPECT_EQ(s.last_good, 98u);
        EXPECT_EQ(s.final_value, 97);
        EXPECT_FALSE(s.fine);
        EXPECT_FALSE(s.done);
        EXPECT_EQ(trace.lines(), std::vector<std::string>{c.trace});
    }
}

TEST(binary_search, middle_or_the_reason_there_is_none)
{
    zv_test::trace_capture trace;
    std::uint32_t middle = 77;
    EXPECT_FALSE(binary_search(4, 5, middle));
    EXPECT_EQ(middle, 77u);
    EXPECT_TRUE(binary_search(0, 10, middle));
    EXPECT_EQ(middle, 5u);
    EXPECT_FALSE(binary_search(7, 7, middle));
    EXPECT_FALSE(binary_search(9, 3, middle));
    EXPECT_EQ(middle, 5u);
    EXPECT_TRUE(binary_search(0xFFFFFFF0u, 0xFFFFFFFFu, middle));   // no overflow near the top
    EXPECT_EQ(middle, 0xFFFFFFF7u);
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{"[ERROR] Can't search any more Max:5, Center:4, Min:4 at binary_search",
                                                      "[ERROR] input Max:7, Min:7 at binary_search",
                                                      "[ERROR] input Max:3, Min:9 at binary_search"}));
}

}  // namespace
