#include <gtest/gtest.h>

#include <vector>

#include "benchrun/views/main_window_model.h"

namespace test_main_window_model {

using namespace zvbttool::benchrun;

TEST(main_window, a_view_switch_request_swaps_the_view)
{
    struct request_case {
        test_view before;
        unsigned message;
        std::uintptr_t wparam;
        std::intptr_t lparam;
        std::vector<test_view> removed;
        test_view after;
    };
    const request_case cases[] = {
        {test_view::none, 0x1010, 0x2010, 0x111, {}, test_view::two_site},
        {test_view::two_site, 0x1010, 0x2010, 0x333, {test_view::two_site}, test_view::single_site},
        {test_view::single_site, 0x1010, 0x2010, 0x233, {test_view::single_site}, test_view::handler},
        {test_view::handler, 0x1010, 0x2010, 0x111, {test_view::handler}, test_view::two_site},
        {test_view::two_site, 0x1010, 0x2010, 0x111, {test_view::two_site}, test_view::two_site},
        {test_view::two_site, 0x1010, 0x2010, 0x999, {}, test_view::two_site},  // not a view: nothing
        {test_view::two_site, 0x1010, 0x2011, 0x333, {}, test_view::two_site},  // another wParam
        {test_view::two_site, 0x1011, 0x2010, 0x333, {}, test_view::two_site},  // another message
    };
    const auto kind_of = [](test_view view) {
        return view == test_view::two_site ? 1 : view == test_view::single_site ? 2 : view == test_view::handler ? 4 : 0;
    };
    for (const auto& c : cases) {
        main_window_model model;
        model.switch_test_page(kind_of(c.before));
        const auto kind = view_switch_kind(c.message, c.wparam, c.lparam);
        main_window_model::switch_steps steps;
        if (kind)
            steps = model.switch_test_page(*kind);
        EXPECT_EQ(steps.removed, c.removed) << std::hex << c.lparam;
        EXPECT_EQ(model.shown(), c.after) << std::hex << c.lparam;
    }
    main_window_model model;
    model.switch_test_page(1);
    EXPECT_EQ(model.switch_test_page(7).added, test_view::none) << "any other kind removes the view";
    EXPECT_EQ(model.shown(), test_view::none);
}

TEST(main_window, is_busy_only_while_the_view_shown_runs_a_site)
{
    struct busy_case {
        int kind;
        view_running running;
        bool busy;
    };
    view_running only_two_site_2;
    only_two_site_2.two_site[1] = true;
    view_running only_single;
    only_single.single = true;
    view_running handler_1;
    handler_1.handler[0] = true;
    const busy_case cases[] = {
        {0, only_two_site_2, false},      // only "Configure": closes at once
        {1, only_two_site_2, true},       // two-site, only site 2 runs
        {1, view_running{}, false},
        {2, only_two_site_2, false},      // a hidden view's flags do not count
        {2, only_single, true},
        {4, handler_1, true},
        {4, only_single, false},
    };
    for (const auto& c : cases) {
        main_window_model model;
        model.switch_test_page(c.kind);
        EXPECT_EQ(model.busy(c.running), c.busy) << c.kind;
    }
}

TEST(main_window, titles_a_four_part_version)
{
    EXPECT_EQ(main_window_title("2.1.0.7"), "Benchrun(MP BOARD LEVEL TEST) Ver : 2.1.0.7");
    for (const char* malformed : {"", "2.1.0", "2.1.0.7.1", "2.1.x.7", "2..0.7", ".1.0.7", "2.1.0.", "2.1.0.7 "})
        EXPECT_EQ(main_window_title(malformed), "Benchrun2") << malformed;
}

}  // namespace
