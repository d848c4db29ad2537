// The source pages: welcome, merge type, default image and merge list.

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "romsmith/ui/page_widgets.h"
#include "romsmith/ui/pages.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/ui/pickers.h"
#include "zvbttool/ui/prompt.h"

namespace romsmith {

namespace rs = zvbttool::romsmith;
namespace keys = zvbttool::romsmith::msgcenter_keys;

// ---- Welcome -----------------------------------------------------------------------

CPageWelcome::CPageWelcome(CSheetConf* sheet) : romsmith_page(sheet)
{
    auto* layout = new QVBoxLayout(this);
    auto* title = add_label(layout, "Welcome to ZVKM Romsmith");
    title->setFont(title_font());
    add_label(layout, "This merger wizard help generate customized EEPROM");
    add_label(layout, "binary content for mass production.");
    add_label(layout, "Chick Next to continue, or Cancel to exit Romsmith.");
    layout->addStretch();
}

// Sets the wizard's captions from the first page on. The Generate pages read the Next caption from
// the sheet before replacing it, so the one set here is what returns when they are hidden.
void CPageWelcome::OnSetActive()
{
    SetWizardNext(true);
    sheet()->setButtonText(QWizard::NextButton, QStringLiteral("Next (&N)"));
    sheet()->setButtonText(QWizard::BackButton, QStringLiteral("Back (&B)"));
    sheet()->setButtonText(QWizard::CancelButton, QStringLiteral("Cancel"));
}

// ---- Merge type ------------------------------------------------------------------------

CPageSelType::CPageSelType(CSheetConf* sheet) : romsmith_page(sheet)
{
    setTitle(QStringLiteral("Type of Merged Output"));
    setSubTitle(QStringLiteral("Select EEPROM output against the item in Benchrun."));
    auto* layout = new QVBoxLayout(this);
    add_label(layout, "Please choose the file format of merge tool output, then click on Next.");
    default_ = new QRadioButton(QStringLiteral("Default  ( Full EEPROM, *.bin )"));
    layout->addWidget(default_);
    add_label(layout, "Select Default to generate full EEPROM binary image for Benchrun #500 Write EEPROM.");
    add_label(layout, "The option is recommended while preparing production of a whole new model.");
    add_label(layout, "Customers create a completed EEPROM content by merging the ZVKM default and all ");
    add_label(layout, "related customized UI, RF, PMU, (or Audio) parameters.");
    ui_patch_ = new QRadioButton(QStringLiteral("UI Patch Only  ( Customized UI Updates, *.ipf )"));
    layout->addWidget(ui_patch_);
    add_label(layout, "Select UI Patch Only, only the customized UI updates are outputted for Benchrun #550");
    add_label(layout, "Use it for UI changes against samples whose RF and PMU settings are already tested.");
    add_label(layout, "The patch holds only what the merged files set.");
    layout->addStretch();

    // OnInitDialog
    default_->setChecked(true);
    // Checking the button emits no clicked signal, and the handlers are not connected yet, so the
    // matching type 0 is stored by hand. From here on key 1 agrees with the selected button.
    rs::msgcenter_set_size(keys::merge_type, rs::merge_type_bin);
    ui_patch_->setEnabled(true);
    connect(default_, &QRadioButton::clicked, this, &CPageSelType::OnDefault);
    connect(ui_patch_, &QRadioButton::clicked, this, &CPageSelType::OnUiPatch);
    // The page filters its own events. A key that the focused child ignores is passed up to its
    // parent, and so reaches this filter.
    installEventFilter(this);
}

// Shows key presses and releases to PreTranslateMessage, then returns the base class's answer, so
// normal key handling still takes place. The type test is what makes the cast to QKeyEvent valid.
bool CPageSelType::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease))
        PreTranslateMessage(*static_cast<QKeyEvent*>(event));
    return romsmith_page::eventFilter(watched, event);
}

// Translates a Qt key into the small key set of access_code_keys, feeds it to that state machine
// and carries out the action it returns. Keys outside the set are passed on as other instead of
// being dropped, so the machine sees them too.
void CPageSelType::PreTranslateMessage(const QKeyEvent& event)
{
    using key = access_code_keys::key;
    key which = key::other;
    char letter = 0;
    const int code = event.key();
    if (code == Qt::Key_Control)
        which = key::ctrl;
    else if (code == Qt::Key_F4)
        which = key::f4;
    else if (code == Qt::Key_Minus)
        which = key::minus;
    else if (code >= Qt::Key_A && code <= Qt::Key_Z) {
        which = key::letter;
        // Qt reports the same code with or without Shift, so the letter is upper case either way:
        // Qt::Key_C is Key_A plus 2 and gives 'C'.
        letter = static_cast<char>('A' + (code - Qt::Key_A));
    }
    // Releases carry no letter; key_up gets just the kind of key.
    const auto action = event.type() == QEvent::KeyPress ? keys_.key_down(which, letter) : keys_.key_up(which);
    // Both actions change whether the button can be clicked and nothing else; the stored merge
    // type and the selected button stay as they are.
    if (action == access_code_keys::action::enable_ui_patch)
        ui_patch_->setEnabled(true);
    if (action == access_code_keys::action::disable_ui_patch)
        ui_patch_->setEnabled(false);
}

