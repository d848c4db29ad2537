#pragma once
// The operator-ID dialog ("Change Operator ID"): shows the current ID and
// takes a new one; the caller reads operator_id in any case (the old one
// after Cancel).

#include <QDialog>

#include <string>

class QLineEdit;

namespace zvbttool::benchrun {

class Ctesters_id final : public QDialog {
    Q_OBJECT

public:
    explicit Ctesters_id(std::string operator_id, QWidget* parent = nullptr);

    std::string operator_id;

    // OK (1, Enter): an empty new ID is refused.
    void accept() override;

private:
    QLineEdit* new_id_;
};

}  // namespace zvbttool::benchrun
