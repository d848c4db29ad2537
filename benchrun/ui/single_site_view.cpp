/*
 * Shows and drives the test of a single board. OnRun gathers the settings, address and tag data
 * into a request and starts the run; process_ui_queue later feeds the queued progress entries to
 * model_, and render copies the model's display into the widgets. Two timers poll the tag reader
 * and the EEPROM size. The tag reader's outcomes write to labels directly, so those render also
 * fills are stored in the model as well. running[0] guards the view from start to end of a run.
 */
#include "benchrun/ui/single_site_view.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/station_hold.h"
#include "benchrun/ui/list_ctrl_cl.h"
#include "benchrun/ui/testers_id_dlg.h"
#include "benchrun/ui/view_progress_bar.h"
#include "benchrun/views/view_keys.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/ui/control_ids.h"
#include "zvbttool/ui/prompt.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

constexpr int L = ui_static_align_left;
constexpr int C = ui_static_align_center;
constexpr int R = ui_static_align_right;

// id, background, weight, height, initial text, text colour, alignment
constexpr view_label_row single_labels[] = {
    {1204, 0x000000, 300, -25, L"ZV4109N_103_ONE BATTERY ONLY FOR TEST", 0xFF9600, L},
    {1080, 0x000000, 300, -25, L"ZV4109N_103 SHS", 0x0096FF, L},
    {1317, 0x000000, 300, -25, L"TESTER", 0xCD92B3, L},
    {1068, 0x000000, 900, -45, L"PASS", 0x50FF1E, C},
    {1127, 0x000000, 900, -35, L"00:5A:0D:00:00:00", 0x0096FF, C},
    {1134, 0x000000, 300, -23, L"REMAIN:", 0x80FFFF, L},
    {1129, 0x000000, 300, -23, L"PASS:", 0x50FF1E, L},
    {1130, 0x000000, 300, -23, L"FAIL:", 0x5032FF, L},
    {1131, 0x000000, 300, -23, L"TOTAL:", 0xFF9600, L},
    {1224, 0x000000, 300, -25, L"00000", 0x80FFFF, R},
    {1221, 0x000000, 300, -25, L"00000", 0x50FF1E, R},
    {1222, 0x000000, 300, -25, L"00000", 0x5032FF, R},
    {1223, 0x000000, 300, -25, L"00000", 0xFF9600, R},
    {1315, 0x000000, 300, -20, L"", 0x000000, C},
    {1133, 0x000000, 300, -20, L"", 0x000000, C},
    {1318, 0xFFFFFF, 300, -20, L"", 0x000000, L},
    {1319, 0xFFFFFF, 300, -20, L"", 0x838383, L},
};

// How a control follows the view's width: fixed at its x; stretched from its
// x to `right` pixels short of the view's right edge; or kept `right` pixels
// from that edge.
enum class anchor { fixed, stretch, right };