void CPageSelType::OnSetActive() { SetWizardNext(true); }

void CPageSelType::OnDefault()
{
    // Storing the type also posts to the output-path page, which then drops its chosen file on its
    // next activation.
    rs::msgcenter_set_size(keys::merge_type, rs::merge_type_bin);
}

void CPageSelType::OnUiPatch()
{
    rs::msgcenter_set_size(keys::merge_type, rs::merge_type_ipf);
}

// ---- Default image -------------------------------------------------------------------------

CPageSelDefBin::CPageSelDefBin(CSheetConf* sheet) : romsmith_page(sheet)
{
    setTitle(QStringLiteral("Select latest ZVKM Default"));
    setSubTitle(QStringLiteral("Browse ZVKM default as a base"));
    auto* layout = new QVBoxLayout(this);
    add_label(layout, "Please choose the default bin file");
    auto* row = new QHBoxLayout;
    path_ = new QLineEdit;
    path_->setReadOnly(true);
    auto* browse = new QPushButton(QStringLiteral("Browse..."));
    row->addWidget(path_);
    row->addWidget(browse);
    layout->addLayout(row);
    description_ = new QPlainTextEdit;
    description_->setReadOnly(true);
    layout->addWidget(description_);
    connect(browse, &QPushButton::clicked, this, &CPageSelDefBin::OnBrowse);
}

// Next stays disabled until one image has loaded without error, and stays enabled after that.
void CPageSelDefBin::OnSetActive() { SetWizardNext(loaded_); }

// Loads the picked image and stores it only if there was no error. The description lines are shown
// before the error is tested, so the operator can see what was read from a rejected file. After a
// failure the previously stored image and path remain in use, and Next keeps its state.
void CPageSelDefBin::OnBrowse()
{
    // The picker is given the path of the last stored image; on a first visit that text is empty.
    const auto path = zvbttool::ui::remembered_picker("default image")
                          .open_file(this, "EEPROM Image(*.bin)", rs::msgcenter_get_string(keys::default_image_path));
    if (!path)
        return;
    description_->clear();
    auto load = rs::load_default_image(*path);
    // The loader decides whether the path is shown, separately from success, so the field can name
    // a file that was then rejected.
    if (load.show_path)
        path_->setText(QString::fromStdString(*path));
    for (const auto& line : load.description)
        description_->appendPlainText(QString::fromStdWString(line));
    if (!load.error.empty()) {
        zvbttool::message_box(this, load.error, L"ERROR", zvbttool::prompt_icon_error);
        return;
    }
    rs::store_default_image(*path, load.image);
    SetWizardNext(true);
    loaded_ = true;
}

bool CPageSelDefBin::validatePage()
{
    // Asks the centre and not the path field, because the field may show a file whose load failed.
    if (rs::msgcenter_get_string(keys::default_image_path).empty()) {
        zvbttool::message_box(this, L"Please Select Base Bin File !!", L"WARNING", zvbttool::prompt_icon_warning);
        return false;
    }
    return true;
}

// ---- Merge list ------------------------------------------------------------------------------

