/*
 * Builds the button row that closes a dialog; the buttons belong to the dialog from the start, the
 * returned row to nobody yet.
 */
#include "benchrun/ui/dialog_buttons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

#include "zvbttool/ui/control_ids.h"

namespace zvbttool::benchrun {

QHBoxLayout* ok_cancel_row(QDialog* dialog, int ok_id)
{
    auto* ok = ui::with_control_id(new QPushButton(QStringLiteral("OK"), dialog), ok_id);
    auto* cancel = ui::with_control_id(new QPushButton(QStringLiteral("Cancel"), dialog), 2);
    ok->setDefault(true);
    // accept and reject are virtual: each dialog's own OK handling runs.
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog] { dialog->accept(); });
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->reject(); });
    // Made without a parent: the caller has to add the row to a layout, which then owns it.
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

}  // namespace zvbttool::benchrun