// Where each control sits (a height of 0: the view's full height); RUN, the
// list and the bar at their RD-mode places. The list and the bar are as wide
// as the list's RD columns need (list_width).
struct control_place {
    // x counts for fixed and stretched controls, right for stretched and right-hand ones, and
    // width for all but the stretched, whose rows leave it 0.
    int id;
    anchor how;
    int x, right, y, width, height;
};
constexpr int view_margin = 10;
constexpr int run_width = 140;   // RD mode
// id, anchor, x, right, y, width, height
constexpr control_place single_places[] = {
    {1315, anchor::fixed, 0, 0, 0, 6, 0},
    {1133, anchor::right, 0, 0, 0, 6, 0},
    {1204, anchor::stretch, 10, view_margin, 10, 0, 30},
    {1080, anchor::stretch, 10, view_margin, 45, 0, 30},
    {1317, anchor::stretch, 10, view_margin, 80, 0, 30},
    {1068, anchor::stretch, 10, view_margin, 115, 0, 60},
    {1127, anchor::stretch, 10, view_margin, 180, 0, 45},
    {1044, anchor::right, 0, view_margin, 455, run_width, 50},
    {1134, anchor::fixed, 10, 0, 522, 115, 28},
    {1224, anchor::fixed, 125, 0, 522, 80, 28},
    {1129, anchor::fixed, 215, 0, 522, 80, 28},
    {1221, anchor::fixed, 295, 0, 522, 80, 28},
    {1130, anchor::fixed, 385, 0, 522, 70, 28},
    {1222, anchor::fixed, 455, 0, 522, 80, 28},
    {1131, anchor::fixed, 545, 0, 522, 90, 28},
    {1223, anchor::fixed, 635, 0, 522, 80, 28},
    {1318, anchor::fixed, 10, 0, 560, 300, 28},
    {1319, anchor::fixed, 320, 0, 560, 200, 28},
    {1077, anchor::stretch, 530, view_margin, 560, 0, 28},
};
// The list and bar have constants instead of table rows because their width is computed in build
// from the columns and the style.
constexpr int list_x = 10;
constexpr int list_y = 235;
constexpr int list_height = 250;
constexpr int bar_y = 495;
constexpr int bar_height = 20;
constexpr int view_height = 600;
// Outside RD mode RUN grows from 140 by 50 to 280 by 281 pixels and reaches down beside the bar.
// At the least view width its left edge lies 120 pixels short of list_width_; the shortened bar
// ends 131 short of it, which leaves a gap of 11.
constexpr int run_grow_left = 140;
constexpr int run_grow_up = 231;
constexpr int list_shrink = 282;
constexpr int bar_shrink = 141;

// The list's columns in RD mode: ID, DESCRIPTION, STATUS, RESULT and the
// empty one; DESCRIPTION takes up what the others leave of the list's width,
// so its width here is its least.
constexpr int column_widths[] = {50, 260, 60, 285, 1};

int sum_of_columns()
{
    // With the widths above this is 50 + 260 + 60 + 285 + 1 = 656.
    int sum = 0;
    for (int width : column_widths)
        sum += width;
    return sum;
}

// In a view 900 pixels wide, RUN (right 10, width 140) starts at 750, and a stretched label at x
// 10 is 880 wide. The clamp keeps a very narrow view from giving a negative width.
QRect place_in(const control_place& place, int view_width, int view_height_now)
{
    const int height = place.height == 0 ? view_height_now : place.height;
    switch (place.how) {
    case anchor::fixed:
        return {place.x, place.y, place.width, height};
    case anchor::stretch:
        return {place.x, place.y, std::max(0, view_width - place.right - place.x), height};
    case anchor::right:
        return {view_width - place.right - place.width, place.y, place.width, height};
    }
    return {};
}

}  // namespace

CTest_Single::CTest_Single(QWidget* parent) : test_view_page(test_view::single_site, 104, "TEST", parent)
{
    // The widgets must exist first, since set_layout_mode places them, fills the list and renders.
    build();
    set_layout_mode(false);
    subscribe_applied();
}

CTest_Single::~CTest_Single()
{
    // The timers stop and the run handle goes in the destructor's body, while the model, labels
    // and other members their callbacks use still exist.
    nfc_timer_.stop();
    eeprom_timer_.stop();
    run_handle_.reset();
}

