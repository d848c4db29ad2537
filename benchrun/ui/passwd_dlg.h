#pragma once
// The password dialog ("Password"): in check mode it opens the engineering
// actions for the right password (`accepted`); in change mode it sets a new
// password after the old one. The checks are benchrun/apply/password.h's; a
// busy cursor shows while the slow check runs.

#include <QDialog>

class QLabel;
class QLineEdit;

namespace zvbttool::benchrun {

class CPasswdDlg final : public QDialog {
    Q_OBJECT

public:
    enum mode_type { check_mode = 0, change_mode = 1 };

    explicit CPasswdDlg(int mode, QWidget* parent = nullptr);

    // Check mode: true once the password was accepted.
    bool accepted = false;

    // OK (1070, Enter).
    void OnOK();
    void accept() override { OnOK(); }

private:
    int mode_;
    QLineEdit* password_;
    QLineEdit* new_password_;
    QLineEdit* double_check_;
};

}  // namespace zvbttool::benchrun
