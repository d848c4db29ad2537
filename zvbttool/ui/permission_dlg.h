#pragma once
// The modal dialog in which the operator types a DUT's write-permission code
// ("Permission Key"): eight ASCII digits. The caller shows it with exec(),
// ignores the result code and reads `accepted` and, when it is true, `key`.

#include <QDialog>

#include <string>

class QLineEdit;

namespace zvbttool {

// The OK handler's check of an entered code: the message to show, or empty when
// the text is a valid code. The length is counted in UTF-16 units, as the edit
// box counts it; after that every UTF-8 byte must be '0' to '9'.
std::wstring permission_key_error(const std::wstring& text);

class PermissionDlg : public QDialog {
    Q_OBJECT

public:
    explicit PermissionDlg(QWidget* parent = nullptr);

    // True only when the dialog was closed with OK after a valid entry.
    bool accepted = false;
    // The accepted code as entered; empty until then.
    std::wstring key;

    // OK (button, Enter): closes the dialog only for a valid code; otherwise
    // shows the check's message in an error box and stays open.
    void accept() override;
    // Cancel, Esc and the close box.
    void reject() override;

protected:
    // The edit box starts empty each time the dialog is shown.
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* m_edit;
};

}  // namespace zvbttool
