/*
 * Lets the operator edit a configuration, save or load it as a settings file, and apply it. The
 * widgets mirror form_: their signals write into it, render() copies it back, and rendering_ keeps
 * the two from feeding each other. Validation carries the form into config_.settings, which is
 * what gets saved or applied. Apply runs on worker_ with a copy of the form, calling back through
 * seams that move dialogs and widget changes to the window thread. While applying_ is set, the
 * dialog refuses to close by itself and the controls are disabled; the worker ends this with a
 * posted call.
 */
#include "burnix/ui/configure_dlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "burnix/apply_worker.h"
#include "burnix/settings_file.h"
#include "zvbttool/ui/gui_call.h"
#include "zvbttool/ui/pickers.h"
#include "zvbttool/ui/post_call.h"
#include "burnix/ui/script_choice.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/ui/permission_dlg.h"
#include "zvbttool/ui/prompt.h"

namespace burnix {

using zvbttool::ui::folder_display_text;
using zvbttool::ui::remembered_picker;

namespace {

// The worker's closing message: only this id with exactly these values closes the dialog.
constexpr std::uint32_t msg_apply_done = 1080;
constexpr std::uintptr_t apply_done_wparam = 5432;
constexpr std::intptr_t apply_done_lparam = 30600;

const std::string script_filter = "ZVKM MP Script File (*.msf);;All file (*)";

std::string settings_filter() { return std::string(zvbttool::settings_file_filter); }

void show_error(QWidget* parent, const std::string& text)
{
    zvbttool::message_box(parent, zvbttool::to_wide(text), L"ERROR", zvbttool::prompt_icon_error);
}

void show_information(QWidget* parent, const char* text)
{
    zvbttool::message_box(parent, zvbttool::to_wide(text), L"INFORMATION", zvbttool::prompt_icon_question);
}

// Brings a combo box in line with its state. An index of -1 leaves nothing selected.
void render_combo(QComboBox* box, const combo_state& state)
{
    QStringList items;
    for (const auto& item : state.items)
        items << QString::fromStdString(item);
    QStringList current;
    for (int i = 0; i < box->count(); ++i)
        current << box->itemText(i);
    // The list is rebuilt only when the texts differ. Clearing and refilling also moves the
    // current index and emits its signal, which is why render() holds rendering_ around these
    // calls.
    if (current != items) {
        box->clear();
        box->addItems(items);
    }
    box->setCurrentIndex(state.index);
    box->setEnabled(state.enabled);
}

// Cancelling gives no value at all, which the caller can tell apart from an accepted but empty
// key. The decision is read from the dialog's accepted member, not from the result of exec().
std::optional<std::string> show_permission_dialog(QWidget* parent)
{
    zvbttool::PermissionDlg dialog(parent);
    dialog.exec();
    if (!dialog.accepted)
        return std::nullopt;
    return zvbttool::to_multibyte(dialog.key);
}

}  // namespace

// The order matters: build() creates the widgets, init_form() prepares the form with the given
// ports, ShowSettings() puts the stored settings into it, and only then can render() draw it. The
// dialog edits its own config_, and the caller sees changes only through hand_over.
CConfigure::CConfigure(const zvbttool::flash_config& config, const std::vector<std::string>& ports, QWidget* parent)
    : QDialog(parent),
      ask_permission_key(show_permission_dialog),
      config_(config),
      notify_(std::make_unique<qt_notify_target>(
          this, [this](std::uint32_t id, std::uintptr_t wparam, std::intptr_t lparam) { on_message(id, wparam, lparam); }))
{
    setWindowTitle(QStringLiteral("CONFIGURE"));
    setModal(true);
    build();
    init_form(form_, ports, config_.settings);
    ShowSettings(form_, config_.settings);
    render();
}

CConfigure::~CConfigure()
{
    // The dialog does not close while Apply runs; the worker's last act is a post.
    if (worker_.joinable())
        worker_.join();
}

void CConfigure::build()
{
    // Everything the operator can use sits under this one widget, so OnApply() can lock it all
    // with a single call.
    controls_ = new QWidget(this);

    script_ = new QLineEdit(controls_);
    script_->setReadOnly(true);
    auto* script_browse = new QPushButton(QStringLiteral("Browse"), controls_);
    auto* load_group = new QGroupBox(QStringLiteral("Load File"), controls_);
    auto* load_row = new QHBoxLayout(load_group);
    load_row->addWidget(script_, 1);
    load_row->addWidget(script_browse);

    mode_ = new QComboBox(controls_);
    auto* mode_group = new QGroupBox(QStringLiteral("Select Write Mode"), controls_);
    auto* mode_row = new QHBoxLayout(mode_group);
    mode_row->addWidget(new QLabel(QStringLiteral("Write Mode"), mode_group));
    mode_row->addWidget(mode_, 1);

    indicator_ = new QTableWidget(2, static_cast<int>(std::size(support_items)), controls_);
    auto* indicator_group = new QGroupBox(QStringLiteral("Support Item Indicator"), controls_);
    auto* indicator_row = new QHBoxLayout(indicator_group);
    indicator_row->addWidget(indicator_);
    indicator_->verticalHeader()->hide();
    indicator_->setSelectionBehavior(QAbstractItemView::SelectRows);
    indicator_->setShowGrid(true);
    for (int column = 0; column < static_cast<int>(std::size(support_items)); ++column) {
        indicator_->setHorizontalHeaderItem(column, new QTableWidgetItem(QString::fromLatin1(support_items[column])));
        // The first column is one pixel wider; the fixed width below counts on these same numbers.
        indicator_->setColumnWidth(column, column == 0 ? 45 : 44);
        for (int row = 0; row < 2; ++row) {
            auto* item = new QTableWidgetItem(QString::fromLatin1(row == 0 ? support_boot[column] : support_vodx[column]));
            item->setTextAlignment(Qt::AlignCenter);
            indicator_->setItem(row, column, item);
        }
    }
    indicator_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    indicator_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    indicator_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The table is sized to fit its content exactly, since its scroll bars are off. With ten
    // columns the width would be 45 + 44 * 9 = 441 pixels plus the frame on both sides. A changed
    // column width must be changed in both places.
    const int frame = 2 * indicator_->frameWidth();
    indicator_->setFixedHeight(indicator_->horizontalHeader()->sizeHint().height() + 2 * indicator_->rowHeight(0) + frame);
    indicator_->setFixedWidth(45 + 44 * (static_cast<int>(std::size(support_items)) - 1) + frame);
    // The table only informs, so it takes no selection or editing.
    indicator_->setEnabled(false);

    auto* interface_group = new QGroupBox(QStringLiteral("Interface"), controls_);
    auto* interface_grid = new QGridLayout(interface_group);
    interface_grid->addWidget(new QLabel(QStringLiteral("Port"), interface_group), 0, 1);
    interface_grid->addWidget(new QLabel(QStringLiteral("Baudrate"), interface_group), 0, 2);
    for (int n = 0; n < zvbttool::device_slot_count; ++n) {
        checks_[n] = new QCheckBox(QStringLiteral("DEVICE %1").arg(n), interface_group);
        ports_[n] = new QComboBox(interface_group);
        ports_[n]->setMinimumContentsLength(16);
        bauds_[n] = new QComboBox(interface_group);
        interface_grid->addWidget(checks_[n], n + 1, 0);
        interface_grid->addWidget(ports_[n], n + 1, 1);
        interface_grid->addWidget(bauds_[n], n + 1, 2);
        // Here and in the handlers below, changes made by render() are ignored. Otherwise a
        // half-drawn widget could write a passing value, such as the index of a list just being
        // cleared, back into the form.
        connect(checks_[n], &QCheckBox::toggled, this, [this, n](bool checked) {
            if (!rendering_)
                form_.devices[n].ticked = checked;
        });
        connect(ports_[n], &QComboBox::currentIndexChanged, this, [this, n](int index) {
            if (!rendering_)
                form_.devices[n].port.index = index;
        });
        connect(bauds_[n], &QComboBox::currentIndexChanged, this, [this, n](int index) {
            if (!rendering_)
                form_.devices[n].baud.index = index;
        });
    }
    connect(mode_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!rendering_)
            form_.write_mode.index = index;
    });

    auto* system_group = new QGroupBox(QStringLiteral("System"), controls_);
    auto* system_grid = new QGridLayout(system_group);
    log_directory_ = new QCheckBox(QStringLiteral("Log Directory"), system_group);
    log_folder_ = new QLineEdit(system_group);
    log_folder_->setReadOnly(true);
    log_browse_ = new QPushButton(QStringLiteral("Browse"), system_group);
    alarm_ = new QCheckBox(QStringLiteral("Enable Failed Alarm"), system_group);
    system_grid->addWidget(log_directory_, 0, 0);
    system_grid->addWidget(log_folder_, 0, 1);
    system_grid->addWidget(log_browse_, 0, 2);
    system_grid->addWidget(alarm_, 1, 0, 1, 3);
    // Connected to clicked and not toggled: setChecked() in render() does not emit clicked, so the
    // handler, which itself calls render(), is not entered again.
    connect(log_directory_, &QCheckBox::clicked, this, &CConfigure::OnLogDirectory);
    connect(alarm_, &QCheckBox::toggled, this, [this](bool checked) {
        if (!rendering_)
            form_.alarm = checked;
    });

    auto* save = new QPushButton(QStringLiteral("Save"), controls_);
    auto* load = new QPushButton(QStringLiteral("Load"), controls_);
    auto* apply = new QPushButton(QStringLiteral("Apply"), controls_);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), controls_);
    // Enter in the dialog presses Apply.
    apply->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(save);
    buttons->addWidget(load);
    buttons->addStretch(1);
    buttons->addWidget(apply);
    buttons->addWidget(cancel);

    // A child of the dialog and not of controls_, so the bar stays enabled while the controls are
    // locked during Apply.
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 0);  // marquee
    progress_->setTextVisible(false);
    progress_->hide();
    QSizePolicy progress_policy = progress_->sizePolicy();
    progress_policy.setRetainSizeWhenHidden(true);
    progress_->setSizePolicy(progress_policy);

    auto* column = new QVBoxLayout(controls_);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(load_group);
    column->addWidget(mode_group);
    column->addWidget(indicator_group);
    column->addWidget(interface_group);
    column->addWidget(system_group);
    column->addLayout(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(controls_);
    layout->addWidget(progress_);

    connect(script_browse, &QPushButton::clicked, this, &CConfigure::OnBrowseScript);
    connect(log_browse_, &QPushButton::clicked, this, &CConfigure::OnBrowseLogDir);
    connect(save, &QPushButton::clicked, this, &CConfigure::OnSave);
    connect(load, &QPushButton::clicked, this, &CConfigure::OnLoad);
    connect(apply, &QPushButton::clicked, this, &CConfigure::OnApply);
    connect(cancel, &QPushButton::clicked, this, &CConfigure::reject);
}

