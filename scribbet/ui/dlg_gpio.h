#pragma once
// The GPIO page of the information panel: the test pins of a GPIO item and
// its connection list (output pin, input pin, open or short). It renders
// gpio_model and forwards ADD, DEL, DEFAULT and CLEAR to it.

#include <QWidget>

#include "scribbet/gpio_model.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace scribbet_ui {

class CDlgGpio : public QWidget {
    Q_OBJECT

public:
    explicit CDlgGpio(QWidget* parent = nullptr);

    void SetItem(const zvbttool::scribbet::param_handle& item);
    void LoadItem();
    bool TakeItem(zvbttool::scribbet::param_handle& out);
    void OnBnClickedAdd();
    void OnBnClickedDel();
    void OnBnClickedDefault();
    void OnBnClickedClear();

    const zvbttool::scribbet::gpio_model& model() const { return model_; }
    QComboBox* output_list() const { return output_; }
    QComboBox* input_list() const { return input_; }
    QComboBox* connect_list() const { return connect_; }
    QTableWidget* table() const { return table_; }

signals:
    // The engineer changed the connection list.
    void edited();

private:
    void show_messages(const std::vector<std::wstring>& messages);
    void render();

    zvbttool::scribbet::gpio_model model_;
    QLabel* cover_ = nullptr;
    QLabel* title_ = nullptr;
    QLineEdit* pins_ = nullptr;
    QComboBox* output_ = nullptr;
    QComboBox* input_ = nullptr;
    QComboBox* connect_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* del_ = nullptr;
    QPushButton* default_ = nullptr;
    QPushButton* clear_ = nullptr;
    QTableWidget* table_ = nullptr;
};

}  // namespace scribbet_ui
