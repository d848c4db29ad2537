/*
 * Shows two test sites side by side and lets the operator start them, answer their questions and
 * supply addresses by bar code or NFC tag. run_site starts a run, whose callbacks return as queue
 * entries that process_ui_queue applies to the model and render() draws. Tag outcomes take another
 * path: apply_nfc writes them straight to the widgets. Site numbers are 1 and 2 in the methods,
 * but 0 and 1 as array indexes. The running flags follow the model at each drain and decide
 * whether a run, a bar code or leaving the page is allowed.
 */
#include "benchrun/ui/two_site_view.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/station_hold.h"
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
constexpr view_label_row multi2_labels[] = {
    {1214, 0x000000, 300, -25, L"ZV4109N_103_ONE BATTERY ONLY FOR TEST", 0xFF9600, L},
    {1215, 0x000000, 300, -25, L"ZV4109N_103 SHS", 0x0096FF, L},
    {1238, 0x000000, 900, -22, L"TESTER:", 0xFF9600, L},
    {1197, 0x000000, 900, -25, L"", 0xFF9600, L},
    {1134, 0x000000, 300, -18, L"REMAIN:", 0x80FFFF, L},
    {1129, 0x000000, 300, -18, L"PASS:", 0x50FF1E, L},
    {1130, 0x000000, 300, -18, L"FAIL:", 0x5032FF, L},
    {1131, 0x000000, 300, -18, L"TOTAL:", 0xFF9600, L},
    {1224, 0x000000, 300, -20, L"00000", 0x80FFFF, R},
    {1221, 0x000000, 300, -20, L"00000", 0x50FF1E, R},
    {1222, 0x000000, 300, -20, L"00000", 0x5032FF, R},
    {1223, 0x000000, 300, -20, L"00000", 0xFF9600, R},
    {1132, 0x000000, 300, -20, L"", 0x000000, C},
    {1133, 0x000000, 300, -20, L"", 0x000000, C},
    {1216, 0x000000, 900, -55, L"PASS", 0xFF9600, C},
    {1217, 0x000000, 900, -55, L"PASS", 0xFF9600, C},
    {1218, 0x000000, 900, -25, L"00:5A:0D:11:22:33", 0x0096FF, C},
    {1219, 0x000000, 900, -25, L"00:5A:0D:11:22:33", 0x0096FF, C},
    {1240, 0xDCDCDC, 300, -20, L"Please Input BT Address", 0x000000, L},
    {1246, 0xDCDCDC, 300, -20, L"Please Input BT Address", 0x000000, L},
    {1241, 0xDCDCDC, 300, -20, L"00:5A:0D:11:22:33", 0x838383, L},
    {1245, 0xDCDCDC, 300, -20, L"00:5A:0D:11:22:33", 0x838383, L},
    {1242, 0xDCDCDC, 300, -15, L"", 0x0096FF, C},
};

// Per site: result, status, prompt, address, RUN, YES, NO, list, run bar, item bar.
struct site_ids {
    int result, status, prompt, address, run, yes, no, list, run_bar, item_bar;
};
constexpr int side_bar_width = 6;   // 1132 and 1133
constexpr int side_gap = 4;         // above and below the rows
// Entry 0 is site 1. The control IDs do not rise with the site: site 1 has result label 1217 and
// site 2 has 1216, so take them from here instead of computing them.
constexpr site_ids multi2_sites[] = {
    {1217, 1219, 1240, 1241, 1220, 1154, 1153, 1250, 1144, 1243},
    {1216, 1218, 1246, 1245, 1179, 1156, 1155, 1251, 1080, 1244},
};

}  // namespace

CTest_multi2::CTest_multi2(QWidget* parent) : test_view_page(test_view::two_site, 141, "TEST", parent)
{
    // The widgets must exist first, because set_mode uses each site's list and bars.
    build();
    set_mode(false);
    subscribe_applied();
}

CTest_multi2::~CTest_multi2()
{
    for (auto& site : sites_) {
        site.nfc_timer.stop();
        site.run_handle.reset();   // joins the site thread before the queue goes
    }
}

