/*
 * Decides which test view is up and when Configure or closing has to wait. A view-switch message
 * is first turned into a kind, and switch_test_page turns that kind into the view to remove and
 * the view to add. The model keeps only the view shown and one pending flag; the running flags
 * come in with each question. A refused Configure click under the handler view sets the pending
 * flag, and a switch of view clears it.
 */
#include "benchrun/views/main_window_model.h"

#include <cctype>

namespace zvbttool::benchrun {

namespace {

// "%d.%d.%d.%d": four non-empty runs of digits.
bool is_four_part_version(const std::string& text)
{
    int parts = 1;
    bool digit_seen = false;
    for (const char c : text) {
        if (c == '.') {
            // A dot needs a digit before it, so "1..2.3" ends here. "1.2.3." reaches four parts
            // but leaves digit_seen false and fails at the last return.
            if (!digit_seen)
                return false;
            ++parts;
            digit_seen = false;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            digit_seen = true;
        } else {
            return false;
        }
    }
    return parts == 4 && digit_seen;
}

}  // namespace

std::optional<int> view_switch_kind(unsigned message, std::uintptr_t wparam, std::intptr_t lparam)
{
    if (message != msg_view_switch || wparam != view_switch_wparam)
        return std::nullopt;
    switch (lparam) {
    case view_switch_two_site:
        return view_kind_two_site;
    case view_switch_single_site:
        return view_kind_single_site;
    case view_switch_handler:
        return view_kind_handler;
    default:
        return std::nullopt;
    }
}

test_view view_of_kind(int kind)
{
    switch (kind) {
    case view_kind_two_site:
        return test_view::two_site;
    case view_kind_single_site:
        return test_view::single_site;
    case view_kind_handler:
        return test_view::handler;
    default:
        return test_view::none;
    }
}

main_window_model::switch_steps main_window_model::switch_test_page(int kind)
{
    switch_steps steps;
    // Asking for the view already shown lists it as both removed and added; with no view shown,
    // nothing is removed.
    for (const auto view : {test_view::single_site, test_view::two_site, test_view::handler}) {
        if (shown_ == view)
            steps.removed.push_back(view);
    }
    shown_ = view_of_kind(kind);
    configure_pending_ = false;
    steps.added = shown_;
    return steps;
}

std::wstring leave_view_refused_text()
{
    return std::wstring(text_wait_for_test_end) + L"\n" + text_configure_after_test;
}

bool main_window_model::busy(const view_running& running) const
{
    // Tested before the view, so a running APPLY counts even while no view is shown, and a pending
    // Configure waits for it too.
    if (running.apply)
        return true;
    switch (shown_) {
    case test_view::single_site:
        return running.single;
    case test_view::two_site:
        return running.two_site[0] || running.two_site[1];
    case test_view::handler:
        return running.handler[0] || running.handler[1];
    case test_view::none:
        break;
    }
    return false;
}

std::wstring main_window_model::refuse_configure()
{
    // Under the other views the click is forgotten: no flag is set, so configure_due does not turn
    // true later.
    if (shown_ != test_view::handler)
        return leave_view_refused_text();
    configure_pending_ = true;
    return std::wstring(text_wait_for_test_end) + L"\n" + text_configure_when_test_ends;
}

bool main_window_model::configure_due(const view_running& running) const
{
    return configure_pending_ && !busy(running);
}

main_window_model::close_refusal main_window_model::refuse_close(const view_running& running) const
{
    // An APPLY running while both handler sites are idle also ends here, with no promise to close
    // later.
    if (shown_ != test_view::handler || !(running.handler[0] || running.handler[1]))
        return {text_wait_for_test_end, false};
    return {std::wstring(text_wait_for_test_end) + L"\n" + text_close_when_test_ends, true};
}

std::string main_window_title(const std::string& version)
{
    if (!is_four_part_version(version))
        return main_window_caption;
    return "Benchrun(MP BOARD LEVEL TEST) Ver : " + version;
}

}  // namespace zvbttool::benchrun
