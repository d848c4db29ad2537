/*
 * Asks for a new operator ID beside the current one. The constructor lays out both fields, and
 * accept() checks the new text before it replaces operator_id, which the caller reads afterwards.
 */
#include "benchrun/ui/testers_id_dlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "benchrun/apply/config_sheet.h"
#include "benchrun/apply/dialog_checks.h"
#include "benchrun/ui/dialog_buttons.h"
#include "zvbttool/ui/control_ids.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/ui/prompt.h"

namespace zvbttool::benchrun {

using ui::with_control_id;

// The parameter is called id so that operator_id in the body means the member, which already holds
// the moved text.
Ctesters_id::Ctesters_id(std::string id, QWidget* parent)
    : QDialog(parent), operator_id(std::move(id)), new_id_(with_control_id(new QLineEdit(this), 1239))
{
    setWindowTitle(QStringLiteral("Change Operator ID"));
    setModal(true);
    auto* old_id = with_control_id(new QLineEdit(QString::fromStdString(operator_id), this), 1203);
    old_id->setReadOnly(true);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Old ID :"), this), 0, 0);
    grid->addWidget(old_id, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("New ID :"), this), 1, 0);
    grid->addWidget(new_id_, 1, 1);
    grid->addLayout(ok_cancel_row(this), 2, 0, 1, 2);

    new_id_->setFocus();
}

void Ctesters_id::accept()
{
    const std::wstring text = new_id_->text().toStdWString();
    const std::wstring error = testers_id_error(text);
    if (!error.empty()) {
        message_box(this, error, text_error_caption, prompt_icon_error);
        // Returning without QDialog::accept() keeps the dialog open and the old ID in place.
        return;
    }
    // Stored before the dialog closes, so the caller finds the new ID.
    operator_id = to_multibyte(text);
    QDialog::accept();
}

}  // namespace zvbttool::benchrun

// The meta-object code of testers_id_dlg.h, compiled with the code it belongs to.
#include "moc_testers_id_dlg.cpp"
