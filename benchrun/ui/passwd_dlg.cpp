/*
 * Builds one dialog for two tasks and hides the rows the current mode does not need. Enter and the
 * OK button end in OnOK, since accept is overridden to call it; OnOK closes the dialog through
 * QDialog::accept only after the check or the change succeeded. Each failure shows a message and
 * leaves the dialog open for another try.
 */
#include "benchrun/ui/passwd_dlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "benchrun/apply/config_sheet.h"
#include "benchrun/apply/password.h"
#include "benchrun/ui/dialog_buttons.h"
#include "zvbttool/ui/control_ids.h"
#include "zvbttool/ui/prompt.h"
#include "zvbttool/ui/wait_cursor.h"

namespace zvbttool::benchrun {

using ui::with_control_id;

namespace {

QLineEdit* password_edit(QWidget* parent, int id)
{
    auto* edit = with_control_id(new QLineEdit(parent), id);
    edit->setEchoMode(QLineEdit::Password);
    // Wide enough for about 24 characters of average width in the edit's own font.
    edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * 24);
    return edit;
}

}  // namespace

CPasswdDlg::CPasswdDlg(int mode, QWidget* parent)
    : QDialog(parent),
      mode_(mode),
      password_(password_edit(this, 1085)),
      new_password_(password_edit(this, 1086)),
      double_check_(password_edit(this, 1137))
{
    setWindowTitle(QStringLiteral("Password"));
    setModal(true);
    auto* password_label = with_control_id(new QLabel(QStringLiteral("Password"), this), 1133);
    auto* new_label = with_control_id(new QLabel(QStringLiteral("New Password"), this), 1134);
    auto* double_label = with_control_id(new QLabel(QStringLiteral("Double Check"), this), 1136);

    auto* grid = new QGridLayout(this);
    grid->addWidget(password_label, 0, 0);
    grid->addWidget(password_, 0, 1);
    grid->addWidget(new_label, 1, 0);
    grid->addWidget(new_password_, 1, 1);
    grid->addWidget(double_label, 2, 0);
    grid->addWidget(double_check_, 2, 1);
    grid->addLayout(ok_cancel_row(this, 1070), 3, 0, 1, 2);

    const bool change = mode_ == change_mode;
    if (change)
        password_label->setText(QStringLiteral("Old Password"));
    for (QWidget* control : {static_cast<QWidget*>(new_label), static_cast<QWidget*>(new_password_),
                             static_cast<QWidget*>(double_label), static_cast<QWidget*>(double_check_)})
        control->setVisible(change);
    // The layout sets the dialog's size from its visible rows, so check mode shrinks to one edit
    // and the buttons, and the user cannot resize it.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    password_->setFocus();
}

void CPasswdDlg::OnOK()
{
    if (mode_ != change_mode) {
        bool opens = false;
        {
            // The inner block ends the busy cursor before a message box can open.
            const ui::wait_cursor busy;
            opens = password_ok(password_->text().toStdWString());
        }
        if (!opens) {
            message_box(this, text_wrong_password, text_error_caption, prompt_icon_warning);
            password_->clear();
            password_->setFocus();
            return;
        }
        accepted = true;
        // The base class is named outright: a plain accept() would come back to OnOK and recurse
        // without end.
        QDialog::accept();
        return;
    }
    std::wstring error;
    {
        const ui::wait_cursor busy;
        error = password_change_error(password_->text().toStdWString(), new_password_->text().toStdWString(),
                                      double_check_->text().toStdWString());
        // An empty string means success for both calls, so the password is stored only after the
        // check found nothing, and a storing error takes the same way out.
        if (error.empty())
            error = store_password(new_password_->text().toStdWString());
    }
    if (!error.empty()) {
        // The three edits keep their text here, unlike check mode, which clears the wrong
        // password.
        message_box(this, error, text_error_caption, prompt_icon_error);
        return;
    }
    message_box(this, text_password_changed, L"SUCCESS", prompt_icon_none);
    QDialog::accept();
}

}  // namespace zvbttool::benchrun

// The meta-object code of passwd_dlg.h, compiled with the code it belongs to.
#include "moc_passwd_dlg.cpp"
