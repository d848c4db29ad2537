/*
 * Draws the main window from snapshots of main_model and turns button clicks into calls on it.
 * Jobs do not touch the widgets: their notifications arrive through notify_ at on_message(), which
 * redraws, shows queued errors or opens the debug dialog. render() is the one place that copies
 * model state into the widgets, and it also completes a postponed close. That close is held in
 * close_pending_, which locks the buttons until no job runs. build() must have created the widgets
 * before the first render().
 */
#include "burnix/ui/burnix_dlg.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <ctime>
#include <filesystem>

#include "burnix/ui/configure_dlg.h"
#include "burnix/ui/debug_dlg.h"
#include "burnix/ui/slot_table.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/module.h"
#include "zvbttool/platform/serial_list.h"
#include "zvbttool/ui/elided_label.h"
#include "zvbttool/ui/escape_guard.h"
#include "zvbttool/ui/prompt.h"
#include "zvbttool/ui/ui_static.h"

namespace burnix {

namespace {

constexpr const char* text_close_when_ended = "Devices are still running. Close the program when they have ended?";

QColor to_qcolor(std::uint32_t colorref)
{
    const rgb parts = colour_parts(colorref);
    return QColor(parts.red, parts.green, parts.blue);
}

// The looks of a painted field: face, height -30, weight 300, black background.
zvbttool::ui_static* painted(QWidget* parent, const wchar_t* face, const std::wstring& text, std::uint32_t colour,
                            int alignment)
{
    auto* field = new zvbttool::ui_static(parent);
    field->SetFaceName(face);
    field->SetFontHeight(-30);
    field->SetFontWeight(300);
    field->SetText(text);
    field->SetTextColor(to_qcolor(colour));
    field->SetBackColor(QColor(0, 0, 0));
    field->SetFillBack(true);
    field->SetAlignment(alignment);
    field->setMinimumHeight(40);
    return field;
}

void show_error(QWidget* parent, const std::string& text)
{
    zvbttool::message_box(parent, zvbttool::to_wide(text), L"ERROR", zvbttool::prompt_icon_error);
}

}  // namespace

std::string main_window_title(const std::array<int, 4>& version)
{
    return zvbttool::format_string("BURNIXMF Ver:%d.%d.%d.%d", version[0], version[1], version[2], version[3]);
}

rgb colour_parts(std::uint32_t colorref)
{
    // Red sits in the lowest byte, the reverse of the usual RRGGBB notation: 0x000080FF gives red
    // 255, green 128, blue 0. The top byte is ignored.
    return {static_cast<int>(colorref & 0xFF), static_cast<int>((colorref >> 8) & 0xFF),
            static_cast<int>((colorref >> 16) & 0xFF)};
}

// notify_ is declared before model_ and so is constructed first, which makes the pointer given to
// the model valid. Keep that order in the class. The three std::function members get working
// defaults here and can be replaced before the buttons are used.
CBurnixDlg::CBurnixDlg(job_factory factory, QWidget* parent)
    : QDialog(parent),
      list_ports([] { return zvbttool::platform::serial_device_paths(); }),
      run_configure([](CConfigure& dialog) { return dialog.exec() == QDialog::Accepted; }),
      run_debug([](QDialog& dialog) { return dialog.exec() == QDialog::Accepted; }),
      notify_(std::make_unique<qt_notify_target>(
          this, [this](std::uint32_t id, std::uintptr_t wparam, std::intptr_t lparam) { on_message(id, wparam, lparam); })),
      model_(std::make_unique<main_model>(std::move(factory), notify_.get()))
{
    build();
    zvbttool::ui::keep_open_on_escape(this);
    setWindowTitle(QString::fromStdString(main_window_title(zvbttool::platform::module_version())));
    const std::string program = zvbttool::platform::executable_path();
    // The model gets the folder of the executable, so "/opt/tool/burnix" becomes "/opt/tool". If
    // the path is unknown, it gets an empty string.
    model_->SetDefaultSettings(program.empty() ? std::string() : std::filesystem::path(program).parent_path().string());
    model_->UpdateCounters();
    // The first drawing is done directly, without waiting for a notification.
    render();
}

// The model must go while notify_ still exists, because jobs that are just ending post through it.
CBurnixDlg::~CBurnixDlg()
{
    // Closing waits for the running jobs; what still posts now is dropped with this window.
    model_.reset();
}

void CBurnixDlg::build()
{
    auto* top = new QGridLayout;
    product_ = painted(this, L"GulimChe", L"0000", colour_info, zvbttool::ui_static_align_left);
    checksum_flash_ = painted(this, L"GulimChe", L"0000", colour_info, zvbttool::ui_static_align_right);
    checksum_eeprom_ = painted(this, L"GulimChe", L"0000", colour_info, zvbttool::ui_static_align_right);
    pass_ = painted(this, L"GulimChe", L"00000", colour_pass_count, zvbttool::ui_static_align_right);
    fail_ = painted(this, L"GulimChe", L"00000", colour_fail_count, zvbttool::ui_static_align_right);
    total_ = painted(this, L"GulimChe", L"00000", colour_total_count, zvbttool::ui_static_align_right);
    // Operators read these against the release notes: room for four of the
    // widest hexadecimal digits, as the counters have for their five digits.
    for (zvbttool::ui_static* checksum : {checksum_flash_, checksum_eeprom_})
        checksum->ReserveWidth(4, L"0123456789ABCDEF");
    for (zvbttool::ui_static* counter : {pass_, fail_, total_})
        counter->ReserveWidth(5, L"0123456789");
    top->addWidget(new QLabel(QStringLiteral("Product Name"), this), 0, 0);
    top->addWidget(product_, 0, 1, 1, 3);
    top->addWidget(new QLabel(QStringLiteral("CheckSum (FLASH)"), this), 1, 0);
    top->addWidget(checksum_flash_, 1, 1);
    top->addWidget(new QLabel(QStringLiteral("CheckSum (EEPROM)"), this), 1, 2);
    top->addWidget(checksum_eeprom_, 1, 3);
    top->addWidget(new QLabel(QStringLiteral("PASS"), this), 0, 4);
    top->addWidget(pass_, 0, 5);
    top->addWidget(new QLabel(QStringLiteral("FAIL"), this), 1, 4);
    top->addWidget(fail_, 1, 5);
    top->addWidget(new QLabel(QStringLiteral("Total"), this), 2, 4);
    top->addWidget(total_, 2, 5);

    configure_ = new QPushButton(QStringLiteral("CONFIGURE"), this);
    run_ = new QPushButton(QStringLiteral("RUN"), this);
    run_->setFont(zvbttool::ui_static_font(L"Times New Roman", 35, 900));
    run_->setMinimumHeight(60);
    configure_->setMinimumHeight(60);
    top->addWidget(configure_, 0, 6, 3, 1);
    top->addWidget(run_, 0, 7, 3, 1);
    connect(configure_, &QPushButton::clicked, this, &CBurnixDlg::OnConfigure);
    connect(run_, &QPushButton::clicked, this, &CBurnixDlg::OnRun);

    auto* slot_grid = new QGridLayout;
    // The table ends at the row whose device is -1. The device number indexes the widget arrays
    // directly, so each row needs a distinct number from 0 to device_slot_count - 1.
    for (const slot_row* row = slot_table; row->device != -1; ++row) {
        const int n = row->device;
        auto* group = new QGroupBox(QStringLiteral("DEVICE %1").arg(n), this);
        auto* box = new QGridLayout(group);
        port_[n] = new QLineEdit(group);
        port_[n]->setReadOnly(true);
        status_[n] = painted(group, L"Times New Roman", L"", colour_status, zvbttool::ui_static_align_center);
        status_[n]->setMinimumWidth(160);
        progress_[n] = new QProgressBar(group);
        progress_[n]->setTextVisible(false);
        // A range of 0 to 1 shows a bar at rest, while render() uses 0 to 0 for the moving one.
        progress_[n]->setRange(0, 1);
        // A failure and a missing log row: two lines, each cut in its middle when too wide.
        error_[n] = new zvbttool::ui::elided_label(2, group);
        error_[n]->setStyleSheet(QStringLiteral("color: red"));
        slot_run_[n] = new QPushButton(QStringLiteral("run"), group);
        // Hidden fields keep their room, so the window does not jump as slots start and end.
        for (QWidget* field : {static_cast<QWidget*>(progress_[n]), static_cast<QWidget*>(error_[n])}) {
            QSizePolicy policy = field->sizePolicy();
            policy.setRetainSizeWhenHidden(true);
            field->setSizePolicy(policy);
        }
        box->addWidget(port_[n], 0, 0);
        box->addWidget(slot_run_[n], 0, 1);
        box->addWidget(status_[n], 1, 0, 1, 2);
        box->addWidget(progress_[n], 2, 0, 1, 2);
        box->addWidget(error_[n], 3, 0, 1, 2);
        // Four slots to a row: device 5 lands in row 5 / 4 = 1, column 5 % 4 = 1.
        slot_grid->addWidget(group, n / 4, n % 4);
        const int id = row->run_button;
        // The id is captured by value because the loop variable is gone by the time of the click.
        // The model is given this button id, not the device number.
        connect(slot_run_[n], &QPushButton::clicked, this, [this, id] { OnRunButton(id); });
    }

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(slot_grid);
}

// Copies one snapshot into all the widgets, so the fields shown together belong to the same state.
// Runs on the window's thread, after notifications as well as directly after button actions.
void CBurnixDlg::render()
{
    // Acknowledge first, then copy: a change landing between the two calls is already in the
    // snapshot. In the reverse order, a change could be marked as taken without having been drawn.
    model_->view_taken();
    const main_view view = model_->snapshot();
    for (int n = 0; n < slot_count; ++n) {
        const slot_view& slot = view.devices[n];
        port_[n]->setText(QString::fromStdString(slot.port));
        status_[n]->SetText(zvbttool::to_wide(slot.status));
        status_[n]->SetTextColor(to_qcolor(slot.status_colour));
        error_[n]->set_full_text(QString::fromStdString(slot.error));
        error_[n]->setVisible(slot.error_visible);
        progress_[n]->setVisible(slot.progress_visible);
        progress_[n]->setRange(0, slot.progress_visible ? 0 : 1);  // a running marquee, or stopped
        slot_run_[n]->setVisible(slot.run_visible);
        // While a close is pending, the slot buttons, RUN and CONFIGURE stay locked whatever the
        // model allows, so the operator cannot start another job and delay the close.
        slot_run_[n]->setEnabled(slot.run_enabled && !close_pending_);
    }
    product_->SetText(zvbttool::to_wide(view.product_name));
    checksum_flash_->SetText(zvbttool::to_wide(view.checksum_flash));
    checksum_eeprom_->SetText(zvbttool::to_wide(view.checksum_eeprom));
    pass_->SetText(zvbttool::to_wide(view.pass_text));
    fail_->SetText(zvbttool::to_wide(view.fail_text));
    total_->SetText(zvbttool::to_wide(view.total_text));
    run_->setEnabled(view.run_enabled && !close_pending_);
    configure_->setEnabled(view.configure_enabled && !close_pending_);

    // The last job's end leads here and carries out the postponed close. The zero timer lets the
    // current handler return to the event loop before the window closes.
    if (close_pending_ && !model_->AnyJobRunning())
        QTimer::singleShot(0, this, [this] { close(); });
}

void CBurnixDlg::on_message(std::uint32_t id, std::uintptr_t wparam, std::intptr_t lparam)
{
    // Ids not listed here are dropped silently.
    switch (id) {
    case msg_view_changed:
        render();
        break;
    case msg_error:
        show_errors();
        break;
    case msg_debug_request:
        OnDebugRequest(wparam, lparam);
        break;
    default:
        break;
    }
}

// Takes the collected errors from the model and shows them one at a time, each box waiting for the
// operator.
void CBurnixDlg::show_errors()
{
    for (const std::string& error : model_->take_errors())
        show_error(this, error);
}

// An empty text from the model means there is nothing to report. The window is redrawn before a
// message box opens, so the operator sees the current state behind it.
void CBurnixDlg::OnRun()
{
    const std::string error = model_->OnRun();
    render();
    if (!error.empty())
        show_error(this, error);
}

void CBurnixDlg::OnRunButton(int button_id)
{
    const std::string error = model_->OnRunButton(button_id);
    render();
    if (!error.empty())
        show_error(this, error);
}

// Opens the configuration dialog unless the model answers with a reason to refuse, which is shown
// instead.
void CBurnixDlg::OnConfigure()
{
    const std::string busy = model_->OnConfigure();
    if (!busy.empty()) {
        show_error(this, busy);
        return;
    }
    // The ports are listed anew each time the dialog opens, so a newly plugged adapter can appear
    // without a restart.
    CConfigure dialog(model_->GetConfig(), list_ports(), this);
    // The configuration reaches the model through this callback while the dialog is still open,
    // not from the dialog's result below.
    dialog.hand_over = [this](const zvbttool::flash_config& config) { model_->SetConfig(config); };
    if (!run_configure(dialog))
        return;
    // Runs only after the dialog was accepted; a cancelled dialog returns above without this step.
    model_->configuration_accepted(std::time(nullptr));
    render();
}

// Both message values must match, otherwise the request is ignored without any sign. The edited
// values reach the model only if the dialog ends with OK.
void CBurnixDlg::OnDebugRequest(std::uintptr_t wparam, std::intptr_t lparam)
{
    if (!debug_access_matches(wparam, lparam))
        return;
    CDebugDlg dialog(model_->debug(), this);
    if (run_debug(dialog))
        model_->set_debug(dialog.values);
}

// Shared by reject() and closeEvent(). With no job running it allows the close at once; otherwise
// it returns false even after a yes, because render() closes the window later.
bool CBurnixDlg::may_close()
{
    if (!model_->AnyJobRunning())
        return true;
    // Once a close is pending, further attempts are refused without asking again.
    if (!close_pending_) {
        const auto answer = zvbttool::message_box(this, zvbttool::to_wide(text_close_when_ended), L"Burnix",
                                                  zvbttool::prompt_icon_question, zvbttool::prompt_buttons_yes_no);
        close_pending_ = answer == zvbttool::prompt_answer_yes;
        // Jobs may have ended while the question was open, with no further notification to come.
        // This call locks the buttons and, if nothing runs any more, starts the close.
        render();
    }
    return false;
}

void CBurnixDlg::close_on_signal()
{
    // Set without a question, since a signal may come with no operator present to answer one.
    close_pending_ = true;
    render();  // closes once no job runs (at once when none does)
}

void CBurnixDlg::reject()
{
    if (may_close())
        QDialog::reject();
}

void CBurnixDlg::closeEvent(QCloseEvent* event)
{
    // An ignored event keeps the window open. For a visible dialog, the base class below calls
    // reject(), so may_close() is asked a second time and must still agree.
    if (!may_close()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

}  // namespace burnix

// The meta-object code of burnix_dlg.h, compiled with the code it belongs to.
#include "moc_burnix_dlg.cpp"