void CTest_Single::build()
{
    std::map<int, ui_static*> labels;
    for (const auto& row : single_labels) {
        // Keyed by control id, so the fields below do not depend on the table's order; an id
        // missing from the table would leave a null pointer.
        labels[row.id] = make_label(row);
    }
    product_ = labels[1204];
    device_ = labels[1080];
    operator_ = labels[1317];
    operator_label_ = operator_;
    result_ = labels[1068];
    status_ = labels[1127];
    prompt_ = labels[1318];
    address_ = labels[1319];
    remain_caption_ = labels[1134];
    // The order is remaining, passed, failed, total; render and show_settings rely on these
    // indexes.
    counters_[0] = labels[1224];
    counters_[1] = labels[1221];
    counters_[2] = labels[1222];
    counters_[3] = labels[1223];
    large_font_ = ui_static_font(L"Times New Roman", 120, 900);
    small_font_ = ui_static_font(L"Times New Roman", 20, 900);
    run_ = ui::with_control_id(new QPushButton(QStringLiteral("RUN"), this), 1044);
    list_ = ui::with_control_id(new CListCtrlCl(this), 1071);
    list_->header->base_red = 110;
    list_->header->base_green = 70;
    list_->header->base_blue = 150;
    list_->header->gradient_step = 8;
    list_->header->height_factor = 1.5f;
    list_->header->font_height = 16;
    list_->header->font_width = 0;
    list_->header->text_colour = colour_of(0x00FFFF);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setShowGrid(true);
    // DESCRIPTION takes what the other columns leave of the list's width
    // (fill_list), so neither a scroll bar nor an unpainted strip shows
    // beside them; the empty last column stays one pixel wide.
    list_->header->setMinimumSectionSize(1);
    // Room for a scroll bar is part of the width from the start, so one that appears covers no
    // column. With a frame of 1 and a bar of 16 pixels it is 656 + 2 + 16 = 674.
    list_width_ = sum_of_columns() + 2 * list_->frameWidth()
                  + list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list_);
    progress_ = ui::with_control_id(new view_progress_bar(this), 1144);
    progress_->hide();
    edit_ = ui::with_control_id(new QLineEdit(this), 1077);
    // The view watches itself as well as its controls, so keys reach the filter wherever the focus
    // is among them.
    for (QWidget* control : std::initializer_list<QWidget*>{run_, list_, edit_, this}) {
        control->installEventFilter(this);
    }
    connect(run_, &QPushButton::clicked, this, [this] { OnRun(); });
    // The reader looks up seams.tag_read at each call, so a function put there later takes effect.
    nfc_ = std::make_unique<nfc_tag_reader>(view_variant::single_site, 1,
                                            [this](const std::string& name) { return seams.tag_read(name); });
    connect(&nfc_timer_, &QTimer::timeout, this, [this] { nfc_tick(); });
    // The render after the tick also stops this timer once the model no longer asks for it.
    connect(&eeprom_timer_, &QTimer::timeout, this, [this] {
        model_.eeprom_tick(read_eeprom_size());
        render();
    });
    // The RD list and RUN side by side, and the counters' row.
    setMinimumSize(list_x + list_width_ + view_margin + run_width + view_margin, view_height);
    place_controls();
}

void CTest_Single::place_controls()
{
    const int view_width = width();
    // Never below the design height, so the full-height side strips do not end above the lowest
    // controls.
    const int view_height_now = std::max(height(), view_height);
    for (const auto& place : single_places) {
        if (QWidget* control = ui::find_control(this, place.id)) {
            control->setGeometry(place_in(place, view_width, view_height_now));
        }
    }
    // Read after the loop has put RUN back at its table place, so the growth below starts from
    // there each time and does not add up over repeated resizes.
    const QRect run = run_->geometry();
    const QRect list(list_x, list_y, list_width_, list_height);
    const QRect bar(list_x, bar_y, list_width_, bar_height);
    if (rd_mode_) {
        run_->setFont(small_font_);
        list_->setGeometry(list);
        progress_->setGeometry(bar);
    } else {
        run_->setGeometry(run.adjusted(-run_grow_left, -run_grow_up, 0, 0));
        run_->setFont(large_font_);
        list_->setGeometry(list.adjusted(0, 0, -list_shrink, 0));
        progress_->setGeometry(bar.adjusted(0, 0, -bar_shrink, 0));
    }
}

void CTest_Single::resizeEvent(QResizeEvent* event)
{
    test_view_page::resizeEvent(event);
    place_controls();
}

void CTest_Single::set_layout_mode(bool rd)
{
    // Set before the two calls, which both read it: one for the geometry, the other for the RESULT
    // column.
    rd_mode_ = rd;
    place_controls();
    fill_list();
}

