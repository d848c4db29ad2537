#pragma once
// The information panel on the right of the main dialog: the shown item's
// help lines and one tab per parameter group ("GPIO" first for a GPIO item),
// and the item given back with the engineer's edits.

#include <QWidget>

#include <array>

#include "scribbet/info_param.h"

class QLabel;
class QListWidget;
class QTabWidget;

namespace scribbet_ui {

class CDlgGpio;
class CDlgParams;

inline constexpr int info_page_count = 8;

class CDlgInfo : public QWidget {
    Q_OBJECT

public:
    explicit CDlgInfo(QWidget* parent = nullptr);

    void ShowItem(const zvbttool::scribbet::param_handle& item);
    bool TakeItem(zvbttool::scribbet::param_handle& out);
    void ShowHelp(const zvbttool::scribbet::text_list& lines);
    void ShowBlank();
    // A parameter page asks for the help of parameter n.
    void OnShowParamHelp(unsigned number);

    QTabWidget* tabs() const { return tabs_; }
    QListWidget* help() const { return help_; }
    CDlgGpio* gpio_page() const { return gpio_; }
    CDlgParams* page(int i) const { return pages_[static_cast<std::size_t>(i)]; }
    const zvbttool::scribbet::param_handle& item() const { return item_; }

signals:
    // A page or the GPIO list changed a value of the shown item.
    void edited();

private:
    zvbttool::scribbet::param_handle item_;
    QLabel* cover_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QListWidget* help_ = nullptr;
    CDlgGpio* gpio_ = nullptr;
    std::array<CDlgParams*, info_page_count> pages_{};
};

}  // namespace scribbet_ui
