#pragma once
// The station's main window without a window: which test view the main sheet
// shows beside "Configure", the view-switch request that the APPLY page posts
// after a successful apply, the close guard and the title.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zvbttool::benchrun {

// The test views; none while no apply has succeeded.
enum class test_view { none, two_site, single_site, handler };

// switch_test_page's kinds.
inline constexpr int view_kind_two_site = 1;
inline constexpr int view_kind_single_site = 2;
inline constexpr int view_kind_handler = 4;

// The view-switch request: message 0x1010, wParam 0x2010, lParam the view.
inline constexpr unsigned msg_view_switch = 0x1010;
inline constexpr std::uintptr_t view_switch_wparam = 0x2010;
inline constexpr std::intptr_t view_switch_two_site = 0x111;
inline constexpr std::intptr_t view_switch_single_site = 0x333;
inline constexpr std::intptr_t view_switch_handler = 0x233;

// The kind a request asks for; nothing for another message, wParam or lParam
// (the window then changes nothing).
std::optional<int> view_switch_kind(unsigned message, std::uintptr_t wparam, std::intptr_t lparam);

// The view a kind shows (1, 2, 4; any other: none).
test_view view_of_kind(int kind);

// The running flags the close guard reads: the single-site view's one flag,
// the two-site and handler views' flag per site.
struct view_running {
    bool single = false;
    bool two_site[2] = {false, false};
    bool handler[2] = {false, false};
    // An APPLY's worker is under way (apply_running): closing waits for it too.
    bool apply = false;
};

class main_window_model {
public:
    [[nodiscard]] test_view shown() const { return shown_; }

    struct switch_steps {
        std::vector<test_view> removed;  // in the order single-site, two-site, handler
        test_view added = test_view::none;
    };
    // Removes the view shown and adds the one of the kind (any other kind: none).
    switch_steps switch_test_page(int kind);

    // Whether closing must wait: an APPLY runs, or the view shown runs a test
    // on any of its sites.
    [[nodiscard]] bool busy(const view_running& running) const;

    // A click on the Configure tab that the view shown refused (a site tests):
    // the box's text. Under the handler view the station then takes no next
    // DUT and Configure opens once the running tests end (configure_due).
    std::wstring refuse_configure();
    // Whether a refused click on Configure waits for the running tests to end.
    [[nodiscard]] bool configure_pending() const { return configure_pending_; }
    // Whether Configure opens now: a refused click waits and nothing is busy.
    [[nodiscard]] bool configure_due(const view_running& running) const;
    // Configure opened, or the operator went back to the test view: no click waits.
    void drop_configure() { configure_pending_ = false; }

    // A click on the close box (or Esc) that found the window busy: the
    // box's text, and whether the station closes once the running tests end,
    // as on a close signal (the handler view shown, one of its sites busy;
    // the view's tab takes it back).
    struct close_refusal {
        std::wstring text;
        bool close_when_idle = false;
    };
    [[nodiscard]] close_refusal refuse_close(const view_running& running) const;

private:
    test_view shown_ = test_view::none;
    bool configure_pending_ = false;
};

inline constexpr const wchar_t* text_wait_for_test_end = L"Please wait for the end of the test program";
inline constexpr const wchar_t* text_configure_after_test = L"The Configure tab opens once no site is testing";
// The second lines under the handler view, where the handler keeps the sites
// busy: what happens now, and how the operator takes it back.
inline constexpr const wchar_t* text_configure_when_test_ends =
    L"No next DUT is taken; Configure opens when the running test ends (click this view's tab to take it back)";
inline constexpr const wchar_t* text_close_when_test_ends =
    L"No next DUT is taken; the station closes when the running test ends (click this view's tab to take it back)";

// What a click on the Configure tab says when the view shown refuses to be
// left (a site tests): the close guard's text and, on a second line, why.
std::wstring leave_view_refused_text();

// "Benchrun(MP BOARD LEVEL TEST) Ver : <version>" for a version of four
// dot-separated numbers; "Benchrun2" (the window's own caption) otherwise.
std::string main_window_title(const std::string& version);
inline constexpr const char* main_window_caption = "Benchrun2";
inline constexpr const char* about_entry_text = "&About Benchrun...";

}  // namespace zvbttool::benchrun
