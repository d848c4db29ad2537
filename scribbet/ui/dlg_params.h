#pragma once
// One parameter page of the information panel: a row per parameter of a
// group (caption, then an edit, a drop-down list, a file name with "Select",
// or a read-only value). It renders param_page_model and forwards the
// engineer's edits to it; a focused row asks the panel for its help through
// help_requested.

#include <QWidget>

#include <vector>

#include "scribbet/param_page.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace scribbet_ui {

class CDlgParams : public QWidget {
    Q_OBJECT

public:
    explicit CDlgParams(QWidget* parent = nullptr);

    void BuildParamControls(const zvbttool::scribbet::param_handle& item, const zvbttool::scribbet::text_list& members);
    void TakeValues(zvbttool::scribbet::param_handle& out);

    // The row's handlers (the widgets' signals call them; tests too).
    void OnEnChangeParam(std::size_t row, const QString& text);
    void OnCbnSelchangeParam(std::size_t row);
    void OnBnClickedSelect(std::size_t row);
    void OnParamFocus(std::size_t row);

    const zvbttool::scribbet::param_page_model& model() const { return model_; }
    // The value widgets of a row (nullptr where the row has none).
    QLineEdit* edit(std::size_t row) const { return row < rows_.size() ? rows_[row].edit : nullptr; }
    QComboBox* list(std::size_t row) const { return row < rows_.size() ? rows_[row].list : nullptr; }
    QLabel* value(std::size_t row) const { return row < rows_.size() ? rows_[row].value : nullptr; }
    QPushButton* select(std::size_t row) const { return row < rows_.size() ? rows_[row].select : nullptr; }

signals:
    void help_requested(unsigned number);
    // The engineer changed a value of the shown item.
    void edited();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct row_widgets {
        QWidget* box = nullptr;
        QLabel* title = nullptr;
        QLineEdit* edit = nullptr;
        QComboBox* list = nullptr;
        QLabel* value = nullptr;
        QPushButton* select = nullptr;
    };

    void apply_states();

    zvbttool::scribbet::param_page_model model_;
    QWidget* body_ = nullptr;
    QVBoxLayout* rows_layout_ = nullptr;
    QLabel* cover_ = nullptr;
    std::vector<row_widgets> rows_;
};

}  // namespace scribbet_ui