void CTest_Single::fill_list()
{
    list_->setRowCount(0);
    list_->setColumnCount(0);
    // add_column only appends to these, so titles and formats left from the previous mode would
    // shift the new ones to the wrong columns.
    list_->header->column_titles.clear();
    list_->header->column_formats.clear();
    int column = 0;
    list_->add_column(L"ID", column++, column_widths[0]);
    list_->add_column(L"DESCRIPTION", column++, column_widths[1]);
    list_->add_column(L"STATUS", column++, column_widths[2]);
    if (rd_mode_) {
        list_->add_column(L"RESULT", column++, column_widths[3]);
    }
    list_->add_column(L"", column, column_widths[4]);
    // Possible only once column 1 exists, and needed again after each rebuild because the old
    // sections are gone. The stretch overrides the width given to DESCRIPTION above.
    list_->header->setSectionResizeMode(1, QHeaderView::Stretch);
    // Removing the columns dropped the cells too; render creates them again from the model.
    render();
}

// Brings the widgets in line with the model and may be called at any time; cells, row count and
// selection are touched only where they differ.
void CTest_Single::render()
{
    const auto& shown = model_.display();
    set_label_text(result_, shown.result_text);
    result_->SetTextColor(colour_of(shown.result_colour));
    const bool closing = station_closing();
    // While the station closes, a run still going keeps its own status line; RUN is disabled in
    // either case.
    set_label_text(status_, closing && !running[0] ? text_station_closing : shown.status_line);
    run_->setEnabled(shown.run_enabled && !closing);
    const int rows = static_cast<int>(shown.rows.size());
    if (list_->rowCount() != rows) {
        list_->setRowCount(rows);
    }
    auto cell = [this](int row, int column, const std::string& text) {
        const QString value = QString::fromStdString(text);
        auto* item = list_->item(row, column);
        // Rows or columns just added have no items yet.
        if (item == nullptr) {
            list_->setItem(row, column, new QTableWidgetItem(value));
        } else if (item->text() != value) {
            item->setText(value);
        }
    };
    for (int row = 0; row < rows; ++row) {
        const auto& line = shown.rows[static_cast<std::size_t>(row)];
        cell(row, 0, line.id);
        cell(row, 1, line.description);
        cell(row, 2, line.status);
        if (rd_mode_) {
            cell(row, 3, line.result);
        }
    }
    // A negative row means no row to mark. The comparison keeps repeated renders from scrolling
    // the list back while the same test is current. The row must lie within rows, whose first cell
    // was filled above.
    if (shown.current_row >= 0 && list_->currentRow() != shown.current_row) {
        list_->clearSelection();
        list_->selectRow(shown.current_row);
        list_->scrollToItem(list_->item(shown.current_row, 0));
    }
    progress_->setRange(0, static_cast<int>(shown.progress_range));
    set_bar_value(progress_, static_cast<int>(shown.progress_pos));
    progress_->setVisible(shown.progress_visible);
    progress_->setEnabled(shown.progress_enabled);
    // Started only when idle: a restart at each render would begin the 100 ms anew, and frequent
    // renders could put the tick off for good.
    if (shown.eeprom_timer && !eeprom_timer_.isActive()) {
        eeprom_timer_.start(100);
    } else if (!shown.eeprom_timer) {
        eeprom_timer_.stop();
    }
    const auto& counts = model_.counters();
    set_label_text(counters_[0], counts.remain_text());
    set_label_text(counters_[1], counts.pass_text());
    set_label_text(counters_[2], counts.fail_text());
    set_label_text(counters_[3], counts.total_text());
}

void CTest_Single::show_settings()
{
    shown_ = read_view_show_settings();
    set_label_text(product_, shown_.product_name);
    // Both labels are emptied first, so settings without a device name show no device and no
    // operator.
    set_label_text(device_, "");
    set_label_text(operator_, "");
    if (shown_.device_name) {
        set_label_text(device_, *shown_.device_name);
        set_label_text(operator_, "OPERATOR:" + shown_.operator_name);
    }
    // Wipes what the last run left in the model; the render at the end carries it to the widgets.
    auto& shown = model_.display();
    shown.result_text.clear();
    shown.status_line.clear();
    shown.progress_pos = 0;
    shown.progress_visible = false;
    model_.set_items(shown_.items);
    auto input = read_address_input();
    // When some address setting is absent, the mode, scanner set-up and prompt stay as they were.
    if (input.all_present) {
        address_mode_ = *input.mode;
        address_input_ = input.address_input;
        site_ready_ = input.site_ready;
        scanner_.configure(input.search, site_ready_, 1);
        edit_->setEnabled(address_input_);
        if (address_input_) {
            edit_->setFocus();
        }
        set_label_text(prompt_, address_input_ ? text_prompt_address : "");
        set_label_text(address_, "");
    }
    // Follows the address block because the counters are reset with the mode just read.
    model_.counters().reset(shown_.address_count, address_mode_);
    const bool range = model_.counters().remain_shown();
    // The caption is hidden by its colour and remains a visible widget, so nothing in the layout
    // moves.
    remain_caption_->SetTextColor(colour_of(range ? colour_remain : colour_hidden));
    counters_[0]->SetTextColor(colour_of(model_.counters().remain_colour()));
    render();
}

