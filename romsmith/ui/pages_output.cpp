// The output pages: output path, patch-merge mode, calibration and Finish.

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "romsmith/device_support.h"
#include "romsmith/ui/page_widgets.h"
#include "romsmith/ui/pages.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/ui/pickers.h"
#include "zvbttool/ui/prompt.h"

namespace romsmith {

namespace rs = zvbttool::romsmith;
namespace keys = zvbttool::romsmith::msgcenter_keys;

namespace {

void show_error(QWidget* parent, const std::wstring& text)
{
    zvbttool::message_box(parent, text, L"ERROR", zvbttool::prompt_icon_error);
}

}  // namespace

// ---- Output path ------------------------------------------------------------------------

CPageSetOutPath::CPageSetOutPath(CSheetConf* sheet) : romsmith_page(sheet)
{
    setTitle(QStringLiteral("Select Destination to Save Output"));
    setSubTitle(QStringLiteral("Assign output name and path"));
    auto* layout = new QVBoxLayout(this);
    add_label(layout, "Please select output file name and path");
    auto* row = new QHBoxLayout;
    path_ = new QLineEdit;
    // Read-only, so the text comes from the file picker and its extension filter rather than from
    // typing.
    path_->setReadOnly(true);
    auto* pick = new QPushButton(QStringLiteral("Output File"));
    row->addWidget(path_);
    row->addWidget(pick);
    layout->addLayout(row);
    hint_ = add_label(layout, "To continue, click Next. If you would like to select a different name, edit name.");
    company_label_ = add_label(layout, "Company Name");
    company_ = new QLineEdit;
    layout->addWidget(company_);
    project_label_ = add_label(layout, "Project Name");
    project_ = new QLineEdit;
    layout->addWidget(project_);
    layout->addStretch();
    connect(pick, &QPushButton::clicked, this, &CPageSetOutPath::OnOutputFile);

    // OnInitDialog
    notify_ = std::make_shared<zvbttool::ui::qt_notify_target>(
        this, [this](std::uint32_t id, std::uintptr_t, std::intptr_t) {
            // Just raises a flag; the controls are reset on the next activation, when the page is
            // about to be shown.
            if (id == rs::msg_merge_type_changed)
                OnMergeTypeChanged();
        });
    // The centre keeps a weak pointer, so notify_ is what holds the subscription alive; when the
    // page drops it, later posts skip this page.
    rs::msgcenter::get_instance()->subscribe(keys::merge_type, notify_, rs::msg_merge_type_changed);
    output_chosen_ = false;
    reset_pending_ = true;
}

// Applies a pending reset before deciding on Next. Storing a merge type posts even when it equals
// the old one, so clicking the already selected type again also discards the chosen output file.
// The stored path is emptied as well, so the centre does not keep a path picked for the other
// type.
void CPageSetOutPath::OnSetActive()
{
    if (reset_pending_) {
        reset_pending_ = false;
        output_chosen_ = false;
        rs::msgcenter_set_string(keys::output_path, std::string());
        ResetControls();
    }
    SetWizardNext(output_chosen_);
}

// Shows the name fields for an image container and hides them for a patch. An unset merge type
// reads as -1 here, which is not 1, so the fields are shown. The names are refilled from the
// centre, which replaces text typed but not yet stored by validatePage.
void CPageSetOutPath::ResetControls()
{
    path_->clear();
    const bool patch = rs::msgcenter_get_size(keys::merge_type) == rs::merge_type_ipf;
    for (QWidget* widget : {static_cast<QWidget*>(company_), static_cast<QWidget*>(project_),
                            static_cast<QWidget*>(hint_), static_cast<QWidget*>(company_label_),
                            static_cast<QWidget*>(project_label_)})
        widget->setVisible(!patch);
    if (!patch) {
        company_->setText(QString::fromStdString(rs::msgcenter_get_string(keys::company_name)));
        project_->setText(QString::fromStdString(rs::msgcenter_get_string(keys::project_name)));
    }
}

// Sets the wizard's tail from what the centre holds, or shows the reason and leaves the tail as it
// was. It runs twice: with at_next false right after a file is picked, when the new path is not in
// the centre yet, and with at_next true from validatePage, once path and names are stored.
bool CPageSetOutPath::choose_tail(bool at_next)
{
    const auto choice = rs::choose_tail_from_centre(at_next);
    if (!choice.tail) {
        zvbttool::message_box(this, choice.error, L"Romsmith", zvbttool::prompt_icon_none);
        return false;
    }
    sheet()->SetTail(*choice.tail);
    SetWizardNext(true);
    return true;
}

void CPageSetOutPath::OnOutputFile()
{
    const bool patch = rs::msgcenter_get_merge_type() == rs::merge_type_ipf;
    zvbttool::ui::remembered_picker output("output file");
    const std::string current = path_->text().toStdString();
    // The merge type selects both the filter and the default extension, for example ipf for type
    // 1; types 0 and 2 get bin.
    const auto path = patch ? output.save_file(this, "zVKM EEPROM Patch File(*.ipf)", "ipf", current)
                            : output.save_file(this, "zVKM EEPROM Image File(*.bin)", "bin", current);
    // A cancelled picker leaves the earlier path and the Next button as they were.
    if (!path)
        return;
    path_->setText(QString::fromStdString(*path));
    // The path is already displayed at this point, but a refused tail does not mark it as chosen.
    if (choose_tail(false))
        output_chosen_ = true;
}

// Checks everything first and stores afterwards, so a rejected name or a missing path leaves the
// centre untouched. Returning false keeps the wizard on this page.
bool CPageSetOutPath::validatePage()
{
    if (!output_chosen_) {
        show_error(this, L"Please select output file !!");
        return false;
    }
    const auto company = company_->text().toStdString();
    const auto project = project_->text().toStdString();
    // An empty text means the names are accepted; otherwise it is the message to show.
    if (const auto error = rs::check_output_names(company, project); !error.empty()) {
        show_error(this, error);
        return false;
    }
    const auto path = path_->text().toStdString();
    if (path.empty()) {
        show_error(this, L"Please select output file !!");
        return false;
    }
    // These stores have to come before choose_tail(true), which gets no path or names as arguments
    // and works from the centre. If it refuses, the stored values stay.
    rs::msgcenter_set_string(keys::output_path, path);
    rs::msgcenter_set_string(keys::company_name, company);
    rs::msgcenter_set_string(keys::project_name, project);
    return choose_tail(true);
}

// ---- Patch-merge mode ------------------------------------------------------------------------

CPageKW6301_PatchMergeMode::CPageKW6301_PatchMergeMode(CSheetConf* sheet) : romsmith_page(sheet)
{
    setTitle(QStringLiteral("Type of Merged"));
    setSubTitle(QStringLiteral("...."));
    auto* layout = new QVBoxLayout(this);
    merge_ = new QRadioButton(QStringLiteral("Merge Default Bin To Patch( Patch File, *.ipf )"));
    replace_ = new QRadioButton(QStringLiteral("Replace Merge Bin Before 0x0600 To Patch ( Patch File, *.ipf )"));
    layout->addWidget(merge_);
    layout->addWidget(replace_);
    layout->addStretch();
    connect(merge_, &QRadioButton::clicked, this, &CPageKW6301_PatchMergeMode::OnMergeDefault);
    connect(replace_, &QRadioButton::clicked, this, &CPageKW6301_PatchMergeMode::OnReplaceLow);

    // OnInitDialog
    merge_->setChecked(true);
    // setChecked does not emit clicked, so the handler is called by hand. This puts 13 under key
    // 12 even if the operator never touches the buttons.
    OnMergeDefault();
    replace_->setEnabled(true);
}

// Next can be enabled at once because the constructor has already selected and stored a mode.
void CPageKW6301_PatchMergeMode::OnSetActive() { SetWizardNext(true); }

void CPageKW6301_PatchMergeMode::OnMergeDefault()
{
    rs::msgcenter_set_size(keys::patch_merge_mode, rs::patch_merge_default_image);
}

// Replaces the 13 stored by the constructor with 14; the two radio buttons share a parent and so
// exclude each other.
void CPageKW6301_PatchMergeMode::OnReplaceLow()
{
    rs::msgcenter_set_size(keys::patch_merge_mode, rs::patch_merge_low_bytes);
}

// ---- Calibration -----------------------------------------------------------------------------------

CPageSelOutIpfInfo::CPageSelOutIpfInfo(CSheetConf* sheet) : romsmith_page(sheet)
{
    setTitle(QStringLiteral("Calibration Parameters Check"));
    setSubTitle(QStringLiteral(
        "This UI Patch file is included the calibration parameters, please decide to use or ignore them."));
    auto* layout = new QVBoxLayout(this);
    add_label(layout, "Click the check box, the parameters will be decided by following the UI Patch file.");
    list_ = new QListWidget;
    layout->addWidget(list_);
}

// Refills the list only when the item ids differ from those listed, so the operator's ticks
// survive going Back and returning with the same patch. listed_ must be updated along with the
// list, or the next activation would wipe the ticks.
void CPageSelOutIpfInfo::OnSetActive()
{
    const auto patch = rs::get_patch_content();
    if (ItemsChanged(listed_, patch.cal_items)) {
        FillList(patch.cal_items);
        listed_ = patch.cal_items;
    }
}

// Adds one row per id, in the order given. validatePage relies on this, since it passes the ticks
// on by row position and not by id.
void CPageSelOutIpfInfo::FillList(const std::vector<int>& items)
{
    list_->clear();
    for (const int id : items) {
        auto* row = new QListWidgetItem(QString::fromStdWString(rs::get_cal_param_names(id)), list_);
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        // The check box appears because a check state is set; starting unticked makes taking over
        // a parameter a deliberate choice.
        row->setCheckState(Qt::Unchecked);
    }
}

// Applies the ticks to the patch and writes it to the output path. The mask works on a local copy
// fetched anew on each call, so a second press of Next after changing ticks does not build on the
// first mask.
bool CPageSelOutIpfInfo::validatePage()
{
    // With no device key stored, -1 converts to 0xFFFFFFFF.
    const auto device_key = static_cast<std::uint32_t>(rs::msgcenter_get_size(keys::device_key));
    auto patch = rs::get_patch_content();
    std::vector<bool> ticked;
    // Row i gives ticked[i]: three rows with just the second ticked give false, true, false.
    for (int i = 0; i < list_->count(); ++i)
        ticked.push_back(list_->item(i)->checkState() == Qt::Checked);
    rs::apply_calibration_mask(patch, ticked, device_key);
    // Must follow the mask, as it writes the masked cells and bit records. A failed write keeps
    // the operator on the page, where Next can be tried again.
    if (!rs::make_patch_record(patch.cells, patch.bit_records, rs::msgcenter_get_string(keys::output_path),
                               device_key)) {
        show_error(this, L"save the patch file failed!");
        return false;
    }
    return true;
}

// ---- Finish --------------------------------------------------------------------------------------

CPageFinish::CPageFinish(CSheetConf* sheet) : romsmith_page(sheet)
{
    auto* layout = new QVBoxLayout(this);
    auto* title = add_label(layout, "Completing the Romsmith Wizard");
    title->setFont(title_font());
    add_label(layout, "Output Path:");
    folder_ = add_label(layout, "");
    add_label(layout, "Output file:");
    files_ = add_label(layout, "");
    checksum_caption_ = add_label(layout, "CheckSum:");
    checksum_ = add_label(layout, "");
    add_label(layout, "Click Finish to exist generate.");
    layout->addStretch();
}

// Fills the texts on activation because the results do not exist yet when the constructor runs.
void CPageFinish::OnSetActive()
{
    FillSummary();
    sheet()->setButtonText(QWizard::FinishButton, QStringLiteral("Finish"));
}

void CPageFinish::FillSummary()
{
    const auto texts = rs::build_finish_texts();
    // Without results the labels keep what they showed before, which is empty text on a first
    // visit.
    if (!texts.filled)
        return;
    folder_->setText(QString::fromStdString(texts.folder));
    files_->setText(QString::fromStdString(texts.files));
    checksum_->setText(QString::fromStdString(texts.checksum));
    // Caption and value are switched together, so the caption does not stand alone when there is
    // no checksum to show.
    checksum_->setVisible(texts.show_checksum);
    checksum_caption_->setVisible(texts.show_checksum);
}

}  // namespace romsmith
