#include "benchrun/ui/enter_dlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "benchrun/apply/config_sheet.h"
#include "benchrun/apply/dialog_checks.h"
#include "benchrun/ui/dialog_buttons.h"
#include "zvbttool/ui/control_ids.h"
#include "zvbttool/ui/prompt.h"

namespace zvbttool::benchrun {

using ui::with_control_id;

namespace {

// The input mask of a prompt: each input position takes one character of the
// prompt's valid set ('h' hexadecimal, '0' decimal, both optional so a short
// entry reaches the length check); the blank is the template character.
QString input_mask(const enter_prompt_row& row)
{
    const QString valid = QString::fromLatin1(row.valid);
    const QChar position = valid.contains(QLatin1Char('A')) ? QLatin1Char('h') : QLatin1Char('0');
    QString mask;
    for (const char c : std::string(row.input_template))
        mask += c == row.blank ? position : QChar::fromLatin1(c);
    return mask + QLatin1Char(';') + QChar::fromLatin1(row.blank);
}

}  // namespace

CEnterDlg::CEnterDlg(int prompt_id, QWidget* parent)
    : QDialog(parent), prompt_id_(prompt_id), edit_(with_control_id(new QLineEdit(this), 1195))
{
    setWindowTitle(QStringLiteral("Tester Input Interface"));
    setModal(true);
    auto* label = with_control_id(new QLabel(QStringLiteral("Static"), this), 1260);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edit_->setMinimumWidth(edit_->fontMetrics().averageCharWidth() * 24);

    auto* grid = new QGridLayout(this);
    grid->addWidget(label, 0, 0);
    grid->addWidget(edit_, 0, 1);
    grid->addLayout(ok_cancel_row(this), 1, 0, 1, 2);
    grid->setSizeConstraint(QLayout::SetFixedSize);

    if (const enter_prompt_row* row = enter_prompt_of(prompt_id_)) {
        label->setText(QString::fromLatin1(row->label));
        edit_->setInputMask(input_mask(*row));
        if (prompt_id_ == prompt_link_back)
            edit_->setText(QString::fromStdString(link_back_initial_text()));
    }
    edit_->setFocus();
}

std::wstring CEnterDlg::value() const
{
    // With a mask, text() leaves out the template characters; the separators go here.
    QString text = edit_->text();
    if (prompt_id_ == prompt_link_back)
        text.remove(QLatin1Char(':'));
    return text.toStdWString();
}

void CEnterDlg::accept()
{
    const enter_result result = enter_dialog_check(prompt_id_, value());
    if (!result.error.empty()) {
        message_box(this, result.error, text_error_caption, prompt_icon_error);
        return;
    }
    entered_text = result.entered_text;
    QDialog::accept();
}

}  // namespace zvbttool::benchrun

// The meta-object code of enter_dlg.h, compiled with the code it belongs to.
#include "moc_enter_dlg.cpp"