void CTest_multi2::build()
{
    // Labels are looked up by control ID. An ID without a row in multi2_labels would yield a null
    // pointer here, so a label used below needs its row in the table.
    std::map<int, ui_static*> labels;
    for (const auto& row : multi2_labels) {
        labels[row.id] = make_label(row);
        // A label never gets lower than its font: the view's least height is
        // what its rows need, and the main window makes room for that.
        labels[row.id]->setMinimumHeight(labels[row.id]->sizeHint().height());
    }
    product_ = labels[1214];
    device_ = labels[1215];
    operator_ = labels[1238];
    operator_label_ = operator_;
    remain_caption_ = labels[1134];
    counters_[0] = labels[1224];
    counters_[1] = labels[1221];
    counters_[2] = labels[1222];
    counters_[3] = labels[1223];

    // The side bars run down the view's left and right edges.
    auto* frame = new QHBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    auto* grid = new QGridLayout();
    grid->setContentsMargins(0, side_gap, 0, side_gap);
    for (ui_static* bar : {labels[1132], labels[1133]}) {
        bar->setFixedWidth(side_bar_width);
        // Undoes the font-based minimum from the loop above, since these bars carry no text and
        // should just follow the height of the rows.
        bar->setMinimumHeight(0);
    }
    frame->addWidget(labels[1132]);
    frame->addLayout(grid, 1);
    frame->addWidget(labels[1133]);

    grid->addWidget(product_, 0, 0, 1, 2);
    grid->addWidget(device_, 1, 0, 1, 2);
    grid->addWidget(operator_, 2, 0);
    grid->addWidget(labels[1197], 2, 1);

    QFont button_font = ui_static_font(L"Times New Roman", 60, 900);
    // Each site fills one grid column: site 1 the left, site 2 the right, in rows 3 to 9.
    for (int index = 0; index < 2; ++index) {
        const site_ids& ids = multi2_sites[index];
        site_controls& site = sites_[index];
        const int site_number = index + 1;
        site.result = labels[ids.result];
        site.status = labels[ids.status];
        // render() puts this text in the status label of an idle site while the station closes.
        keep_room_for(site.status, text_station_closing);
        site.prompt = labels[ids.prompt];
        site.address = labels[ids.address];
        site.run = ui::with_control_id(new QPushButton(QStringLiteral("RUN"), this), ids.run);
        site.yes = ui::with_control_id(new QPushButton(QStringLiteral("YES"), this), ids.yes);
        site.no = ui::with_control_id(new QPushButton(QStringLiteral("NO"), this), ids.no);
        for (QPushButton* button : {site.run, site.yes, site.no}) {
            button->setFont(button_font);
            // With the filter, the page sees a button's key events before the button does, so a
            // focused button does not swallow them.
            button->installEventFilter(this);
        }
        // YES and NO stay hidden until render() finds reply_visible set in the model.
        site.yes->hide();
        site.no->hide();
        site.list = ui::with_control_id(new QTableWidget(3, 1, this), ids.list);
        site.list->setHorizontalHeaderLabels({QStringLiteral("INFORMATION")});
        site.list->horizontalHeader()->setStretchLastSection(true);
        site.list->verticalHeader()->hide();
        site.list->setSelectionBehavior(QAbstractItemView::SelectRows);
        site.list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        site.list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The heading and the three rows, whole.
        site.list->setMinimumHeight(site.list->horizontalHeader()->sizeHint().height()
                                    + 3 * site.list->verticalHeader()->defaultSectionSize()
                                    + 2 * site.list->frameWidth());
        site.list->installEventFilter(this);
        site.run_bar = ui::with_control_id(new view_progress_bar(this), ids.run_bar);
        site.item_bar = ui::with_control_id(new view_progress_bar(this), ids.item_bar);
        site.run_bar->setRange(0, 100);
        site.item_bar->setRange(0, 100);
        // The site number is captured by value, so each button keeps its own after the loop moves
        // on.
        connect(site.run, &QPushButton::clicked, this, [this, site_number] { run_site(site_number); });
        connect(site.yes, &QPushButton::clicked, this, [this, site_number] { reply(site_number, true); });
        connect(site.no, &QPushButton::clicked, this, [this, site_number] { reply(site_number, false); });
        // The lambda looks up seams.tag_read when a tag is read, so a function put there after
        // construction is still used.
        site.nfc = std::make_unique<nfc_tag_reader>(view_variant::two_site, site_number,
                                                    [this](const std::string& name) { return seams.tag_read(name); });
        connect(&site.nfc_timer, &QTimer::timeout, this, [this, site_number] { nfc_tick(site_number); });

        const int column = index;
        grid->addWidget(site.result, 3, column);
        grid->addWidget(site.status, 4, column);
        auto* buttons = new QHBoxLayout();
        buttons->addWidget(site.run);
        buttons->addWidget(site.yes);
        buttons->addWidget(site.no);
        grid->addLayout(buttons, 5, column);
        // The bars in the operator mode, the list in their place in the RD mode.
        grid->addWidget(site.run_bar, 6, column);
        grid->addWidget(site.item_bar, 7, column);
        grid->addWidget(site.list, 6, column, 2, 1);
        grid->addWidget(site.prompt, 8, column);
        grid->addWidget(site.address, 9, column);
    }
    edit_ = ui::with_control_id(new QLineEdit(this), 1077);
    edit_->installEventFilter(this);
    grid->addWidget(edit_, 10, 0);
    grid->addWidget(labels[1242], 10, 1);
    auto* counters = new QGridLayout();
    const int captions[] = {1134, 1129, 1130, 1131};
    for (int i = 0; i < 4; ++i) {
        // Caption and value alternate along one row: for i = 2, FAIL: is in column 4 and its count
        // in column 5.
        counters->addWidget(labels[captions[i]], 0, 2 * i);
        counters->addWidget(counters_[i], 0, 2 * i + 1);
    }
    grid->addLayout(counters, 11, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // Room for a status line of the long steps in each half.
    setMinimumWidth(1000);
    installEventFilter(this);
}

// The list shares grid rows 6 and 7 with the two bars, so exactly one side may be visible. Called
// again with the same mode, it changes nothing.
void CTest_multi2::set_mode(bool rd)
{
    rd_mode_ = rd;
    for (auto& site : sites_) {
        site.list->setVisible(rd);
        site.run_bar->setVisible(!rd);
        site.item_bar->setVisible(!rd);
    }
}

// Measures both layouts, so the window need not grow when the mode is switched. The mode is
// flipped for the first measurement and restored before the second. Width and height are taken
// separately: 1000 x 600 and 1020 x 580 give 1020 x 600.
QSize CTest_multi2::least_size()
{
    const bool mode = rd_mode_;
    set_mode(!mode);
    const QSize other = test_view_page::least_size();
    set_mode(mode);
    return other.expandedTo(test_view_page::least_size());
}

// Loads the applied settings into the view and clears what the last runs left in the model. The
// closing render() draws the cleared results and the counters.
void CTest_multi2::show_settings()
{
    shown_ = read_view_show_settings();
    set_label_text(product_, shown_.product_name);
    // Without a device name in the settings, the label keeps its present text.
    if (shown_.device_name) {
        set_label_text(device_, *shown_.device_name);
    }
    site_count_ = shown_.site_count;
    address_mode_ = read_address_mode().value_or(address_mode_no_write);
    // The counters are reset before remain_shown() and remain_colour() are asked below, so the
    // answers belong to the new address count and mode.
    model_.counters().reset(shown_.address_count, address_mode_);
    for (int site = 1; site <= 2; ++site) {
        auto& shown = model_.site(site);
        shown.result_text.clear();
        shown.status_line.clear();
        shown.run_progress = 0;
    }
    set_label_text(operator_, "OPERATOR:" + shown_.operator_name);
    const bool range = model_.counters().remain_shown();
    // The caption is recoloured instead of hidden, so the counter row keeps its layout.
    remain_caption_->SetTextColor(colour_of(range ? colour_remain : colour_hidden));
    counters_[0]->SetTextColor(colour_of(model_.counters().remain_colour()));
    // The view is as it was made for this apply: site 2's address labels show
    // until the tag step of this show hides them (outside FROM TAG).
    controls(2).prompt->show();
    controls(2).address->show();
    auto input = read_address_input();
    address_input_ = input.address_input;
    scanner_.configure(input.search, false, site_count_);
    edit_->setEnabled(address_input_);
    set_label_text(controls(1).prompt, address_input_ ? text_prompt_address : "");
    set_label_text(controls(1).address, "");
    render();
}

void CTest_multi2::showEvent(QShowEvent* event)
{
    test_view_page::showEvent(event);
    setFocus();
    set_mode(rd_mode_);
    for (int site = 1; site <= 2; ++site) {
        auto& shown = controls(site);
        shown.reader_name = read_reader_name(site).value_or("");
        shown.nfc->check_mode();
        // An interval of 0 makes the first tag step come as soon as the event loop runs; nfc_tick
        // then changes to the regular interval.
        shown.nfc_timer.start(0);
    }
    // Settings are reloaded only if a change was announced since the last take; otherwise earlier
    // results stay on view. The timers armed above fire from the event loop, so this is done
    // before the first tag step.
    if (take_applied_change()) {
        show_settings();
    }
}

// Starts a run on one site: clears the old result, gathers settings, tag data and callbacks into a
// request, and hands it to the free function of the same name. The returned status decides what is
// shown and whether the site counts as running.
void CTest_multi2::run_site(int site)
{
    const int index = site - 1;
    if (running[index] || run_refused()) {
        return;
    }
    model_.show_code(site, "");
    model_.reset_site(site);
    // Drawn before the attempt, so the previous result is not left standing while the checks run.
    render();
    run_request request;
    request.variant = view_variant::two_site;
    request.site = site;
    request.facts = shown_.facts;
    // The site count is read again here and replaces the one in the facts kept since
    // show_settings.
    request.facts.site_count = read_site_count_setting();
    request.prepare.address_input = address_input_;
    request.prepare.address_mode = read_address_mode();
    request.prepare.tag_address = controls(site).nfc->tag_address();
    request.prepare.tag_device_name = controls(site).nfc->tag_device_name();
    request.devices = seams.devices;
    request.prepare.callback = site_callback(site);
    request.prepare.progress = site_progress(site);
    auto& shown = controls(site);
    const run_attempt attempt =
        benchrun::run_site(request, shown.run_handle, seams.probes, scanner_.pending_address(), seams.runs);
    // Handled before the status, because a taken address needs a successor even when the attempt
    // then fails. The prompt and address labels of site 1 serve the scanner for both sites.
    if (attempt.address_taken) {
        scanner_.expect_address();
        set_label_text(controls(1).prompt, text_prompt_address);
        set_label_text(controls(1).address, "");
        edit_->setFocus();
    }
    switch (attempt.status) {
    case run_attempt::busy:
        return;
    case run_attempt::check_failed:
        model_.show_code(site, attempt.text);
        model_.site(site).run_enabled = true;
        render();
        return;
    case run_attempt::prepare_failed:
        // RUN is enabled and drawn before the message box, which holds this method until it is
        // answered.
        model_.site(site).run_enabled = true;
        render();
        message_box(this, to_wide(attempt.text), L"ERROR", prompt_icon_error);
        return;
    case run_attempt::started:
        // Both flags must be set: the next drain copies the model's flag over running[], so a
        // missing model flag would make the site look idle.
        running[index] = true;
        model_.site(site).running = true;
        return;
    }
}

// The model turns the click into the answer and updates its own state, which is drawn before the
// answer goes to the run. Without a run handle the answer goes nowhere.
void CTest_multi2::reply(int site, bool yes)
{
    const ui_info answer = model_.reply(site, yes);
    render();
    if (auto& handle = controls(site).run_handle) {
        handle->on_ui_reply(answer);
    }
}

void CTest_multi2::process_ui_queue()
{
    const auto entries = queue_.take();
    // One call takes all waiting entries, so a further scheduled call can find the queue empty and
    // has nothing to draw.
    if (entries.empty()) {
        return;
    }
    ++drains_;
    const two_site_events events = model_.apply_all(entries);
    for (int site = 1; site <= 2; ++site) {
        running[site - 1] = model_.site(site).running;
    }
    // Must come before apply_nfc below: both write the result label, and a later render() would
    // replace the tag's text with the model's.
    render();
    if (seams.drained) {
        seams.drained(entries);
    }
    for (int index = 0; index < 2; ++index) {
        for (int value : events.nfc_states[index]) {
            apply_nfc(index + 1, sites_[index].nfc->on_tag_state(value));
        }
        // The restart follows the tag states of the same drain, so those are applied before the
        // reader checks its mode again.
        if (events.nfc_restart[index]) {
            sites_[index].nfc->check_mode();
            sites_[index].nfc_timer.start(0);
        }
    }
    if (events.focus_edit) {
        // Deferred to the event loop, so the focus moves after this drain is finished.
        QTimer::singleShot(0, this, [this] { focus_edit(); });
    }
}

// Draws the model into the widgets and leaves the model unchanged, so it may be called after any
// change to it.
void CTest_multi2::render()
{
    for (int site = 1; site <= 2; ++site) {
        const auto& shown = model_.site(site);
        auto& widgets = controls(site);
        set_label_text(widgets.result, shown.result_text);
        set_label_colour(widgets.result, shown.result_colour);
        const bool closing = station_closing();
        // A site still running keeps its own status line while the station closes; only idle sites
        // show the closing text.
        set_label_text(widgets.status, closing && !shown.running ? text_station_closing : shown.status_line);
        set_bar_value(widgets.run_bar, shown.run_progress);
        set_bar_value(widgets.item_bar, shown.item_progress);
        widgets.run->setEnabled(shown.run_enabled && !shown.running && !closing);
        widgets.run->setVisible(shown.run_visible);
        widgets.yes->setVisible(shown.reply_visible);
        widgets.no->setVisible(shown.reply_visible);
        const QString heading = QString::fromStdString(shown.list_heading);
        // The heading is set only when it is missing or different, which spares the table needless
        // updates.
        if (widgets.list->horizontalHeaderItem(0) == nullptr
            || widgets.list->horizontalHeaderItem(0)->text() != heading) {
            widgets.list->setHorizontalHeaderLabels({heading});
        }
        for (int row = 0; row < 3; ++row) {
            // Rows beyond the model's list become blank: with one entry, rows 1 and 2 are emptied,
            // so no text of a longer list remains.
            const QString text = row < static_cast<int>(shown.list_rows.size())
                                     ? QString::fromStdString(shown.list_rows[static_cast<std::size_t>(row)])
                                     : QString();
            auto* item = widgets.list->item(row, 0);
            if (item == nullptr) {
                // The table takes ownership of the new item; later calls reuse it.
                widgets.list->setItem(row, 0, new QTableWidgetItem(text));
            } else if (item->text() != text) {
                item->setText(text);
            }
        }
    }
    const auto& counts = model_.counters();
    set_label_text(counters_[0], counts.remain_text());
    set_label_text(counters_[1], counts.pass_text());
    set_label_text(counters_[2], counts.fail_text());
    set_label_text(counters_[3], counts.total_text());
}

void CTest_multi2::nfc_tick(int site)
{
    auto& widgets = controls(site);
    // Only the first tick after a start with 0 gets here; it sets the regular pace.
    if (widgets.nfc_timer.interval() == 0) {
        widgets.nfc_timer.setInterval(nfc_tick_ms);
    }
    // The address mode is read afresh at each tick, whereas the reader name dates from the last
    // showEvent.
    apply_nfc(site, widgets.nfc->step(read_address_mode(), widgets.reader_name));
}

// Applies only the fields that the outcome carries; an empty one leaves its widget as it is.
void CTest_multi2::apply_nfc(int site, const nfc_outcome& outcome)
{
    auto& widgets = controls(site);
    apply_nfc_timer(widgets.nfc_timer, outcome.timer);
    if (outcome.result_text) {
        set_label_text(widgets.result, *outcome.result_text);
    }
    if (outcome.result_colour) {
        set_label_colour(widgets.result, *outcome.result_colour);
    }
    if (outcome.prompt) {
        set_label_text(widgets.prompt, *outcome.prompt);
    }
    if (outcome.address_label) {
        set_label_text(widgets.address, *outcome.address_label);
    }
    if (outcome.run_enabled) {
        // Kept in the model too, or the next render() would undo it. The button is set directly
        // because no render() follows, under the same conditions as there: site idle and station
        // not closing.
        model_.site(site).run_enabled = *outcome.run_enabled;
        widgets.run->setEnabled(*outcome.run_enabled && !running[site - 1] && !station_closing());
    }
    if (outcome.edit_visible) {
        edit_->setVisible(*outcome.edit_visible);
    }
    if (outcome.hide_site2_labels) {
        // These labels stay hidden until show_settings shows them again.
        controls(2).prompt->hide();
        controls(2).address->hide();
    }
}

void CTest_multi2::focus_edit()
{
    setFocus();
    if (address_mode_ == address_mode_bar_code) {
        // A disabled field cannot take the focus, and on_barcode_line may have disabled it after
        // the last scan.
        edit_->setEnabled(true);
        edit_->setFocus();
    }
}

// Passes the entered line and both running flags to the scanner, then carries out its outcome on
// the edit field and site 1's labels, which serve both sites here.
void CTest_multi2::on_barcode_line()
{
    const barcode_outcome outcome = scanner_.on_barcode_line(take_edit_line(edit_), running[0], running[1]);
    if (outcome.focus_only) {
        edit_->setFocus();
        return;
    }
    if (outcome.prompt) {
        set_label_text(controls(1).prompt, *outcome.prompt);
    }
    if (outcome.address_label) {
        set_label_text(controls(1).address, *outcome.address_label);
    }
    if (outcome.disable_edit) {
        edit_->setEnabled(false);
    }
    if (outcome.run_site) {
        // The site travels zero-based in the message: site 2 is sent as 1.
        post_message(msg_run_site, run_site_wparam, *outcome.run_site - 1);
    }
}

bool CTest_multi2::operator_id_allowed_now() const
{
    return operator_id_allowed(true, site_count_, running[0], running[1]);
}

void CTest_multi2::switch_mode(bool rd)
{
    // Deferred, so the event that asked for the switch is finished before widgets are hidden or
    // shown.
    QTimer::singleShot(0, this, [this, rd] { set_mode(rd); });
}

bool CTest_multi2::on_enter_or_space(bool enter)
{
    // Space is not used here. False tells the caller that the key was not consumed; Enter is
    // consumed only while a bar code is allowed.
    if (!enter || !two_site_barcode_allowed(address_input_, site_count_, running[0], running[1])) {
        return false;
    }
    on_barcode_line();
    return true;
}

// Refuses to leave the page while either site runs. Otherwise it ends tag reading and releases
// both runs, and showEvent starts the tag timers again on return.
bool CTest_multi2::OnKillActive()
{
    if (running[0] || running[1]) {
        return false;
    }
    for (int site = 1; site <= 2; ++site) {
        auto& widgets = controls(site);
        if (widgets.nfc->state() != 0) {
            apply_nfc(site, widgets.nfc->finish());
        }
        // Stopped after apply_nfc, because the outcome of finish() can itself act on the timer.
        widgets.nfc_timer.stop();
        widgets.run_handle.reset();
    }
    return true;
}

}  // namespace zvbttool::benchrun

// The meta-object code of two_site_view.h, compiled with the code it belongs to.
#include "moc_two_site_view.cpp"
