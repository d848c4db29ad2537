/*
 * Turns handler signals and queued test results into label changes. Both paths run alike: the
 * model processes the input, then sync_running copies the run state, render writes the changed
 * labels, and show_alarms schedules the boxes. The model is created at the first show, so the
 * entry points that can be called earlier test for it. The labels are created once from a table
 * and found by id; the model names ids and never touches a widget.
 */
#include "benchrun/ui/handler_view.h"

#include <QFrame>
#include <QGridLayout>
#include <QPalette>
#include <QTimer>

#include "zvbttool/base/strings.h"
#include "zvbttool/ui/control_ids.h"
#include "zvbttool/ui/prompt.h"

namespace zvbttool::benchrun {

namespace {

QFrame* rule(QWidget* parent, QFrame::Shape shape)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Per site: the captions PASS, FAIL, TOTAL, BIN1 to BIN5 beside their values.
constexpr int handler_captions[2][8] = {
    {1269, 1270, 1271, 1272, 1273, 1274, 1275, 1276},
    {1288, 1289, 1290, 1291, 1292, 1293, 1294, 1295},
};

}  // namespace

CTest_Handler::CTest_Handler(QWidget* parent) : test_view_page(test_view::handler, 155, "TEST_HANDLER", parent)
{
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    create_labels();
    subscribe_applied();
}

CTest_Handler::~CTest_Handler()
{
    // Joins the site threads and takes the view's window off the handler.
    model_.reset();
}

// Uses find, so an unknown id gives null and adds no entry to the map, as operator[] would.
ui_static* CTest_Handler::label(int id) const
{
    const auto found = labels_.find(id);
    return found == labels_.end() ? nullptr : found->second;
}

void CTest_Handler::create_labels()
{
    for (const auto& row : handler_label_table) {
        // A negative id ends the table; rows after it are not read.
        if (row.id < 0)
            break;
        auto* shown = ui::with_control_id(new ui_static(this), row.id);
        shown->SetFaceName(row.face);
        shown->SetFontWeight(row.weight);
        shown->SetFontHeight(row.height);
        shown->SetText(row.text);
        shown->SetTextColor(colour_of(row.colour));
        shown->SetBackColor(colour_of(row.back));
        shown->SetFillBack(row.fill);
        shown->SetAlignment(row.align);
        // A label never gets lower than its font: the view's least height is
        // what its rows need, and the main window makes room for that.
        shown->setMinimumHeight(shown->sizeHint().height());
        // The layout below looks labels up with operator[], which yields null for an id that was
        // never stored. Each id used there, captions and site labels included, therefore needs a
        // row in handler_label_table ahead of its end mark.
        labels_[row.id] = shown;
    }
    // A site's state label has room for a reason on a second line under its text.
    for (const handler_site_ids& ids : handler_sites)
        labels_[ids.state]->setMinimumHeight(2 * labels_[ids.state]->sizeHint().height());
    operator_label_ = labels_[handler_operator_label];

    auto* grid = new QGridLayout(this);
    grid->addWidget(labels_[handler_product_label], 0, 0, 1, 2);
    grid->addWidget(labels_[handler_operator_label], 1, 0, 1, 2);
    auto* totals = new QGridLayout();
    const int captions[] = {1309, 1310, 1311, 1312};
    const int values[] = {handler_total_labels[0], handler_total_labels[1], handler_total_labels[2],
                          handler_yield_label};
    for (int i = 0; i < 4; ++i) {
        // Two caption and value pairs per row: i = 3 gives row 1, with the caption in column 2 and
        // the yield in column 3.
        totals->addWidget(labels_[captions[i]], i / 2, (i % 2) * 2);
        totals->addWidget(labels_[values[i]], i / 2, (i % 2) * 2 + 1);
    }
    grid->addLayout(totals, 0, 3, 2, 2);
    grid->addWidget(rule(this, QFrame::HLine), 2, 0, 1, 5);
    grid->addWidget(rule(this, QFrame::VLine), 3, 2, 1, 1);
    for (int index = 0; index < 2; ++index) {
        const handler_site_ids& ids = handler_sites[index];
        auto* site = new QGridLayout();
        site->addWidget(labels_[ids.title], 0, 0, 1, 2);
        site->addWidget(labels_[ids.state], 1, 0, 1, 2);
        site->addWidget(labels_[ids.result], 2, 0, 1, 2);
        site->addWidget(labels_[ids.status], 3, 0, 1, 2);
        site->addWidget(labels_[ids.bin], 4, 0, 1, 2);
        for (int row = 0; row < 8; ++row) {
            // Rows 0 to 4 hold the site's wide labels, so the eight counters take rows 5 to 12.
            site->addWidget(labels_[handler_captions[index][row]], 5 + row, 0);
            site->addWidget(labels_[ids.values[row]], 5 + row, 1);
        }
        // Site 1 spans columns 0 and 1, site 2 columns 3 and 4; column 2 between them is left to
        // the vertical rule.
        grid->addLayout(site, 3, index == 0 ? 0 : 3, 1, 2);
    }
    // The sites take the room the window has to spare.
    grid->setRowStretch(3, 1);
    setMinimumWidth(900);
    installEventFilter(this);
}

void CTest_Handler::showEvent(QShowEvent* event)
{
    test_view_page::showEvent(event);
    OnShowWindow();
}

void CTest_Handler::OnShowWindow()
{
    if (!model_) {
        handler_view_seams made;
        // These three are taken over only now: assigning them in seams after the first show does
        // not reach the model. seams.drained is different, being read at each drain.
        made.probes = seams.probes;
        made.runs = seams.runs;
        made.devices = seams.devices;
        made.message = [this](const std::string& text, const std::string& caption) {
            message_box(this, to_wide(text), to_wide(caption), caption == "ERROR" ? prompt_icon_error : prompt_icon_none);
        };
        made.notify = [this](int site, const ui_info& info) { OnUiInfo(site, info); };
        model_ = std::make_unique<handler_view_model>(std::move(made));
    }
    // The change reaches the model before show, so the reset it causes is done when the view is
    // set up again.
    if (take_applied_change())
        model_->applied_changed();
    setFocus();
    model_->show(view_target());
    render();
    show_alarms();
}

void CTest_Handler::on_view_message(std::uint32_t id)
{
    if (!model_ || (id != msg_handler_site1 && id != msg_handler_site2))
        return;
    // The test above lets only two ids through, so whatever is not site 1 is site 2.
    model_->on_signal(id == msg_handler_site1 ? 1 : 2);
    sync_running();
    render();
    show_alarms();
}

void CTest_Handler::process_ui_queue()
{
    // The queue is emptied before the model is tested, so entries that arrive without a model are
    // dropped and not kept for later.
    const auto entries = queue_.take();
    if (entries.empty() || !model_)
        return;
    model_->apply(entries);
    sync_running();
    render();
    show_alarms();
    // Called last, with the labels already written, and only for a drain that had entries.
    if (seams.drained)
        seams.drained(entries);
}

// Needs a model; the callers have tested for it or just made it. Each alarm is copied into its own
// timer call, because the list is gone by the time the box opens. With this as the timer's
// context, a view destroyed in the meantime shows no box.
void CTest_Handler::show_alarms()
{
    // After the drain, so no drain runs inside another.
    for (const std::string& alarm : model_->take_alarms())
        QTimer::singleShot(0, this, [this, alarm] { message_box(this, to_wide(alarm), L"ERROR", prompt_icon_error); });
}

void CTest_Handler::on_closing()
{
    if (!model_)
        return;
    model_->show_idle_sites();
    render();
}

void CTest_Handler::ask_leave()
{
    if (!model_)
        return;
    model_->ask_leave();
    render();
}

void CTest_Handler::stay()
{
    if (!model_)
        return;
    model_->stay();
    render();
}

std::vector<std::string> CTest_Handler::take_undelivered_results()
{
    if (!model_)
        return {};
    return model_->take_undelivered_results();
}

// The model counts sites from 1, the running array from 0. Callers run this after a model step
// that can start or end a run, so the array does not lag behind.
void CTest_Handler::sync_running()
{
    running[0] = model_->running(1);
    running[1] = model_->running(2);
}

void CTest_Handler::render()
{
    // Only the labels the model wrote since the last render.
    for (const int id : model_->take_changed_labels()) {
        ui_static* widget = label(id);
        // An id the model reports but the table never created is skipped.
        if (widget == nullptr)
            continue;
        const handler_label& shown = model_->label(id);
        set_label_text(widget, shown.text);
        set_label_colour(widget, shown.colour);
        const QColor back = colour_of(shown.back);
        if (widget->back_color() != back)
            widget->SetBackColor(back);
    }
}

// Without a model nothing can be running, so leaving is allowed. Otherwise the model decides, and
// the labels are rendered even when it refuses, since the attempt may have changed them.
bool CTest_Handler::OnKillActive()
{
    if (!model_)
        return true;
    const bool left = model_->kill_active();
    sync_running();
    render();
    return left;
}

}  // namespace zvbttool::benchrun

// The meta-object code of handler_view.h, compiled with the code it belongs to.
#include "moc_handler_view.cpp"
