/*
 * Edits two settings, a check and a folder, as one pair. debug_log_initial fills the widgets once,
 * in the constructor, and from then on the widgets alone hold the operator's changes. OK passes
 * both values together to debug_dialog_accept, whose answer decides whether the dialog closes;
 * Cancel goes to reject and passes nothing on.
 */
#include "benchrun/ui/debug_dlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

#include "benchrun/apply/config_sheet.h"
#include "benchrun/apply/dialog_checks.h"
#include "benchrun/ui/dialog_buttons.h"
#include "zvbttool/ui/control_ids.h"
#include "zvbttool/ui/pickers.h"
#include "zvbttool/ui/prompt.h"

namespace zvbttool::benchrun {

using ui::with_control_id;

DebugDlg::DebugDlg(QWidget* parent)
    : QDialog(parent),
      output_log_(with_control_id(new QCheckBox(QStringLiteral("Output Log"), this), 1121)),
      folder_(with_control_id(new QLineEdit(this), 1094))
{
    setWindowTitle(QStringLiteral("Debug Configration"));
    setModal(true);
    // The folder cannot be typed: its text is the initial one or one that OnBrowse put there.
    folder_->setReadOnly(true);
    folder_->setMinimumWidth(folder_->fontMetrics().averageCharWidth() * 48);
    auto* browse = with_control_id(new QPushButton(QStringLiteral("Browse..."), this), 1153);
    auto* all_tests = with_control_id(new QCheckBox(QStringLiteral("All Test Log Record"), this), 1003);

    auto* grid = new QGridLayout(this);
    grid->addWidget(output_log_, 0, 0, 1, 2);
    grid->addWidget(folder_, 1, 0);
    grid->addWidget(browse, 1, 1);
    grid->addWidget(all_tests, 2, 0, 1, 2);
    grid->addLayout(ok_cancel_row(this), 3, 0, 1, 2);

    const debug_log_settings initial = debug_log_initial();
    output_log_->setChecked(initial.enabled);
    folder_->setText(QString::fromStdString(initial.folder));

    connect(browse, &QPushButton::clicked, this, &DebugDlg::OnBrowse);
}

void DebugDlg::OnBrowse()
{
    const auto folder = ui::remembered_picker("debug log folder").folder(this, "Select folder", folder_->text().toStdString());
    // A cancelled picker leaves the folder shown as it was.
    if (!folder)
        return;
    folder_->setText(QString::fromStdString(ui::folder_display_text(*folder)));
}

void DebugDlg::accept()
{
    const std::wstring error = debug_dialog_accept({output_log_->isChecked(), folder_->text().toStdString()});
    // An empty text means the settings were taken. Otherwise the return skips QDialog::accept, so
    // the dialog stays open with both entries intact.
    if (!error.empty()) {
        message_box(this, error, text_error_caption, prompt_icon_error);
        return;
    }
    QDialog::accept();
}

}  // namespace zvbttool::benchrun

// The meta-object code of debug_dlg.h, compiled with the code it belongs to.
#include "moc_debug_dlg.cpp"
