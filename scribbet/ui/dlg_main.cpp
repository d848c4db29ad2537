/*
 * Puts an editor_session on screen and feeds the engineer's actions to it. The session owns the
 * state; the controls' handlers go through run(), which copies the product name in, calls the
 * session and then redraws the window from it. The session in turn calls back into this class as
 * its editor_view to fill the panel, show boxes and ask for files. Since redrawing writes to the
 * very controls whose signals start handlers, render() blocks those signals while it works. The
 * constructor leaves the working controls disabled, and OnInitDialog() has to run before the
 * session's flags can enable them.
 */
#include "scribbet/ui/dlg_main.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "scribbet/ui/boxes.h"
#include "scribbet/ui/dlg_info.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/module.h"
#include "zvbttool/ui/escape_guard.h"
#include "zvbttool/ui/pickers.h"

namespace scribbet_ui {

using namespace zvbttool::scribbet;

namespace {

QString qt(const std::wstring& text) { return QString::fromStdWString(text); }

// Buttons never become the default button: Enter runs no command.
QPushButton* button(const char* caption, QWidget* parent)
{
    auto* b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

void render_combo(QComboBox* combo, const editor_list& list)
{
    // Clearing and refilling changes the current index, and each change would call a handler that
    // renders again.
    const QSignalBlocker block(combo);
    combo->clear();
    for (const editor_entry& entry : list.entries)
        combo->addItem(qt(entry.text), static_cast<unsigned>(entry.data));
    // Set after filling, because a combo selects its first entry by itself once one is added; -1
    // leaves it with no selection.
    combo->setCurrentIndex(list.selection);
    combo->setEnabled(list.enabled);
}

// The entries are rebuilt only when they changed: a list is rendered again
// from inside its own selection signal.
void render_list(QListWidget* widget, const editor_list& list)
{
    const QSignalBlocker block(widget);
    // Only count and texts are compared, and the loop stops at the first difference. If just the
    // selection moved, the widget items survive, which matters because the signal being handled
    // came from one of them.
    bool same = widget->count() == static_cast<int>(list.entries.size());
    for (int i = 0; same && i < widget->count(); ++i)
        same = widget->item(i)->text() == qt(list.entries[static_cast<std::size_t>(i)].text);
    if (!same) {
        widget->clear();
        for (const editor_entry& entry : list.entries)
            widget->addItem(qt(entry.text));
    }
    widget->setCurrentRow(list.selection);
    // Qt keeps the current row and the selection apart, so the highlight is cleared explicitly
    // when the session has nothing selected.
    if (list.selection < 0)
        widget->clearSelection();
    widget->setEnabled(list.enabled);
}

}  // namespace

CDlgMain::CDlgMain(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Scribbet"));
    auto* layout = new QHBoxLayout(this);
    auto* left = new QGridLayout;
    layout->addLayout(left, 1);

    product_ = new QLineEdit(this);
    product_->setEnabled(false);
    solution_ = new QComboBox(this);
    solution_->setEnabled(false);
    left->addWidget(new QLabel(QStringLiteral("Product Name"), this), 0, 0);
    left->addWidget(product_, 0, 1, 1, 2);
    left->addWidget(new QLabel(QStringLiteral("Solution"), this), 1, 0);
    left->addWidget(solution_, 1, 1, 1, 2);

    auto* instruments = new QGroupBox(QStringLiteral("Instrument"), this);
    auto* instrument_layout = new QGridLayout(instruments);
    rf_ = new QComboBox(instruments);
    rf_->setEnabled(false);
    meter_ = new QComboBox(instruments);
    meter_->setEnabled(false);
    instrument_layout->addWidget(new QLabel(QStringLiteral("RfinDevice"), instruments), 0, 0);
    instrument_layout->addWidget(rf_, 0, 1);
    instrument_layout->addWidget(new QLabel(QStringLiteral("V-MeterDevice"), instruments), 1, 0);
    instrument_layout->addWidget(meter_, 1, 1);
    left->addWidget(instruments, 2, 0, 1, 3);

    support_ = new QListWidget(this);
    mp_ = new QListWidget(this);
    for (QListWidget* list : {support_, mp_}) {
        // Disabled until render() applies the session's flags.
        list->setEnabled(false);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    add_ = button("ADD\n-->", this);
    del_ = button("DEL\n<--", this);
    add_->setEnabled(false);
    del_->setEnabled(false);
    auto* moves = new QVBoxLayout;
    moves->addStretch(1);
    moves->addWidget(add_);
    moves->addWidget(del_);
    moves->addStretch(1);
    left->addWidget(new QLabel(QStringLiteral("Support Test Item"), this), 3, 0);
    left->addWidget(new QLabel(QStringLiteral("MP Test Item"), this), 3, 2);
    left->addWidget(support_, 4, 0);
    left->addLayout(moves, 4, 1);
    left->addWidget(mp_, 4, 2);
    left->setRowStretch(4, 1);

    ini_format_ = button("INI FORMAT\n-->INI", this);
    ini_to_msf_ = button("INI->MSF\nScribbet1\n->Scribbet2", this);
    check_sum_ini_ = button("CHECK SUM INI", this);
    // These buttons are in no layout; as plain children they would otherwise appear on top of each
    // other in the window's corner. Their signals are still connected below.
    for (QPushButton* hidden : {ini_format_, ini_to_msf_, check_sum_ini_})
        hidden->hide();
    load_ = button("LOAD", this);
    save_ = button("SAVE", this);
    load_->setEnabled(false);
    save_->setEnabled(false);
    exit_ = button("EXIT", this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(load_);
    buttons->addWidget(save_);
    buttons->addStretch(1);
    buttons->addWidget(exit_);
    left->addLayout(buttons, 5, 0, 1, 3);

    info_ = new CDlgInfo(this);
    info_->setMinimumWidth(360);
    // Goes to the session directly, not through run(), so typing in a page does not redraw the
    // whole window at every key.
    connect(info_, &CDlgInfo::edited, this, [this] { session_.OnPanelEdited(); });
    // QDialog turns Esc into reject(), which in this class is the EXIT path, so the key has to be
    // caught before it gets there.
    zvbttool::ui::keep_open_on_escape(this);
    layout->addWidget(info_, 1);

    // The index in the signal is dropped; the handler reads it from the combo. This signal also
    // fires on changes made by code, which is why render_combo() blocks it.
    connect(solution_, &QComboBox::currentIndexChanged, this, [this] { OnCbnSelchangeSolution(); });
    connect(rf_, &QComboBox::currentIndexChanged, this, [this] { OnCbnSelchangeRfinDevice(); });
    connect(meter_, &QComboBox::currentIndexChanged, this, [this] { OnCbnSelchangeVMeterDevice(); });
    // A click on the entry already shown asks for its help; moving to another
    // entry (mouse or keys) shows that one.
    connect(mp_, &QListWidget::currentRowChanged, this, [this](int row) {
        // A move to the row the session already shows is ignored here, or restoring the current
        // row would count as a new choice. Asking again for the shown entry is left to the clicked
        // signal below.
        if (row != session_.shown_mp)
            OnLbnSelchangeMpList(row);
    });
    connect(mp_, &QListWidget::clicked, this, [this](const QModelIndex& index) { OnLbnSelchangeMpList(index.row()); });
    // The same split as for the MP list, tested against the session's shown support row.
    connect(support_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row != session_.shown_support)
            OnLbnSelchangeSupportList(row);
    });
    connect(support_, &QListWidget::clicked, this,
            [this](const QModelIndex& index) { OnLbnSelchangeSupportList(index.row()); });
    connect(add_, &QPushButton::clicked, this, &CDlgMain::OnBnClickedAdd);
    connect(del_, &QPushButton::clicked, this, &CDlgMain::OnBnClickedDel);
    connect(load_, &QPushButton::clicked, this, &CDlgMain::OnBnClickedLoad);
    connect(save_, &QPushButton::clicked, this, &CDlgMain::OnBnClickedSave);
    connect(ini_format_, &QPushButton::clicked, this, &CDlgMain::OnBnClickedIniFormat);
    connect(ini_to_msf_, &QPushButton::clicked, this, &CDlgMain::OnBnClickedIniToMsf);
    connect(check_sum_ini_, &QPushButton::clicked, this, &CDlgMain::OnBnClickedCheckSumIni);
    // The call through the member pointer is virtual, so EXIT ends up in CDlgMain::reject() and
    // its question about edits, not in the base class.
    connect(exit_, &QPushButton::clicked, this, &QDialog::reject);
}

bool CDlgMain::OnInitDialog()
{
    return OnInitDialog(editor_session::ds_folder_of(zvbttool::platform::executable_path()));
}

bool CDlgMain::OnInitDialog(const std::filesystem::path& ds_folder)
{
    const bool started = session_.OnInitDialog(ds_folder);
    // An empty title keeps the one set by the constructor.
    if (!session_.title.empty())
        setWindowTitle(qt(session_.title));
    // Rendered whether or not the start succeeded, so the window matches the session before the
    // caller learns the result.
    render();
    return started;
}

template <class Handler>
void CDlgMain::run(Handler handler)
{
    // No signal of the product field is connected, so this is where typed text reaches the
    // session. It must come before the handler: render() writes the session's name back into the
    // field, and without this copy a newly typed name would be replaced by the old one.
    session_.product_name = product_->text().toStdWString();
    handler();
    render();
}

void CDlgMain::render()
{
    {
        // The inner scope ends the block as soon as the field is written; the helpers below block
        // their own widgets.
        const QSignalBlocker block(product_);
        product_->setText(qt(session_.product_name));
        product_->setEnabled(session_.product_enabled);
    }
    render_combo(solution_, session_.solutions);
    render_combo(rf_, session_.rf_devices);
    render_combo(meter_, session_.meters);
    render_list(support_, session_.support_items);
    render_list(mp_, session_.mp_items);
    // One flag rules ADD, DEL, SAVE and the whole panel, while LOAD has its own. EXIT is not
    // touched here, so it stays usable in every state.
    for (QPushButton* b : {add_, del_, save_})
        b->setEnabled(session_.work_enabled);
    info_->setEnabled(session_.work_enabled);
    load_->setEnabled(session_.load_enabled);
}

void CDlgMain::OnCbnSelchangeSolution()
{
    // The index is read inside the handler, before render() rebuilds the combo and sets its
    // selection from the session.
    run([this] { session_.OnCbnSelchangeSolution(solution_->currentIndex()); });
}
void CDlgMain::OnCbnSelchangeRfinDevice()
{
    run([this] { session_.OnCbnSelchangeRfinDevice(rf_->currentIndex()); });
}
void CDlgMain::OnCbnSelchangeVMeterDevice()
{
    run([this] { session_.OnCbnSelchangeVMeterDevice(meter_->currentIndex()); });
}
void CDlgMain::OnLbnSelchangeMpList(int row)
{
    // Qt reports -1 when a list has no current row; the value is passed on unchanged.
    run([this, row] { session_.OnLbnSelchangeMpList(row); });
}
void CDlgMain::OnLbnSelchangeSupportList(int row)
{
    run([this, row] { session_.OnLbnSelchangeSupportList(row); });
}
void CDlgMain::OnBnClickedAdd()
{
    run([this] {
        // The row signal skips a move to the row already shown, so the session's selection can lag
        // behind the widget. It is brought up to date before the command uses it.
        session_.support_items.selection = support_->currentRow();
        session_.OnBnClickedAdd();
    });
}
void CDlgMain::OnBnClickedDel()
{
    run([this] {
        // As in OnBnClickedAdd(), the list's own current row counts, not the last one the session
        // was told about.
        session_.mp_items.selection = mp_->currentRow();
        session_.OnBnClickedDel();
    });
}
void CDlgMain::OnBnClickedLoad() { run([this] { session_.OnBnClickedLoad(); }); }
void CDlgMain::OnBnClickedSave() { run([this] { session_.OnBnClickedSave(); }); }
void CDlgMain::OnBnClickedIniToMsf() { run([this] { session_.OnBnClickedIniToMsf(); }); }
void CDlgMain::OnBnClickedIniFormat() { run([this] { session_.OnBnClickedIniFormat(); }); }
void CDlgMain::OnBnClickedCheckSumIni() { run([this] { session_.OnBnClickedCheckSumIni(); }); }

// This and the next three go straight to the panel. render() does not refill the panel, it only
// enables or disables it, so what is shown here stays until the next such call.
void CDlgMain::ShowItem(const param_handle& item) { info_->ShowItem(item); }
bool CDlgMain::TakeItem(param_handle& item) { return info_->TakeItem(item); }
void CDlgMain::ShowHelp(const text_list& lines) { info_->ShowHelp(lines); }
void CDlgMain::ShowBlank() { info_->ShowBlank(); }

bool CDlgMain::message(const std::wstring& text, editor_box kind) { return show_box(this, text, kind); }

editor_answer CDlgMain::ask_yes_no_cancel(const std::wstring& text) { return ask_box(this, text); }

void CDlgMain::reject()
{
    bool close = false;
    // run() returns nothing, so the session's answer comes out through the captured reference. The
    // window is rendered once more before it closes.
    run([this, &close] { close = session_.OnExit(); });
    // The qualified call reaches the base class; a plain reject() would call this method again.
    // When the session says no, the dialog stays visible, and QDialog then also ignores the close
    // event of the close box.
    if (close)
        QDialog::reject();
}

std::optional<std::wstring> CDlgMain::open_file(const std::wstring& filter)
{
    // The session works with wide strings and the picker with multibyte ones, so the filter is
    // converted on the way in and the path on the way out. save_file() uses the same picker name,
    // so loading and saving a script share one remembered picker.
    const auto path = zvbttool::ui::remembered_picker("MP script")
                          .open_file(this, zvbttool::ui::qt_file_filter(zvbttool::to_multibyte(filter)));
    // No path means the question was cancelled, which the session sees as an empty optional.
    if (!path)
        return std::nullopt;
    return zvbttool::to_wide(*path);
}

std::vector<std::wstring> CDlgMain::open_files(const std::wstring& filter)
{
    // Nothing picked gives an empty vector, so no separate cancel value is needed.
    std::vector<std::wstring> paths;
    for (const std::string& path :
         zvbttool::ui::remembered_picker("definition files")
             .open_files(this, zvbttool::ui::qt_file_filter(zvbttool::to_multibyte(filter))))
        paths.push_back(zvbttool::to_wide(path));
    return paths;
}

std::optional<std::wstring> CDlgMain::save_file(const std::wstring& filter, const std::wstring& default_extension,
                                                const std::wstring& proposed_name)
{
    const auto path = zvbttool::ui::remembered_picker("MP script").save_file_as(this, zvbttool::ui::qt_file_filter(zvbttool::to_multibyte(filter)),
                                                          zvbttool::to_multibyte(default_extension),
                                                          zvbttool::to_multibyte(proposed_name));
    if (!path)
        return std::nullopt;
    return zvbttool::to_wide(*path);
}

void CDlgMain::wait_cursor(bool on)
{
    // Waits can nest, so only the outermost pair touches the cursor: on, on, off, off counts 1, 2,
    // 1, 0, setting it at the first step and restoring it at the last. Qt keeps override cursors
    // on a stack, so each set needs exactly one restore. An off without an on finds the count at 0
    // and does nothing, which keeps it from going negative or removing a cursor set elsewhere.
    if (on) {
        if (waiting_++ == 0)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (waiting_ > 0 && --waiting_ == 0) {
        QApplication::restoreOverrideCursor();
    }
}

}  // namespace scribbet_ui

// The meta-object code of dlg_main.h, compiled with the code it belongs to.
#include "moc_dlg_main.cpp"
