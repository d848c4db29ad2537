/*
 * Lets the operator start an APPLY run and follows it step by step on screen. A click leads
 * through a port check and a confirmation to the engine, whose worker then calls back into the
 * page's host methods. Changes that need no answer wait in changes_ and run on the window thread,
 * while questions to the operator hold the worker until they are answered. The end of a run passes
 * through OnTimer, which asks the main window to switch its view. OnInitDialog has to run before
 * rows are shown, since it creates the list's columns.
 */
#include "benchrun/ui/apply_page.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "benchrun/apply/config_sheet.h"
#include "benchrun/apply/page_form.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/ui/benchrun_dlg.h"
#include "benchrun/ui/enter_dlg.h"
#include "benchrun/views/main_window_model.h"
#include "zvbttool/catalogue/catalogue.h"
#include "zvbttool/ui/control_ids.h"
#include "zvbttool/ui/gui_call.h"
#include "zvbttool/ui/permission_dlg.h"
#include "zvbttool/ui/post_call.h"
#include "zvbttool/ui/prompt.h"

namespace zvbttool::benchrun {

namespace {

constexpr int id_apply = 1153;
constexpr int id_step_list = 1072;
constexpr int id_progress = 1080;
constexpr int id_operator_id = 1245;
constexpr int finish_timer = 4024;

struct column_row {
    const char* title;
    int width;
    Qt::Alignment alignment;
};
// A row's position here is its column number. show_rows, set_row_status and OnInitDialog use 0, 1
// and 2 directly, so a reordering has to be carried into them too.
constexpr column_row step_columns[] = {
    {"Item", 50, Qt::AlignLeft | Qt::AlignVCenter},
    {"Description", 300, Qt::AlignLeft | Qt::AlignVCenter},
    {"Status", 150, Qt::AlignCenter},
};

// The APPLY page's form: the button and the operator-ID field.
class apply_form final : public page_form {
public:
    apply_form()
    {
        add(id_apply, control_kind::button, L"APPLY");
        add(id_operator_id, control_kind::edit);
    }
};

// The caller hands the new item to the table with setItem, which then owns it. The column is not
// checked and has to be 0 to 2.
QTableWidgetItem* cell(const std::string& text, int column)
{
    auto* item = new QTableWidgetItem(QString::fromStdString(text));
    item->setTextAlignment(step_columns[column].alignment);
    return item;
}

}  // namespace

ApplyPage::ApplyPage(benchrunDlg* owner, QWidget* parent)
    : CMyMFCPropertyPage(config_page_row_of(config_page::apply).caption, std::make_unique<apply_form>(), parent),
      run_dialog([](QDialog& dialog) { dialog.exec(); }),
      owner_(owner),
      apply_button_(new QPushButton(this)),
      list_(ui::with_control_id(new QTableWidget(this), id_step_list)),
      progress_(ui::with_control_id(new QProgressBar(this), id_progress)),
      engine_(*this)
{
    auto* operator_id = new QLineEdit(this);
    // Both ids have to be the ones apply_form added, because later code reaches the widgets
    // through the form by id.
    bind(id_apply, apply_button_);
    bind(id_operator_id, operator_id);
    apply_button_->setMinimumHeight(48);
    connect(apply_button_, &QPushButton::clicked, this, &ApplyPage::OnApply);

    auto* operator_row = new QHBoxLayout;
    operator_row->addWidget(new QLabel(QStringLiteral("Operator ID :"), this));
    operator_row->addWidget(operator_id, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(apply_button_);
    layout->addLayout(operator_row);
    layout->addWidget(list_, 1);
    layout->addWidget(progress_);
}

// engine_ is the last member declared and so the first destroyed: while its worker ends, the queue
// and its lock still exist.
ApplyPage::~ApplyPage() = default;

void ApplyPage::OnInitDialog()
{
    CMyMFCPropertyPage::OnInitDialog();
    list_->setColumnCount(static_cast<int>(std::size(step_columns)));
    QStringList titles;
    for (const auto& column : step_columns)
        titles << QString::fromLatin1(column.title);
    list_->setHorizontalHeaderLabels(titles);
    for (int i = 0; i < static_cast<int>(std::size(step_columns)); ++i)
        list_->setColumnWidth(i, step_columns[i].width);
    list_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list_->horizontalHeaderItem(2)->setTextAlignment(Qt::AlignCenter);
    list_->verticalHeader()->hide();
    list_->setShowGrid(true);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A marquee: range 0..0, hidden until a run starts.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->hide();
    // Takes over the applied state now, so the first OnShowWindow does not decide on an unset one.
    OnApplied();
}

void ApplyPage::showEvent(QShowEvent* event)
{
    CMyMFCPropertyPage::showEvent(event);
    OnShowWindow();
}

void ApplyPage::OnShowWindow()
{
    // During a run the controls stay as the run's own callbacks left them.
    if (apply_running())
        return;
    std::uint32_t device = 0xFFFFFFFFu;
    // The fallback is set again after a failed read, so nothing the call may have left in device
    // is used.
    if (!dc_get_size(DEVICE_ID, device))
        device = 0xFFFFFFFFu;
    // For an unknown device only the button is disabled. list_stale_ stays set, so the clearing
    // still happens at a later show with a known device.
    if (!zvbtdev::device_is_known(device, true)) {
        enable_control(false, id_apply, form());
        render();
        return;
    }
    const bool open = apply_allowed(engine_.context().applied);
    enable_control(open, id_apply, form());
    enable_control(open, id_operator_id, form());
    // The flag starts true, so the first show with a known device also clears. Setting the row
    // count to 0 keeps the columns and their headers.
    if (list_stale_) {
        set_control_text(id_operator_id, form(), L"");
        list_->setRowCount(0);
        list_stale_ = false;
    }
    render();
}

void ApplyPage::OnAppliedChanged()
{
    if (apply_running())
        return;  // the run's end tells the page
    const bool applied = applied_setting();
    engine_.context().applied = applied;
    // Only marked here: the old rows stay readable until the page is next shown.
    if (!applied)
        list_stale_ = true;
}

void ApplyPage::OnApply()
{
    if (apply_running())
        return;
    std::string error;
    if (!engine_.check_port_conflicts(error)) {
        message_box(this, to_wide(error), text_error_caption, prompt_icon_error);
        return;
    }
    if (message_box(this, to_wide(text_power_ready_question), to_wide(text_warning_caption), prompt_icon_warning,
                    prompt_buttons_yes_no) != prompt_answer_yes)
        return;
    // Reached only after a Yes, so a port conflict or a declined question leaves the earlier
    // applied state in place.
    engine_.reset_applied_state();
    engine_.start();
}

void ApplyPage::OnTimer(int timer)
{
    if (timer != finish_timer)
        return;
    const apply_end end = engine_.on_finish_timer();
    // Save problems are shown before the view switch is posted, so the operator reads them while
    // still on this page.
    if (!end.save_problems.empty())
        message_box(this, to_wide(end.save_problems), text_error_caption, prompt_icon_error);
    if (owner_ != nullptr)
        owner_->notify_target()->post(msg_view_switch, view_switch_wparam, end.view_request);
}

// ---- apply_host: called on the worker thread ----

void ApplyPage::show_rows(const std::vector<apply_row>& rows)
{
    // The rows are captured by copy, because the worker goes on and its vector may be gone when
    // the change runs.
    post_to_window([this, rows] {
        list_->setRowCount(0);
        list_->setRowCount(static_cast<int>(rows.size()));
        for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
            list_->setItem(i, 0, cell(rows[i].item, 0));
            list_->setItem(i, 1, cell(rows[i].description, 1));
            list_->setItem(i, 2, cell("", 2));
        }
    });
}

void ApplyPage::set_row_status(std::size_t row, const std::string& status)
{
    // row counts from 0 in the list show_rows last set, so 2 is the third step. The queue keeps
    // order, so those rows exist by then; setItem deletes the cell it replaces.
    post_to_window([this, row, status] { list_->setItem(static_cast<int>(row), 2, cell(status, 2)); });
}

void ApplyPage::run_started()
{
    post_to_window([this] {
        enable_control(false, id_apply, form());
        render();
        progress_->show();
    });
}

std::string ApplyPage::take_operator_id()
{
    std::string text;
    // The call returns only after the lambda has run, which makes capturing the local text by
    // reference valid. Reading, disabling and hiding happen in one call, so the operator cannot
    // edit the ID after it was taken.
    ui::gui_call(this, [this, &text] {
        text = get_control_text(id_operator_id, form());
        enable_control(false, id_operator_id, form());
        form().control(id_operator_id)->visible = false;
        render();
    });
    return text;
}

std::string ApplyPage::request_input(int prompt)
{
    std::string text;
    ui::gui_call(this, [this, prompt, &text] {
        CEnterDlg dialog(prompt, this);
        run_dialog(dialog);
        // A dialog closed without acceptance gives an empty string, the same as an accepted empty
        // entry.
        if (dialog.result() == QDialog::Accepted)
            text = dialog.entered_text;
    });
    return text;
}

bool ApplyPage::request_permission_key(std::string& key)
{
    bool accepted = false;
    ui::gui_call(this, [this, &key, &accepted] {
        PermissionDlg dialog(this);
        run_dialog(dialog);
        accepted = dialog.accepted;
        // key is written only on acceptance; otherwise the caller's value stays as it was.
        if (accepted)
            key = zvbttool::to_multibyte(dialog.key);
    });
    return accepted;
}

void ApplyPage::start_finish_timer()
{
    // No delay is involved: OnTimer runs as soon as the window thread reaches it, after the
    // changes queued earlier.
    post_to_window([this] { OnTimer(finish_timer); });
}

void ApplyPage::finish_apply(bool applied, const std::string& last_error)
{
    post_to_window([this, applied, last_error] {
        enable_control(apply_allowed(applied), id_apply, form());
        enable_control(apply_allowed(applied), id_operator_id, form());
        // Undoes the hiding done by take_operator_id, and changes nothing if the run ended before
        // asking for the ID.
        form().control(id_operator_id)->visible = true;
        render();
        progress_->hide();
        update();
        // An empty last_error alone selects the success box, while applied governs only the two
        // controls. The box comes last so that the finished state is already set behind it.
        if (!last_error.empty())
            message_box(this, to_wide(last_error), text_error_caption, prompt_icon_error);
        else
            message_box(this, to_wide(text_go_to_test_page), to_wide(text_configure_successfully),
                        prompt_icon_none);
    });
}

void ApplyPage::post_to_window(std::function<void()> change)
{
    {
        const std::lock_guard<std::mutex> guard(changes_lock_);
        changes_.push_back(std::move(change));
    }
    // Posted after the lock is released, since drain_changes takes the same lock. Each change
    // posts its own drain: if two changes are queued before the first drain, that one runs both
    // and the second finds the queue empty.
    ui::post_call(this, [this] { drain_changes(); });
}

void ApplyPage::drain_changes()
{
    std::deque<std::function<void()>> taken;
    {
        const std::lock_guard<std::mutex> guard(changes_lock_);
        // The changes run from the local queue with the lock free, because one may open a message
        // box and the worker must still be able to queue more meanwhile.
        taken.swap(changes_);
    }
    for (auto& change : taken)
        change();
}

}  // namespace zvbttool::benchrun

// The meta-object code of apply_page.h, compiled with the code it belongs to.
#include "moc_apply_page.cpp"