void CTest_Single::showEvent(QShowEvent* event)
{
    test_view_page::showEvent(event);
    nfc_->check_mode();
    // An interval of 0 lets the first step run as soon as the event loop is free; nfc_tick then
    // slows the timer down.
    nfc_timer_.start(0);
    // The settings are read again only after an applied change, so merely coming back to the page
    // keeps the last result and the counters.
    if (take_applied_change()) {
        show_settings();
    }
}

void CTest_Single::OnRun()
{
    if (running[0] || run_refused()) {
        return;
    }
    // Claimed before the request is built, so a second start arriving meanwhile is turned away by
    // the test above; the failure branch below gives it back.
    running[0] = true;
    run_request request;
    request.variant = view_variant::single_site;
    request.facts = shown_.facts;
    request.facts.site_count = read_site_count_setting();
    request.prepare.address_input = address_input_;
    request.prepare.address_mode = address_mode_;
    request.prepare.tag_address = nfc_->tag_address();
    request.prepare.tag_device_name = nfc_->tag_device_name();
    request.devices = seams.devices;
    request.prepare.callback = site_callback(1);
    request.prepare.progress = site_progress(1);
    const run_attempt attempt = benchrun::run_site(request, run_handle_, seams.probes, scanner_.pending_address(), seams.runs);
    // The scanned address went into this run, so the operator is asked for the next one already.
    if (attempt.address_taken) {
        set_label_text(prompt_, text_prompt_address);
        edit_->setFocus();
    }
    if (attempt.status == run_attempt::check_failed || attempt.status == run_attempt::prepare_failed) {
        // Idle state and RUN are restored before the box opens, so the view behind it does not
        // look busy.
        running[0] = false;
        model_.display().run_enabled = true;
        render();
        const std::wstring text =
            attempt.status == run_attempt::check_failed ? L"Check Instruments Failed" : to_wide(attempt.text);
        message_box(this, text, L"ERROR", prompt_icon_error);
        return;
    }
    // One entry for site 1 goes straight to the model, so the display changes at once without
    // waiting for the queue; the events it yields are not used.
    single_view_events events;
    ui_info starting;
    starting.kind = 0;
    model_.apply(1, starting, events);
    render();
    scanner_.expect_address();
}

void CTest_Single::process_ui_queue()
{
    // Takes all waiting entries at once, so a burst of them costs a single render.
    const auto entries = queue_.take();
    if (entries.empty()) {
        return;
    }
    const single_view_events events = model_.apply_all(entries);
    // This is where a finished run frees the view: the flag follows the model after each batch.
    running[0] = model_.display().running;
    render();
    if (seams.drained) {
        seams.drained(entries);
    }
    // Handled after render, so that what the reader has to show is not overwritten by the model's
    // texts from this batch.
    for (int value : events.nfc_states) {
        apply_nfc(nfc_->on_tag_state(value));
    }
    if (events.nfc_restart) {
        nfc_->check_mode();
        nfc_timer_.start(0);
    }
    if (events.focus_edit) {
        // Put off until the event loop is reached again, so the focus moves after the current
        // handling is over.
        QTimer::singleShot(0, this, [this] { focus_edit(); });
    }
}

void CTest_Single::focus_edit()
{
    // The view takes the focus from RUN or the edit first; only bar code mode hands it on to the
    // edit, which is enabled beforehand because a disabled widget cannot take it.
    setFocus();
    if (address_mode_ == address_mode_bar_code) {
        edit_->setEnabled(true);
        edit_->setFocus();
    }
}

