/*
 * Tests the main window as an operator meets it: which tabs it has, when a tab may be left or the
 * window closed, how it fits a small screen, when its end saves the settings, and the key code
 * that opens the debug dialog. View requests and changes of APPLIED reach the window through the
 * event loop, so the tests pump events between a cause and its check. Refusals are read from the
 * recorded prompts, whose number shows that a refusal speaks once. A test sets up its keys and
 * then builds its own window, as some settings are read during construction.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>

#include <string>
#include <vector>

#include "benchrun/apply/bt_address_form.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/env_settings.h"
#include "benchrun/core/serial_counters.h"
#include "benchrun/core/station_hold.h"
#include "benchrun/core/store_fixture.h"
#include "benchrun/ui/benchrun_dlg.h"
#include "benchrun/ui/config_pages.h"
#include "benchrun/ui/config_sheet.h"
#include "benchrun/ui/property_page.h"
#include "benchrun/ui/run_views.h"
#include "support/find_control.h"
#include "support/qt_application.h"
#include "support/recording_prompt.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/module.h"
#include "zvbttool/ui/ui_static.h"

namespace test_benchrun_dlg {

using namespace zvbttool;
using namespace zvbttool::benchrun;

// Two sources for the title test: one gives four numbers, the other has a letter where a number
// belongs.
std::string version_2107() { return "2.1.0.7"; }
std::string version_malformed() { return "2.1.x"; }

// Holds no window, so a test can prepare the data center first, or build several windows one after
// another.
class main_window : public zv_test::station_store_test {
protected:
    main_window() { init_datacenter_defaults(); }
    // The source is set for the whole process, so it is taken out again before the next test.
    ~main_window() override { platform::set_module_version_source(nullptr); }

    // The tab captions from left to right; comparing the whole list also catches a tab too many.
    static std::vector<std::string> tabs(const benchrunDlg& window)
    {
        std::vector<std::string> out;
        for (int i = 0; i < window.main_sheet()->count(); ++i)
            out.push_back(window.main_sheet()->tabText(i).toStdString());
        return out;
    }
    // Sends a request the way it reaches a running window, as a posted message, and then lets the
    // event loop deliver it.
    static void post_view_request(benchrunDlg& window, std::uintptr_t wparam, std::intptr_t lparam)
    {
        window.notify_target()->post(msg_view_switch, wparam, lparam);
        QApplication::processEvents();
    }

    zv_test::recording_prompt prompt;
};

TEST_F(main_window, titles_the_version_or_keeps_its_caption)
{
    platform::set_module_version_source(version_2107);
    // The window is a temporary that takes its title while being built, so the source has to be
    // set before this line.
    EXPECT_EQ(benchrunDlg().windowTitle(), QStringLiteral("Benchrun(MP BOARD LEVEL TEST) Ver : 2.1.0.7"));
    platform::set_module_version_source(version_malformed);
    // A version that cannot be read leaves the caption alone, with no partial number in it.
    EXPECT_EQ(benchrunDlg().windowTitle(), QStringLiteral("Benchrun2"));
}

// The state before a script is loaded; the other pages come in with show_pages.
TEST_F(main_window, opens_on_configure_with_the_system_page_only)
{
    benchrunDlg window;
    EXPECT_EQ(tabs(window), std::vector<std::string>{"Configure"});
    const auto& pages = window.configure_page().sheet().pages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0]->caption(), "SYSTEM");
    EXPECT_EQ(window.configure_page().sheet().active_page(), pages[0]);
}

TEST_F(main_window, takes_a_posted_view_request_after_configure_without_changing_the_active_tab)
{
    benchrunDlg window;
    window.show();
    post_view_request(window, view_switch_wparam, view_switch_two_site);
    EXPECT_EQ(tabs(window), (std::vector<std::string>{"Configure", "TEST"}));
    EXPECT_EQ(window.main_sheet()->widget(1), &window.two_site_view());
    // The new tab is added behind Configure, and the operator stays where they were.
    EXPECT_EQ(window.main_sheet()->currentIndex(), 0);

    // First a known request with an unknown view, then a known view with a different request
    // number: both parts have to match.
    post_view_request(window, view_switch_wparam, 0x999);
    post_view_request(window, 0x2011, view_switch_single_site);
    EXPECT_EQ(window.main_sheet()->widget(1), &window.two_site_view()) << "other requests change nothing";

    post_view_request(window, view_switch_wparam, view_switch_handler);
    // The handler's tab takes the place of the two-site one, so there are never more than two
    // here.
    EXPECT_EQ(tabs(window), (std::vector<std::string>{"Configure", "TEST_HANDLER"}));
    // The two-site view still exists in the window but is no longer a tab.
    EXPECT_EQ(window.main_sheet()->indexOf(&window.two_site_view()), -1);
    EXPECT_TRUE(window.close()) << "the view runs nothing";
    EXPECT_TRUE(prompt.calls.empty());
}

TEST_F(main_window, configure_is_left_only_after_an_apply)
{
    benchrunDlg window;
    window.show();
    // Called directly, so the tab is there at once, without a message.
    window.switch_test_page(view_kind_single_site);
    window.main_sheet()->setCurrentIndex(1);
    // The refusal takes effect inside setCurrentIndex: the index is back at 0 when the call
    // returns.
    EXPECT_EQ(window.main_sheet()->currentIndex(), 0);
    // Going back to Configure is a tab change as well, but it must not raise a second prompt.
    ASSERT_EQ(prompt.calls.size(), 1u);
    EXPECT_EQ(prompt.calls[0].text, L"PLEASE PRESS APPLY");
    EXPECT_EQ(prompt.calls[0].caption, L"ERROR");
    EXPECT_EQ(prompt.calls[0].icon, prompt_icon_error);

    dc_set_bool(APPLIED, true);  // message 3024 reaches the tab as a queued call
    ASSERT_TRUE(zv_test::process_events_until([&] { return window.configure_page().applied(); }));
    window.main_sheet()->setCurrentIndex(1);
    EXPECT_EQ(window.main_sheet()->currentIndex(), 1);
    EXPECT_EQ(prompt.calls.size(), 1u);
}

// Closing depends on the running flags of the view that is shown, and Esc takes the same path as
// close().
TEST_F(main_window, refuses_to_close_while_the_view_shown_runs_a_site)
{
    benchrunDlg window;
    window.show();
    EXPECT_TRUE(window.close()) << "only Configure: closes at once";

    benchrunDlg busy;
    busy.show();
    busy.switch_test_page(view_kind_two_site);
    // The flags are indexed from 0, so this is the second site.
    busy.two_site_view().running[1] = true;
    EXPECT_FALSE(busy.close());
    zv_test::press_key(&busy, Qt::Key_Escape);
    EXPECT_TRUE(busy.isVisible()) << "Esc is guarded too";
    // One prompt for close() and one for Esc; the first window closed without any.
    ASSERT_EQ(prompt.calls.size(), 2u);
    EXPECT_EQ(prompt.calls[0].text, L"Please wait for the end of the test program");
    EXPECT_EQ(prompt.calls[0].icon, prompt_icon_question);
    EXPECT_EQ(prompt.calls[0].caption, QCoreApplication::applicationName().toStdWString());

    // The flags are swapped: the hidden single-site view now runs and the shown two-site view is
    // idle.
    busy.single_site_view().running[0] = true;
    busy.two_site_view().running[1] = false;
    EXPECT_TRUE(busy.close()) << "a view not shown does not hold the window";
}

// A click on Configure while the view shown tests is refused as closing is,
// and says why; once the site is done the click goes through.
TEST_F(main_window, a_configure_click_while_a_site_tests_is_refused_saying_why)
{
    // The test tab can only be reached after an apply, so APPLIED is set and awaited before the
    // click that matters.
    benchrunDlg window;
    window.show();
    dc_set_bool(APPLIED, true);
    ASSERT_TRUE(zv_test::process_events_until([&] { return window.configure_page().applied(); }));
    window.switch_test_page(view_kind_two_site);
    window.main_sheet()->setCurrentIndex(1);
    ASSERT_EQ(window.main_sheet()->currentIndex(), 1);
    window.two_site_view().running[1] = true;
    window.main_sheet()->setCurrentIndex(0);
    // The index stays on the test tab.
    EXPECT_EQ(window.main_sheet()->currentIndex(), 1);
    ASSERT_EQ(prompt.calls.size(), 1u);
    EXPECT_EQ(prompt.calls[0].text,
              L"Please wait for the end of the test program\nThe Configure tab opens once no site is testing");
    EXPECT_EQ(prompt.calls[0].icon, prompt_icon_question);
    EXPECT_EQ(prompt.calls[0].caption, QCoreApplication::applicationName().toStdWString());

    window.two_site_view().running[1] = false;
    window.main_sheet()->setCurrentIndex(0);
    EXPECT_EQ(window.main_sheet()->currentIndex(), 0);
    // Still the one prompt from before: a click that goes through says nothing.
    EXPECT_EQ(prompt.calls.size(), 1u);
}

// The second show_pages must add nothing: SYSTEM and the seven new pages make eight, both in the
// sheet and in its list of captions.
TEST_F(main_window, a_script_load_brings_in_the_seven_pages_once)
{
    benchrunDlg window;
    window.show();   // the SYSTEM page shows its counters, so it may be left
    auto& sheet = window.configure_page().sheet();
    sheet.show_pages(show_pending_pages);
    sheet.show_pages(show_pending_pages);
    std::vector<std::string> captions;
    for (const auto* page : sheet.pages())
        captions.push_back(page->caption());
    EXPECT_EQ(captions, (std::vector<std::string>{"SYSTEM", "DEVICE", "Instrument", "BT ADDRESS", "RF METER", "HANDLER",
                                                  "MANUFACTURE INFO", "APPLY"}));
    EXPECT_EQ(sheet.findChild<QListWidget*>()->count(), 8);
    // Index 7 is APPLY, the last of the eight.
    EXPECT_TRUE(sheet.set_active_page(sheet.pages()[7]));
}

// Each show of the Configure tab puts the address range into the BT
// ADDRESS page as a start shows it: Start and Current the next address,
// Count what is left, in the controls and in the stored values an APPLY
// takes. The page's Start otherwise keeps what its last full load showed.
TEST_F(main_window, configure_shown_again_shows_the_address_range_as_it_continues)
{
    // The range has ten addresses, from 00:11:22:33:00:00 on. It is both stored as settings and
    // applied to the counters before the window is built, so the two agree at the start.
    constexpr std::uint64_t start = 0x001122330000ull;
    dc_set_size(SIZE_BTADDR_TYPE, 0);
    dc_set_size64(SI64_BTADDR_START_ADDR, start);
    dc_set_size(SIZE_BTADDR_COUNT, 10);
    // An empty string means that the range was accepted.
    ASSERT_EQ(apply_bd_address_range(start, 10), "");
    benchrunDlg window;
    window.show();
    auto& sheet = window.configure_page().sheet();
    sheet.show_pages(show_pending_pages);
    auto* address = sheet.page(config_page::bt_address);
    ASSERT_TRUE(sheet.set_active_page(address));
    const auto text = [&](int id) { return zv_test::control_by_id<QLineEdit>(address, id)->text().toStdString(); };
    EXPECT_EQ(text(bt_start), "00:11:22:33:00:00");

    // Needed to leave Configure: the refresh under test happens on coming back to it.
    dc_set_bool(APPLIED, true);
    ASSERT_TRUE(zv_test::process_events_until([&] { return window.configure_page().applied(); }));
    window.switch_test_page(view_kind_two_site);
    window.main_sheet()->setCurrentIndex(1);
    ASSERT_EQ(window.main_sheet()->currentIndex(), 1);
    // Uses up three addresses as a run would, each taken and then committed. The next one is
    // therefore 00:11:22:33:00:03, and 10 - 3 = 7 are left.
    for (int i = 0; i < 3; ++i) {
        std::uint64_t taken = 0;
        make_serial_number(serial_kind_bd_address, serial_op_take, taken);
        make_serial_number(serial_kind_bd_address, serial_op_commit, taken);
    }

    window.main_sheet()->setCurrentIndex(0);
    QApplication::processEvents();
    EXPECT_EQ(text(bt_start), "00:11:22:33:00:03");
    EXPECT_EQ(text(bt_count), "7");
    EXPECT_EQ(text(bt_current), "00:11:22:33:00:03");
    // The edits alone would not do, since an APPLY works from the stored values: a stale start
    // there would hand out used addresses again.
    EXPECT_EQ(get_btaddr_setting(0), start + 3) << "the stored start";
    std::uint32_t count = 0;
    ASSERT_TRUE(dc_get_size(SIZE_BTADDR_COUNT, count));
    EXPECT_EQ(count, 7u);
}

// Room for a window manager's title bar and frame below a 768-pixel screen.
constexpr int screen_width = 1366;
constexpr int screen_height = 768;
constexpr int frame_allowance = 40;

// The height limit is 768 - 40 = 728 pixels. Beyond fitting, the size must not change at all when
// a view is switched in.
TEST_F(main_window, fits_a_1366_by_768_screen_with_any_view_and_keeps_its_size)
{
    benchrunDlg window;
    window.show();
    QApplication::processEvents();
    // Taken before there is a test tab, as the size that the later checks compare with.
    const QSize start = window.size();
    EXPECT_LE(start.width(), screen_width);
    EXPECT_LE(start.height(), screen_height - frame_allowance);
    // The two-site view comes first and last: this covers the way back to it and leaves it in
    // place for the RD mode below.
    for (const int kind : {view_kind_two_site, view_kind_single_site, view_kind_handler, view_kind_two_site}) {
        SCOPED_TRACE(kind);
        window.switch_test_page(kind);
        window.main_sheet()->setCurrentIndex(1);
        QApplication::processEvents();
        EXPECT_EQ(window.size(), start) << "the window had room for the view from the start";
    }
    // The two-site view's RD mode, its lists in place of the bars.
    auto& two_site = window.two_site_view();
    QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    QApplication::sendEvent(&two_site, &ctrl);
    // Ctrl is down for each letter, and the view gets the events directly, whatever has the focus.
    for (const int code : {Qt::Key_K, Qt::Key_V, Qt::Key_Q, Qt::Key_J}) {
        QKeyEvent letter(QEvent::KeyPress, code, Qt::ControlModifier);
        QApplication::sendEvent(&two_site, &letter);
    }
    // The mode is entered through the event loop, not inside the last key event.
    ASSERT_TRUE(zv_test::process_events_until([&] { return two_site.rd_mode(); }));
    QApplication::processEvents();
    EXPECT_EQ(window.size(), start);
}

// After a close signal each idle site's status line says that the station
// closes; at the window's default size it shows whole in every view.
TEST_F(main_window, the_closing_text_shows_whole_at_the_default_size)
{
    benchrunDlg window;
    window.show();
    dc_set_bool(APPLIED, true);
    ASSERT_TRUE(zv_test::process_events_until([&] { return window.configure_page().applied(); }));
    // The cause is set before the views are asked for their text.
    the_station_hold().begin_closing(close_cause::signal);
    // The control ids of the status lines: one for each site, so two in the two-site view and one
    // in the single-site view.
    const struct {
        int kind;
        std::vector<int> status_lines;
    } views[] = {{view_kind_two_site, {1219, 1218}}, {view_kind_single_site, {1127}}};
    for (const auto& view : views) {
        SCOPED_TRACE(view.kind);
        window.switch_test_page(view.kind);
        window.main_sheet()->setCurrentIndex(1);
        auto* page = qobject_cast<test_view_page*>(window.main_sheet()->currentWidget());
        ASSERT_NE(page, nullptr);
        // Called directly for the view just switched in, which then writes its status lines.
        page->on_closing();
        QApplication::processEvents();
        for (const int id : view.status_lines) {
            const auto* status = zv_test::control_by_id<ui_static>(page, id);
            ASSERT_NE(status, nullptr);
            // The text is compared first, so the width below is measured for what the line really
            // shows.
            ASSERT_EQ(status->text(), to_wide(text_station_closing));
            // Built from the control's own face, height and weight; another font would give a
            // width that says nothing about this line.
            const QFontMetrics metrics(ui_static_font(status->face_name(), status->font_height(), status->font_weight()));
            EXPECT_GE(status->width(), metrics.horizontalAdvance(QString::fromLatin1(text_station_closing))) << id;
        }
    }
}

// The saving is done as the window is destroyed, so each window lives in a block of its own. The
// seal is the value to look at: empty after the first window, filled after the second.
TEST_F(main_window, its_end_saves_the_settings_only_while_applied)
{
    const std::string seal(registry_crc_sum);
    { benchrunDlg window; }
    EXPECT_EQ(reg_read_string(seal), "");
    dc_set_bool(APPLIED, true);
    { benchrunDlg window; }
    EXPECT_NE(reg_read_string(seal), "");
}

// Sends the code key by key and checks that three of its four letters do nothing.
TEST_F(main_window, the_engineering_code_on_the_system_page_opens_the_debug_dialog)
{
    benchrunDlg window;
    window.show();
    auto* system = dynamic_cast<SystemPage*>(window.configure_page().sheet().page(config_page::system));
    ASSERT_NE(system, nullptr);
    std::vector<std::string> opened;
    // Notes the title and returns, so no dialog waits for an operator.
    system->run_dialog = [&](QDialog& dialog) { opened.push_back(dialog.windowTitle().toStdString()); };

    QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    QApplication::sendEvent(system, &ctrl);
    for (const int key : {Qt::Key_K, Qt::Key_V, Qt::Key_Q}) {
        QKeyEvent letter(QEvent::KeyPress, key, Qt::ControlModifier);
        QApplication::sendEvent(system, &letter);
    }
    // Gives an opening that was merely queued the chance to show up before the check that there
    // was none.
    QApplication::processEvents();
    EXPECT_TRUE(opened.empty());
    QKeyEvent last(QEvent::KeyPress, Qt::Key_J, Qt::ControlModifier);
    QApplication::sendEvent(system, &last);
    // The dialog opens from the event loop after the last letter, so it has to be awaited.
    ASSERT_TRUE(zv_test::process_events_until([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<std::string>{"Debug Configration"});
}

// The code typed as an operator types it, the keys going to the control that
// has the focus, which hands the keys it does not use on to its parents (the
// page's filter sees each of them at every control on the way).
TEST_F(main_window, the_engineering_code_opens_the_debug_dialog_once_whichever_control_has_the_focus)
{
    // Tries three ways of typing on four controls. The exact counts matter: one key event passes
    // several widgets on its way up, and it must still count once.
    benchrunDlg window;
    window.show();
    auto* system = dynamic_cast<SystemPage*>(window.configure_page().sheet().page(config_page::system));
    ASSERT_NE(system, nullptr);
    int opened = 0;
    system->run_dialog = [&](QDialog&) { ++opened; };
    // Sends one key event with the given modifiers; a sent event does not take them from the
    // keyboard, so they have to be stated.
    const auto key = [](QWidget* target, QEvent::Type type, int code, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(type, code, modifiers);
        QApplication::sendEvent(target, &event);
    };
    // Types the four letters, each pressed and released before the next.
    const auto letters = [&](QWidget* target, Qt::KeyboardModifiers modifiers) {
        for (const int code : {Qt::Key_K, Qt::Key_V, Qt::Key_Q, Qt::Key_J}) {
            key(target, QEvent::KeyPress, code, modifiers);
            key(target, QEvent::KeyRelease, code, modifiers);
        }
    };
    struct focus_case {
        const char* control;
        int id;
    };
    // Controls of different kinds and depth, so the way from the control up to the page differs.
    const focus_case cases[] = {
        {"LOAD FILE button", 1067},
        {"read-only path edit", 1203},
        {"S/N edit inside its group box", 1246},
        {"message list", 1211},
    };
    for (const focus_case& c : cases) {
        SCOPED_TRACE(c.control);
        auto* control = zv_test::control_by_id(system, c.id);
        ASSERT_NE(control, nullptr);
        control->setEnabled(true);   // as after a script load
        control->setFocus();
        // Starts again for each control, so the counts 1 and 2 below hold in each round.
        opened = 0;

        key(control, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
        letters(control, Qt::ControlModifier);
        key(control, QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
        EXPECT_TRUE(zv_test::process_events_until([&] { return opened > 0; })) << "Ctrl held, then the letters";
        // Waiting for more than 0 would also pass with two openings; this check would not.
        EXPECT_EQ(opened, 1);

        // Here the letters come without Ctrl, and a press of Ctrl afterwards completes the code.
        letters(control, Qt::NoModifier);
        key(control, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
        key(control, QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
        EXPECT_TRUE(zv_test::process_events_until([&] { return opened > 1; })) << "the letters, then Ctrl";
        EXPECT_EQ(opened, 2);

        key(control, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
        // K, K, V, Q, J with Ctrl held: the extra K breaks the sequence, so the count stays at 2.
        for (const int code : {Qt::Key_K, Qt::Key_K, Qt::Key_V, Qt::Key_Q, Qt::Key_J})
            key(control, QEvent::KeyPress, code, Qt::ControlModifier);
        key(control, QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
        // There is nothing to wait for, so pending events are run once to bring out an opening
        // that should not happen.
        QApplication::processEvents();
        EXPECT_EQ(opened, 2) << "a letter pressed twice is two letters";
    }
}

}  // namespace
