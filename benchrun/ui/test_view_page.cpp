/*
 * Connects a test page to the messages that concern it and supplies the helpers its derived pages
 * share. The queue's schedule hook leads to process_ui_queue, while numbered messages go through
 * notify_ to on_message. An applied change only sets a flag there, which a page collects later
 * with take_applied_change. The callbacks made for a site tag each report with the site number
 * before passing it to OnUiInfo.
 */
#include "benchrun/ui/test_view_page.h"

#include <QKeyEvent>
#include <QMetaObject>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "zvbttool/ui/control_ids.h"

namespace zvbttool::benchrun {

QColor colour_of(std::uint32_t colorref)
{
    // The lowest byte is red and the third is blue: 0xFF9600 becomes red 0, green 150, blue 255.
    return QColor(static_cast<int>(colorref & 0xFF), static_cast<int>((colorref >> 8) & 0xFF),
                  static_cast<int>((colorref >> 16) & 0xFF));
}

test_view_page::test_view_page(test_view view, int dialog, const char* caption, QWidget* parent)
    : QWidget(parent), view_(view), dialog_(dialog), caption_(caption)
{
    setWindowTitle(QString::fromLatin1(caption));
    // The queued call runs from the event loop of the page's thread, not inside the code that
    // filled the queue.
    queue_.set_schedule([this] {
        QMetaObject::invokeMethod(this, [this] { process_ui_queue(); }, Qt::QueuedConnection);
    });
    notify_ = std::make_shared<ui::qt_notify_target>(
        this, [this](std::uint32_t id, std::uintptr_t wparam, std::intptr_t lparam) { on_message(id, wparam, lparam); });
}

// Clears the hook because it captures this page.
test_view_page::~test_view_page() { queue_.set_schedule({}); }

void test_view_page::on_message(std::uint32_t id, std::uintptr_t, std::intptr_t)
{
    if (id == msg_applied_changed) {
        applied_changed_ = true;
    }
}

void test_view_page::post_message(std::uint32_t id, std::uintptr_t wparam, std::intptr_t lparam)
{
    notify_->post(id, wparam, lparam);
}

ui_static* test_view_page::make_label(const view_label_row& row)
{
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

void test_view_page::subscribe_applied() { dc_subscribe(APPLIED, notify_, msg_applied_changed); }

bool test_view_page::take_applied_change()
{
    // Reading clears the flag, so several changes before one call are reported once.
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
        // Qt numbers A to Z in sequence, so Key_C is offset 2 and gives 'C', with or without
        // Shift.
        letter = static_cast<char>('A' + (event->key() - Qt::Key_A));
    }
    return pressed ? code_watcher_.key_down(which, letter) : code_watcher_.key_up(which);
}

boost::function<void(const ui_info&)> test_view_page::site_callback(int site)
{
    return [this, site](const ui_info& info) { OnUiInfo(site, info); };
}

zvbtdev::progress_callback test_view_page::site_progress(int site)
{
    // Wraps the bare position in a ui_info so that it takes the same path as the site's other
    // notifications.
    return [this, site](std::int32_t position) {
        ui_info info;
        info.kind = view_kind_item_progress;
        info.value = position;
        OnUiInfo(site, info);
    };
}

}  // namespace zvbttool::benchrun
