#include <gtest/gtest.h>

#include <string>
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

// A click on Configure or the close box that a busy view refused: the first
// line stays; under the handler view the second says what happens now, and
// Configure opens (or the station closes) once the running tests end. The
// other views keep their texts and wait for another click.
TEST(main_window, under_the_handler_view_a_refused_click_takes_effect_when_the_running_test_ends)
{
    view_running handler_2;
    handler_2.handler[1] = true;
    view_running two_site_1;
    two_site_1.two_site[0] = true;
    view_running apply_only;
    apply_only.apply = true;
    struct click_case {
        int kind;
        view_running running;
        const wchar_t* configure;   // the second line of a refused Configure
        const wchar_t* close;       // of a refused close; none: the first line alone
    };
    const click_case cases[] = {
        {view_kind_handler, handler_2, text_configure_when_test_ends, text_close_when_test_ends},
        {view_kind_two_site, two_site_1, text_configure_after_test, nullptr},
        {view_kind_handler, apply_only, text_configure_when_test_ends, nullptr},   // an APPLY, no site
    };
    for (const click_case& c : cases) {
        SCOPED_TRACE(c.kind);
        main_window_model model;
        model.switch_test_page(c.kind);
        EXPECT_EQ(model.refuse_configure(), std::wstring(text_wait_for_test_end) + L"\n" + c.configure);
        const bool handler = c.kind == view_kind_handler;
        EXPECT_EQ(model.configure_pending(), handler);
        EXPECT_FALSE(model.configure_due(c.running)) << "a site or an APPLY still runs";
        EXPECT_EQ(model.configure_due(view_running{}), handler);

        const main_window_model::close_refusal close = model.refuse_close(c.running);
        EXPECT_EQ(close.text, c.close == nullptr ? std::wstring(text_wait_for_test_end)
                                                 : std::wstring(text_wait_for_test_end) + L"\n" + c.close);
        EXPECT_EQ(close.close_when_idle, c.close != nullptr);
    }

    // The operator back on the view, or a view swapped: no click waits.
    main_window_model model;
    model.switch_test_page(view_kind_handler);
    (void)model.refuse_configure();
    model.drop_configure();
    EXPECT_FALSE(model.configure_due(view_running{}));
    (void)model.refuse_configure();
    model.switch_test_page(view_kind_handler);
    EXPECT_FALSE(model.configure_pending());
}

TEST(main_window, titles_a_four_part_version)
{
    EXPECT_EQ(main_window_title("2.1.0.7"), "Benchrun(MP BOARD LEVEL TEST) Ver : 2.1.0.7");
    for (const char* malformed : {"", "2.1.0", "2.1.0.7.1", "2.1.x.7", "2..0.7", ".1.0.7", "2.1.0.", "2.1.0.7 "})
        EXPECT_EQ(main_window_title(malformed), "Benchrun2") << malformed;
}

}  // namespace