void CTest_Single::nfc_tick()
{
    // Only the first tick after a start runs at interval 0; without this the reader would be
    // polled without pause.
    if (nfc_timer_.interval() == 0) {
        nfc_timer_.setInterval(nfc_tick_ms);
    }
    apply_nfc(nfc_->step(read_address_mode(), read_reader_name(1)));
}

// Applies just the parts the outcome holds. Result, status and RUN state go to both widget and
// model, or the next render would undo them; prompt and address label are not render's, so the
// widget is enough.
void CTest_Single::apply_nfc(const nfc_outcome& outcome)
{
    apply_nfc_timer(nfc_timer_, outcome.timer);
    if (outcome.result_text) {
        set_label_text(result_, *outcome.result_text);
        model_.display().result_text = *outcome.result_text;
    }
    if (outcome.result_colour) {
        result_->SetTextColor(colour_of(*outcome.result_colour));
        model_.display().result_colour = *outcome.result_colour;
    }
    if (outcome.prompt) {
        set_label_text(prompt_, *outcome.prompt);
    }
    if (outcome.address_label) {
        set_label_text(address_, *outcome.address_label);
    }
    if (outcome.status_line) {
        set_label_text(status_, *outcome.status_line);
        model_.display().status_line = *outcome.status_line;
    }
    if (outcome.run_enabled) {
        model_.display().run_enabled = *outcome.run_enabled;
        // The same closing rule as in render, so a tag cannot enable RUN while the station shuts
        // down.
        run_->setEnabled(*outcome.run_enabled && !station_closing());
    }
    if (outcome.header_labels_black) {
        for (ui_static* label : {product_, device_, operator_}) {
            label->SetTextColor(colour_of(0));
        }
    }
    if (outcome.header_labels_restored) {
        product_->SetTextColor(colour_of(colour_neutral));
        device_->SetTextColor(colour_of(colour_status));
        operator_->SetTextColor(colour_of(colour_operator));
    }
    if (outcome.run_step_now) {
        // The outcome may ask for the next step without waiting for a tick; the recursion ends
        // with the first outcome that does not.
        apply_nfc(nfc_->step(read_address_mode(), read_reader_name(1)));
    }
}

void CTest_Single::on_barcode_line()
{
    const barcode_outcome outcome = scanner_.on_barcode_line(take_edit_line(edit_), running[0], false);
    if (outcome.focus_only) {
        edit_->setFocus();
        return;
    }
    if (outcome.prompt) {
        set_label_text(prompt_, *outcome.prompt);
    }
    if (outcome.address_label) {
        set_label_text(address_, *outcome.address_label);
    }
    if (outcome.run_site) {
        // Posted and not called, so the run starts after the key that ended the line has been
        // dealt with.
        post_message(msg_run_site, run_site_wparam, 0);
    }
}

bool CTest_Single::operator_id_allowed_now() const { return operator_id_allowed(false, 1, running[0], false); }

// True means the key was used up. Without address input either key starts a run; with it Enter
// hands over the line, while a space is left to the edit as text. During a run both keys pass
// through.
bool CTest_Single::on_enter_or_space(bool enter)
{
    if (running[0]) {
        return false;
    }
    if (!address_input_) {
        post_message(msg_run_site, run_site_wparam, 0);
        return true;
    }
    if (!enter) {
        return false;
    }
    on_barcode_line();
    return true;
}

bool CTest_Single::OnKillActive()
{
    if (running[0]) {
        return false;
    }
    if (nfc_->state() != 0) {
        // Before the timer is stopped, since applying the outcome may set the timer again.
        apply_nfc(nfc_->finish());
    }
    nfc_timer_.stop();
    // Reached only when no run is going, so leaving the page never drops the handle of an active
    // one.
    run_handle_.reset();
    return true;
}

}  // namespace zvbttool::benchrun

// The meta-object code of single_site_view.h, compiled with the code it belongs to.
#include "moc_single_site_view.cpp"
