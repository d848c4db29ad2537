#pragma once
// The base of the test views: a page of the main sheet that knows whether a
// site runs, takes its sites' notifications through one queue (site threads
// append, the window thread drains and renders), watches the hidden
// engineering code and hears APPLIED changes (message 3024).

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "benchrun/apply/key_code_watcher.h"
#include "benchrun/apply/page_form.h"
#include "benchrun/ui/key_event_once.h"
#include "benchrun/views/main_window_model.h"
#include "benchrun/views/nfc_tag_reader.h"
#include "benchrun/views/notification_queue.h"
#include "benchrun/views/site_run.h"
#include "zvbttool/ui/qt_notify.h"
#include "zvbttool/ui/ui_static.h"

class QKeyEvent;
class QLineEdit;
class QProgressBar;

namespace zvbttool::benchrun {

// What a view runs against; the store's devices, the testers and the PC/SC
// reader unless a test puts its own before the first RUN or show.
struct test_view_seams {
    site_probes probes = store_site_probes();
    site_run_factory runs = tester_run_factory();
    tag_read_function tag_read = read_tag_once;
    std::function<site_instruments(int site)> devices = store_site_instruments;
    // The operator-ID dialog given the current ID; the ID it leaves.
    std::function<std::string(const std::string& current)> operator_id;
    // Told after each drain has been rendered, with what it took (benchmarks).
    std::function<void(const std::vector<site_notification>& drained)> drained;
};

// One row of a view's label table (COLORREF 0x00BBGGRR colours, LOGFONT heights).
struct view_label_row {
    int id;
    std::uint32_t back;
    int weight;
    int height;
    const wchar_t* text;
    std::uint32_t colour;
    int align;
};

QColor colour_of(std::uint32_t colorref);

class test_view_page : public QWidget {
    Q_OBJECT

public:
    test_view_page(test_view view, int dialog, const char* caption, QWidget* parent = nullptr);
    ~test_view_page() override;

    [[nodiscard]] test_view view() const { return view_; }
    [[nodiscard]] int dialog() const { return dialog_; }
    const std::string& caption() const { return caption_; }

    // Whether a site runs a test (set by the view on the window thread); the
    // single-site view uses site 0 only.
    bool running[2] = {false, false};

    // Leaving the view; false keeps the sheet on it.
    virtual bool OnKillActive() { return true; }
    // The station began closing (the idle sites show that no new run
    // starts), or the close the window began was taken back (they wait again).
    virtual void on_closing() {}

    // The least size the view needs in any of its modes.
    virtual QSize least_size() { return minimumSizeHint().expandedTo(minimumSize()); }

    test_view_seams seams;

    // The site thread's callback: queues the notification for the window thread.
    void OnUiInfo(int site, const ui_info& info) { queue_.append(site, info); }
    // Whether notifications wait for a drain.
    bool drain_pending() const { return queue_.drain_pending(); }
    // Drains the queue now (the queued drain does the same).
    virtual void process_ui_queue() {}
    // Messages posted to the view: 2024 (48, site - 1) runs a site, 2025
    // (16, 89) opens the operator-ID dialog, 3024 notes an APPLIED change.
    void on_message(std::uint32_t id, std::uintptr_t wparam, std::intptr_t lparam);
    // Posts a message to the view itself.
    void post_message(std::uint32_t id, std::uintptr_t wparam, std::intptr_t lparam);

protected:
    // What the views do differently.
    virtual int site_count_shown() const = 0;           // sites 2024 may name
    virtual void run_site(int site) = 0;
    virtual bool operator_id_allowed_now() const = 0;   // F8
    virtual void switch_mode(bool rd) = 0;              // the code (true), F4 (false)
    // Enter or Space pressed; true when the view took the key.
    virtual bool on_enter_or_space(bool enter) = 0;
    // A message posted to the view that the base does not handle.
    virtual void on_view_message(std::uint32_t) {}
    // The view's window as the handler and the store post to it.
    platform::notify_target* view_target() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

    static void set_label_text(ui_static* label, const std::string& text);
    static void set_label_colour(ui_static* label, std::uint32_t colorref);
    // Sets a bar's position, its repaint left to the view's next paint: a bar
    // repaints itself at once when it moves, which would paint and flush the
    // window once per bar and drain instead of once per drain.
    static void set_bar_value(QProgressBar* bar, int value);
    static void apply_nfc_timer(QTimer& timer, nfc_outcome::timer_action action);
    // The edit line taken for the bar-code input (emptied when not empty).
    static std::string take_edit_line(QLineEdit* edit);

    // Whether the station starts no new run now (it closes, or a log alarm
    // stands); the alarm is shown again, nothing while closing.
    bool run_refused();
    // Whether a close signal came: RUN stays disabled and the idle sites say why.
    static bool station_closing();

    ui_static* make_label(const view_label_row& row);
    // The label is never narrower than the text in its font: a text it shows
    // later than its first (the closing text of a status line) shows whole.
    static void keep_room_for(ui_static* label, const std::string& text);
    // Subscribes to APPLIED (call once the view is built).
    void subscribe_applied();
    bool take_applied_change();
    // Feeds a key event to the engineering-code watcher; true when the code completed.
    bool watch_code(QKeyEvent* event, bool pressed);
    // A run's callbacks bound to this view and the site.
    boost::function<void(const ui_info&)> site_callback(int site);
    zvbtdev::progress_callback site_progress(int site);

    notification_queue queue_;
    ui_static* operator_label_ = nullptr;
    // Drains follow each other at least this far apart, so a burst is
    // rendered a few times a second rather than once per notification.
    static constexpr int drain_spacing_ms = 20;

private:
    void open_operator_id();
    void drain_when_due();
    void drain_now();
    // Starts drain_timer_ for the next drain's due time.
    void arm_drain_timer();

    std::chrono::steady_clock::time_point last_drain_;
    // The next drain while notifications keep coming: one timer, restarted
    // after each drain that found some, so a steady stream schedules no
    // drain of its own.
    QTimer drain_timer_;

    test_view view_;
    int dialog_;
    std::string caption_;
    bool applied_changed_ = true;
    KeyCodeWatcher code_watcher_;
    key_event_once key_once_;
    std::shared_ptr<ui::qt_notify_target> notify_;
};

}  // namespace zvbttool::benchrun
