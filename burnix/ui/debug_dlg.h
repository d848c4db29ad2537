#pragma once
// The main dialog's small debug dialog ("Dialog"): debug enable, logger path
// and debug type. It opens only for the debug request (message 1025) whose
// two values equal the access pair, a fixed setting.

#include <QDialog>

#include <cstdint>

#include "burnix/ui/main_model.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace burnix {

// Whether (wparam, lparam) is the access pair of the fixed settings
// burnix_debug_wparam and burnix_debug_lparam.
[[nodiscard]] bool debug_access_matches(std::uintptr_t wparam, std::intptr_t lparam);

// OK of the debug dialog: with debug enabled, a logger path that is not a
// folder is created (one level). Failures are not reported.
void debug_dialog_accept(const debug_values& values);

class CDebugDlg : public QDialog {
    Q_OBJECT

public:
    CDebugDlg(const debug_values& values, QWidget* parent = nullptr);

    // The values as edited; taken by the caller after OK.
    debug_values values;

    void accept() override;

    // For tests: the controls.
    QCheckBox* enable_box() const { return enable_; }
    QLineEdit* path_edit() const { return path_; }
    QComboBox* type_list() const { return type_; }
    void browse();

private:
    void refresh();

    QCheckBox* enable_;
    QLineEdit* path_;
    QComboBox* type_;
};

}  // namespace burnix