// Copies form_ into the widgets. Call it after each change made to the form in code; changes by
// the operator are already in both.
void CConfigure::render()
{
    // Must be set before the first widget changes and cleared after the last. Left set, it would
    // make the form ignore the operator's input.
    rendering_ = true;
    script_->setText(QString::fromStdString(form_.script_path));
    render_combo(mode_, form_.write_mode);
    for (int n = 0; n < zvbttool::device_slot_count; ++n) {
        const device_form& device = form_.devices[n];
        checks_[n]->setChecked(device.ticked);
        checks_[n]->setEnabled(device.usable);
        render_combo(ports_[n], device.port);
        render_combo(bauds_[n], device.baud);
    }
    log_directory_->setChecked(form_.log_directory);
    log_folder_->setText(QString::fromStdString(form_.log_folder));
    log_browse_->setEnabled(form_.log_browse_enabled);
    alarm_->setChecked(form_.alarm);
    rendering_ = false;
}

// Reads the chosen script into config_ and selects the write mode that fits it. A cancelled picker
// changes nothing.
void CConfigure::OnBrowseScript()
{
    const auto path = remembered_picker("MP script").open_file(this, script_filter, form_.script_path);
    if (!path)
        return;
    // The path is shown before the script is read, so it stays in the field even if reading
    // reports an error.
    form_.script_path = *path;
    render();
    const script_choice choice = load_script_choice(config_, *path);
    if (!choice.error.empty()) {
        show_error(this, choice.error);
        return;
    }
    // The list always holds both modes: the selection cannot fail.
    (void)SelectWriteMode(form_, choice.vodx);
    render();
}

