/*
 * Carries notifications from site threads to the window thread and turns keys and posted messages
 * into calls on the derived view. An append to the queue posts a call that either drains at once
 * or leaves the drain to a timer, so bursts are rendered together; the drain itself is the derived
 * view's process_ui_queue. Keys come in through the event filter, and posted messages through
 * on_message. The remaining helpers let a view render cheaply by touching a label or bar only when
 * its content differs.
 */
#include "benchrun/ui/view_page.h"

#include <algorithm>

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/station_hold.h"
#include "benchrun/ui/testers_id_dlg.h"
#include "benchrun/views/view_keys.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/ui/prompt.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/ui/control_ids.h"
#include "zvbttool/ui/post_call.h"

namespace zvbttool::benchrun {

QColor colour_of(std::uint32_t colorref)
{
    // Red sits in the lowest byte, the reverse of the usual RRGGBB: 0x000080FF gives red 255,
    // green 128, blue 0.
    return QColor(static_cast<int>(colorref & 0xFF), static_cast<int>((colorref >> 8) & 0xFF),
                  static_cast<int>((colorref >> 16) & 0xFF));
}

test_view_page::test_view_page(test_view view, int dialog, const char* caption, QWidget* parent)
    : QWidget(parent), view_(view), dialog_(dialog), caption_(caption)
{
    setWindowTitle(QString::fromLatin1(caption));
    drain_timer_.setSingleShot(true);
    // Qt's default coarse timer may be off by about five percent; the precise type aims at the
    // millisecond.
    drain_timer_.setTimerType(Qt::PreciseTimer);
    connect(&drain_timer_, &QTimer::timeout, this, [this] { drain_now(); });
    // An append may come from a site thread, so the schedule only posts; the timer and last_drain_
    // are then touched on the window thread alone.
    queue_.set_schedule([this] { ui::post_call(this, [this] { drain_when_due(); }); });
    notify_ = std::make_shared<ui::qt_notify_target>(
        this, [this](std::uint32_t id, std::uintptr_t wparam, std::intptr_t lparam) { on_message(id, wparam, lparam); });
}

// The queue outlives this body as a member, so its schedule is emptied first: a later append no
// longer posts a drain to a page being destroyed.
test_view_page::~test_view_page() { queue_.set_schedule({}); }

void test_view_page::drain_when_due()
{
    // The timer runs the drain that is due anyway.
    if (drain_timer_.isActive())
        return;
    // With the last drain at 100 ms, a call at 125 drains at once, while one at 107 arms the timer
    // for the rest of the 20 ms.
    if (std::chrono::steady_clock::now() >= last_drain_ + std::chrono::milliseconds(drain_spacing_ms)) {
        drain_now();
        return;
    }
    arm_drain_timer();
}

void test_view_page::arm_drain_timer()
{
    const auto due = last_drain_ + std::chrono::milliseconds(drain_spacing_ms);
    // The cast drops the fraction, so one is added to keep the timer from firing early: 12.4 ms
    // left becomes 13. When the due time has passed the result can be negative, and the clamp
    // below makes it 0.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now()).count() + 1;
    drain_timer_.start(static_cast<int>(std::max<std::int64_t>(wait, 0)));
}

void test_view_page::drain_now()
{
    // Stamped before rendering, so the spacing runs from start to start: after a 15 ms render the
    // next drain waits about 5 ms, not 20.
    last_drain_ = std::chrono::steady_clock::now();
    process_ui_queue();
    // A drain that found notifications is followed by the next one when it
    // is due, without the appends scheduling it.
    if (queue_.follow_with_drain())
        arm_drain_timer();
    // A row a run could not write, or a range with no address left, raises
    // the station's alarm once; it is shown after the drain, so no drain runs
    // inside another.
    if (std::string alarm = the_station_hold().take_alarm_to_show(); !alarm.empty()) {
        // The text is captured by value because the local is gone when the timer fires; with the
        // page as context, Qt drops the call if the page is destroyed first.
        QTimer::singleShot(0, this, [this, alarm] {
            message_box(this, to_wide(alarm), L"ERROR", prompt_icon_error);
        });
    }
}

bool test_view_page::run_refused()
{
    if (!the_station_hold().holds_runs())
        return false;
    // Closing refuses without a word; a log alarm says why again.
    if (const std::string refusal = the_station_hold().run_refusal(); !refusal.empty())
        message_box(this, to_wide(refusal), L"ERROR", prompt_icon_error);
    return true;
}

bool test_view_page::station_closing() { return the_station_hold().closing(); }

void test_view_page::on_message(std::uint32_t id, std::uintptr_t wparam, std::intptr_t lparam)
{
    // The message counts sites from 0, run_site from 1: in a two-site view lparam 1 runs site 2.
    // An lparam of 2 fails the range test and falls through to on_view_message.
    if (id == msg_run_site && wparam == run_site_wparam && lparam >= 0 && lparam < site_count_shown()) {
        get_trace_printer()("[INFO] barcode trigger run device %d", static_cast<int>(lparam));
        run_site(static_cast<int>(lparam) + 1);
        return;
    }
    if (id == msg_operator_id && wparam == operator_id_wparam && lparam == operator_id_lparam) {
        open_operator_id();
        return;
    }
    if (id == msg_applied_changed) {
        // Only noted here; the view collects it through take_applied_change when it is ready to
        // reread its settings.
        applied_changed_ = true;
        return;
    }
    on_view_message(id);
}

platform::notify_target* test_view_page::view_target() const { return notify_.get(); }

void test_view_page::open_operator_id()
{
    std::string id = get_operator_name();
    if (seams.operator_id) {
        id = seams.operator_id(id);
    } else {
        Ctesters_id dialog(id, this);
        dialog.exec();
        // The result of exec is not consulted: whatever ID the dialog holds when it closes is
        // stored and shown.
        id = dialog.operator_id;
    }
    dc_set_string(OPERATOR_NAME, id);
    if (operator_label_ != nullptr) {
        set_label_text(operator_label_, "OPERATOR:" + id);
    }
}

bool test_view_page::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) {
        return QWidget::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // A key the focused control leaves reaches the view as well: both
    // filters see it, and it counts once.
    if (!key_once_.first_sight(watched, *key)) {
        // The repeat sighting is passed on unhandled, so one key press cannot switch the mode or
        // feed the code watcher twice.
        return QWidget::eventFilter(watched, event);
    }
    const bool pressed = event->type() == QEvent::KeyPress;
    if (pressed && key->key() == Qt::Key_F8 && operator_id_allowed_now()) {
        post_message(msg_operator_id, operator_id_wparam, operator_id_lparam);
    }
    if (pressed && key->key() == Qt::Key_F4) {
        get_trace_printer()("[INFO] Change To OP_MODE");
        switch_mode(false);
    }
    // Releases are fed in as well as presses, since the watcher takes both. Neither this nor F4
    // consumes the key; it still reaches the focused control.
    if (watch_code(key, pressed)) {
        get_trace_printer()("[INFO] change to RD MODE");
        switch_mode(true);
    }
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Returning true stops Qt from delivering the press, so a focused button does not also react
    // to a Space the view has used. The view is asked only on a press, not on the release.
    if (pressed && (enter || key->key() == Qt::Key_Space) && on_enter_or_space(enter)) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void test_view_page::set_label_text(ui_static* label, const std::string& text)
{
    const std::wstring wide = to_wide(text);
    if (label->text() != wide) {
        label->SetText(wide);
    }
}

void test_view_page::set_label_colour(ui_static* label, std::uint32_t colorref)
{
    const QColor colour = colour_of(colorref);
    if (label->text_color() != colour) {
        label->SetTextColor(colour);
    }
}

void test_view_page::set_bar_value(QProgressBar* bar, int value)
{
    // Without this return, switching updates back on would schedule a repaint even for a bar that
    // has not moved.
    if (bar->value() == value) {
        return;
    }
    bar->setUpdatesEnabled(false);
    bar->setValue(value);
    bar->setUpdatesEnabled(true);   // an update, painted with the rest
}

void test_view_page::apply_nfc_timer(QTimer& timer, nfc_outcome::timer_action action)
{
    switch (action) {
    case nfc_outcome::keep:
        return;
    case nfc_outcome::stop:
        timer.stop();
        return;
    case nfc_outcome::every_tick:
        // Starting a running timer restarts it with the new interval, so every_tick and at_once
        // replace each other without a stop between them.
        timer.start(nfc_tick_ms);
        return;
    case nfc_outcome::at_once:
        timer.start(0);
        return;
    }
}

std::string test_view_page::take_edit_line(QLineEdit* edit)
{
    const std::string text = edit->text().toStdString();
    if (!text.empty()) {
        edit->clear();
    }
    return text;
}

void test_view_page::post_message(std::uint32_t id, std::uintptr_t wparam, std::intptr_t lparam)
{
    notify_->post(id, wparam, lparam);
}

ui_static* test_view_page::make_label(const view_label_row& row)
{
    // The page is the parent and deletes the label; callers keep a plain pointer.
    auto* label = ui::with_control_id(new ui_static(this), row.id);
    label->SetFaceName(L"Times New Roman");
    label->SetFontWeight(row.weight);
    label->SetFontHeight(row.height);
    label->SetText(row.text);
    label->SetTextColor(colour_of(row.colour));
    label->SetBackColor(colour_of(row.back));
    label->SetFillBack(true);
    label->SetAlignment(row.align);
    return label;
}

void test_view_page::keep_room_for(ui_static* label, const std::string& text)
{
    // Measured in the label's present font, so the font must be set before this call. The width
    // only grows: a minimum of 80 and a text of 120 give 120, and a later text of 60 leaves it
    // there.
    const QFontMetrics metrics(ui_static_font(label->face_name(), label->font_height(), label->font_weight()));
    const int width = metrics.horizontalAdvance(QString::fromStdString(text));
    label->setMinimumWidth(std::max(label->minimumWidth(), width));
}

void test_view_page::subscribe_applied() { dc_subscribe(APPLIED, notify_, msg_applied_changed); }

bool test_view_page::take_applied_change()
{
    // The flag starts out true, so the first call reports a change and the view loads its settings
    // once without a message. Several changes between two calls count as one.
    const bool changed = applied_changed_;
    applied_changed_ = false;
    return changed;
}

bool test_view_page::watch_code(QKeyEvent* event, bool pressed)
{
    using key = key_code_watcher::key;
    key which = key::other;
    char letter = 0;
    if (event->key() == Qt::Key_Control) {
        which = key::ctrl;
    } else if (event->key() == Qt::Key_Minus) {
        which = key::minus;
    } else if (event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z) {
        which = key::letter;
        // Qt's letter codes ignore Shift, so the letter is a capital either way: Key_C is Key_A +
        // 2 and gives 'C'. Keys outside these groups are still passed on, as other.
        letter = static_cast<char>('A' + (event->key() - Qt::Key_A));
    }
    return pressed ? code_watcher_.key_down(which, letter) : code_watcher_.key_up(which);
}

boost::function<void(const ui_info&)> test_view_page::site_callback(int site)
{
    // The callback holds a plain pointer to the view, so the view must outlive the run that uses
    // it.
    return [this, site](const ui_info& info) { OnUiInfo(site, info); };
}

zvbtdev::progress_callback test_view_page::site_progress(int site)
{
    // A bare position is wrapped as an item-progress notification, so it keeps its order with the
    // site's other notifications in the one queue.
    return [this, site](std::int32_t position) {
        ui_info info;
        info.kind = view_kind_item_progress;
        info.value = position;
        OnUiInfo(site, info);
    };
}

}  // namespace zvbttool::benchrun

// The meta-object code of view_page.h, compiled with the code it belongs to.
#include "moc_view_page.cpp"
