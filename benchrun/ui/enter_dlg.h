#pragma once
// The operator input the apply asks for ("Tester Input Interface"): the
// link-back address (prompt 560) or the accessory serial number (590), typed
// into a masked edit; the checks are benchrun/apply/dialog_checks.h's. The
// apply worker reaches it only through gui_call, on the window thread.

#include <QDialog>

#include <string>

class QLineEdit;

namespace zvbttool::benchrun {

class CEnterDlg final : public QDialog {
    Q_OBJECT

public:
    explicit CEnterDlg(int prompt_id, QWidget* parent = nullptr);

    // The accepted input: 560 the 12 hexadecimal digits without separators,
    // 590 the digits.
    std::string entered_text;

    // The edit's value: the characters at the input positions only.
    std::wstring value() const;

    // OK (1, Enter).
    void accept() override;

private:
    int prompt_id_;
    QLineEdit* edit_;
};

}  // namespace zvbttool::benchrun