void CConfigure::OnBrowseLogDir()
{
    const auto folder = remembered_picker("log folder").folder(this, "Select folder", form_.log_folder);
    if (!folder)
        return;
    form_.log_folder = folder_display_text(*folder);
    render();
}

void CConfigure::OnLogDirectory(bool ticked)
{
    // The qualifier picks the free function that works on the form; without it the name would find
    // this member.
    burnix::OnLogDirectory(form_, ticked);
    render();
}

// Validation comes before the file picker, so the operator is not asked for a name when the form
// is refused. It is also the step that passes the form to the settings written below.
void CConfigure::OnSave()
{
    const std::string error = ValidateSettings(form_, config_.settings);
    if (!error.empty()) {
        show_error(this, error);
        return;
    }
    const auto path = remembered_picker("settings file").save_file(this, settings_filter(), zvbttool::settings_file_extension);
    if (!path)
        return;
    const std::string failure = zvbttool::save_settings_file(*path, config_.settings);
    if (!failure.empty()) {
        show_error(this, failure);
        return;
    }
    show_information(this, zvbttool::settings_save_success);
}

// Loads a settings file, shows it, and then reads the script it names. The success message appears
// only if both steps went well; without a script path the second step is skipped.
void CConfigure::OnLoad()
{
    const auto path = remembered_picker("settings file").open_file(this, settings_filter());
    if (!path)
        return;
    const std::string refused = zvbttool::load_settings_file(*path, config_.settings);
    if (!refused.empty()) {
        show_error(this, refused);
        return;
    }
    ShowSettings(form_, config_.settings);
    render();
    // The script the file names is read as if the operator had chosen it, so the
    // record's items always belong to the script the dialog shows and saves.
    std::string script;
    if (zvbttool::settings_get_string(config_.settings, zvbttool::key_msf_path, script) && !script.empty()) {
        const script_choice choice = load_script_choice(config_, script);
        if (!choice.error.empty()) {
            show_error(this, choice.error);
            return;
        }
        // A VODX script forces its mode. For another script, the mode loaded from the settings
        // file stays selected and the list is merely unlocked.
        if (choice.vodx)
            (void)SelectWriteMode(form_, true);  // the list always holds both modes
        else
            form_.write_mode.enabled = true;
        render();
    }
    show_information(this, zvbttool::settings_load_success);
}