CPageAddFile::CPageAddFile(CSheetConf* sheet) : romsmith_page(sheet)
{
    setTitle(QStringLiteral("Load Customized Parameters From Files."));
    setSubTitle(QStringLiteral("Browse and include the files stored customized settings"));
    auto* layout = new QVBoxLayout(this);
    add_label(layout, "Customized settings in selected BIN");
    upper_ = new QTreeWidget;
    upper_->setColumnCount(3);
    upper_->setHeaderLabels({QStringLiteral("FileName"), QStringLiteral("Version"), QStringLiteral("Brief")});
    upper_->setRootIsDecorated(false);
    layout->addWidget(upper_);

    auto* buttons = new QHBoxLayout;
    // Captures the layout by reference, which is fine as it is called just within this
    // constructor. The buttons have no parent until the row is added to the page's layout below,
    // which hands them to the page.
    const auto make_button = [&](const char* text, const char* tip) {
        auto* button = new QToolButton;
        button->setText(QString::fromUtf8(text));
        button->setToolTip(QString::fromUtf8(tip));
        button->setAutoRaise(true);
        buttons->addWidget(button);
        return button;
    };
    auto* move = make_button("v", "move to merge list");
    auto* add = make_button("+", "add from file");
    auto* remove = make_button("-", "remove");
    buttons->addStretch();
    layout->addLayout(buttons);

    add_label(layout, "Merge List");
    merge_ = new QTreeWidget;
    merge_->setColumnCount(1);
    merge_->setHeaderLabels({QStringLiteral("FileName")});
    merge_->setRootIsDecorated(false);
    layout->addWidget(merge_);

    connect(move, &QToolButton::clicked, this, &CPageAddFile::OnMoveToMergeList);
    connect(add, &QToolButton::clicked, this, &CPageAddFile::OnAddFromFile);
    connect(remove, &QToolButton::clicked, this, &CPageAddFile::OnRemove);

    // The page holds the owning pointer to the target while the centre keeps a weak one, so the
    // subscription lasts as long as this member does.
    notify_ = std::make_shared<zvbttool::ui::qt_notify_target>(
        this, [this](std::uint32_t id, std::uintptr_t, std::intptr_t) {
            // Marks the lists as stale; several posts before the page is shown lead to a single
            // reload.
            if (id == rs::msg_device_key_changed)
                OnDefaultImageChanged();
        });
    rs::msgcenter::get_instance()->subscribe(keys::device_key, notify_, rs::msg_device_key_changed);
    reload_ = true;
}

// Reloads the lists if a device key was stored since the last visit, otherwise keeps the merge
// list the operator built. Next follows the row count, so it has to be set after the reload, which
// may change the rows.
void CPageAddFile::OnSetActive()
{
    if (reload_) {
        reload_ = false;
        ReloadLists();
    }
    SetWizardNext(!model_.rows().empty());
}

void CPageAddFile::ReloadLists()
{
    // With no image stored the model gets an empty one.
    model_.reload(rs::msgcenter_get_image());
    render();
}

// Creating the item with the tree as parent appends it, so the rows keep the model's order.
// Columns 0, 1 and 2 match the header labels FileName, Version and Brief.
void CPageAddFile::AddStoredRow(const merge_list_model::stored_file& file)
{
    auto* item = new QTreeWidgetItem(upper_);
    item->setText(0, QString::fromStdString(file.name));
    item->setText(1, QString::fromStdString(file.version));
    item->setText(2, QString::fromStdString(file.brief));
    item->setTextAlignment(1, Qt::AlignHCenter);
}

// Rebuilds both trees from the model. The handlers depend on this: row n of a tree is entry n of
// the model, so it has to run after each change to the model. Clearing deletes the old items, and
// the selection goes with them.
void CPageAddFile::render()
{
    upper_->clear();
    for (const auto& file : model_.upper())
        AddStoredRow(file);
    merge_->clear();
    for (const auto& row : model_.rows()) {
        auto* item = new QTreeWidgetItem(merge_);
        item->setText(0, QString::fromStdString(row.text));
        // The drive icon tells rows that came out of the default image from those added from
        // files.
        if (row.from_image)
            item->setIcon(0, style()->standardIcon(QStyle::SP_DriveHDIcon));
    }
}

void CPageAddFile::OnMoveToMergeList()
{
    // Without a current item the index is -1. The test must come before the cast, since -1 as
    // size_t would be a huge index.
    const int at = upper_->indexOfTopLevelItem(upper_->currentItem());
    if (at < 0)
        return;
    model_.move_to_merge_list(static_cast<std::size_t>(at));
    render();
    SetWizardNext(true);
}

// Adds the picked text and patch files to the merge list in one step; an empty result means the
// picker was cancelled, and the list stays as it is.
void CPageAddFile::OnAddFromFile()
{
    const auto paths =
        zvbttool::ui::remembered_picker("merge files").open_files(this, "EEPROM File(*.txt);;ZVKM Patch File(*.ipf)");
    if (paths.empty())
        return;
    model_.add_from_files(paths);
    render();
    SetWizardNext(true);
}

// Removes the selected row by its position, which equals its position in the model. Next is
// disabled once the last row is gone and otherwise left alone, so going from two rows to one keeps
// it enabled.
void CPageAddFile::OnRemove()
{
    const int at = merge_->indexOfTopLevelItem(merge_->currentItem());
    if (at < 0)
        return;
    model_.remove(static_cast<std::size_t>(at));
    render();
    if (model_.rows().empty())
        SetWizardNext(false);
}

// Hands the list over when Next is pressed, so edits made on the page reach the centre in one
// store. A fresh value is made on each press, and readers holding the earlier list keep it
// unchanged.
bool CPageAddFile::validatePage()
{
    rs::msgcenter_set(keys::merge_list, rs::make_string_list_value(model_.merge_list()));
    return true;
}

}  // namespace romsmith

// The meta-object code of pages.h (every page), compiled with the source pages.
#include "moc_pages.cpp"