// Callers pass lambdas that fill local variables by reference and read them right afterwards, so
// this must return only after fn has run. Use post_call where the worker need not wait.
void CConfigure::on_window_thread(const std::function<void()>& fn) { zvbttool::ui::gui_call(this, fn); }

// Locks the form and starts the worker. The outcome comes back later: apply_ended() unlocks the
// controls, and a separate message closes the dialog when the worker asks for it.
void CConfigure::OnApply()
{
    // A second press while the worker runs is ignored.
    if (applying_)
        return;
    applying_ = true;
    controls_->setEnabled(false);
    // Collects the thread of an earlier Apply before worker_ is assigned again. applying_ is
    // cleared only by that thread's final post, so there is next to nothing left to wait for.
    if (worker_.joinable())
        worker_.join();

    // The controls cannot change while the worker runs: it validates this copy
    // into the record, which the window thread leaves alone until the end.
    const configure_form snapshot = form_;
    const std::uint32_t eeprom_size = eeprom_size_;
    // The lambda holds its own copies of the form and the size, so they live as long as the
    // thread's function. The references to snapshot in the seams below rely on that.
    worker_ = boost::thread([this, snapshot, eeprom_size] {
        zvbttool::apply_seams seams;
        seams.validate = [this, &snapshot] { return ValidateApply(snapshot, config_.settings); };
        // The worker waits here until the operator has dismissed the box.
        seams.show_error = [this](const std::string& text) { on_window_thread([this, text] { show_error(this, text); }); };
        seams.ask_yes_no = [this](const std::string& question) {
            bool yes = false;
            on_window_thread([this, &question, &yes] {
                yes = zvbttool::message_box(this, zvbttool::to_wide(question), L"", zvbttool::prompt_icon_question,
                                            zvbttool::prompt_buttons_yes_no)
                      == zvbttool::prompt_answer_yes;
            });
            return yes;
        };
        seams.ask_permission_key = [this] {
            std::optional<std::string> key;
            on_window_thread([this, &key] { key = ask_permission_key(this); });
            return key;
        };
        // Showing or hiding the bar needs no answer, so it is posted and the worker carries on.
        seams.progress = [this](bool running) {
            zvbttool::ui::post_call(this, [this, running] { progress_->setVisible(running); });
        };
        // Called directly, without a change to the window thread, so the receiver must accept
        // calls from the thread running apply_worker(). An unset callback is skipped.
        seams.hand_over = [this](const zvbttool::flash_config& config) {
            if (hand_over)
                hand_over(config);
        };
        // Closing is posted as a message because accept() has to run on the window thread.
        seams.close = [this] { notify_->post(msg_apply_done, apply_done_wparam, apply_done_lparam); };

        zvbttool::apply_result result;
        // An exception leaving the thread function would end the program, so it is turned into an
        // error box and the final post below still runs.
        try {
            result = zvbttool::apply_worker(config_, seams, eeprom_size);
        } catch (const std::exception& e) {
            result.error = e.what();
            on_window_thread([this, &result] { show_error(this, result.error); });
        }
        // Reached after success and after a caught exception alike, since the controls would
        // otherwise stay locked. The result is captured by value because the thread may be gone
        // when the call runs.
        zvbttool::ui::post_call(this, [this, result] { apply_ended(result.write_mode, result.eeprom_size); });
    });
}

// Runs on the window thread after each Apply. The stored size is passed to the next one, so a
// repeated Apply starts from what this one returned.
void CConfigure::apply_ended(std::uint32_t write_mode, std::uint32_t eeprom_size)
{
    write_mode_ = write_mode;
    eeprom_size_ = eeprom_size;
    applying_ = false;
    progress_->hide();
    controls_->setEnabled(true);
    render();
}

void CConfigure::on_message(std::uint32_t id, std::uintptr_t wparam, std::intptr_t lparam)
{
    // All three numbers must agree; any other message leaves the dialog open.
    if (id == msg_apply_done && wparam == apply_done_wparam && lparam == apply_done_lparam)
        accept();
}

// Handles Cancel and Esc. Closing during Apply would lead to the destructor, whose join() blocks
// the window thread while the worker may be waiting for that same thread to show a box.
void CConfigure::reject()
{
    if (applying_)
        return;
    QDialog::reject();
}

void CConfigure::closeEvent(QCloseEvent* event)
{
    // The same rule for the window's close button: the event is ignored until apply_ended() has
    // cleared the flag.
    if (applying_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

}  // namespace burnix

// The meta-object code of configure_dlg.h, compiled with the code it belongs to.
#include "moc_configure_dlg.cpp"
