#pragma once
// The configuration sheet inside the "Configure" tab: CMyPropertySheet is a
// navigation list beside a stack of pages, with the pure virtual show_pages;
// CConfigeSheet holds the eight pages (benchrun/apply/config_sheet.h says
// which it shows and in what order); ConfigurePage is the "Configure" tab
// that hosts it and may be left only after a successful apply.
//
// Choosing another page in the list first asks the current page's
// OnKillActive; a refusal keeps the current page selected.

#include <QWidget>

#include <map>
#include <memory>
#include <vector>

#include "benchrun/apply/config_sheet.h"
#include "zvbttool/ui/qt_notify.h"

class QListWidget;
class QStackedWidget;

namespace zvbttool::benchrun {

class CMyMFCPropertyPage;
class benchrunDlg;

class CMyPropertySheet : public QWidget {
    Q_OBJECT

public:
    explicit CMyPropertySheet(QWidget* parent = nullptr);

    virtual void show_pages(int mode) = 0;

    // The pages in the sheet, in navigation order.
    const std::vector<CMyMFCPropertyPage*>& pages() const { return pages_; }
    CMyMFCPropertyPage* active_page() const;
    // Moves to a page as a click in the list does (the current page may refuse);
    // true when the page is now active.
    bool set_active_page(CMyMFCPropertyPage* page);

protected:
    void add_page(CMyMFCPropertyPage* page);

private:
    void on_row_changed(int row);

    QListWidget* navigation_;
    QStackedWidget* stack_;
    std::vector<CMyMFCPropertyPage*> pages_;
    int current_row_ = -1;
};

class CConfigeSheet final : public CMyPropertySheet {
    Q_OBJECT

public:
    explicit CConfigeSheet(benchrunDlg* owner, QWidget* parent = nullptr);
    // Saves the settings while APPLIED reads true.
    ~CConfigeSheet() override;

    void show_pages(int mode) override;
    CMyMFCPropertyPage* page(config_page which) const { return all_.at(which); }

private:
    benchrunDlg* owner_;
    config_sheet_model model_;
    std::map<config_page, CMyMFCPropertyPage*> all_;  // children of the sheet
};

class ConfigurePage final : public QWidget {
    Q_OBJECT

public:
    explicit ConfigurePage(benchrunDlg* owner, QWidget* parent = nullptr);

    CConfigeSheet& sheet() { return *sheet_; }
    [[nodiscard]] bool applied() const { return applied_; }

    // Subscribes to APPLIED and creates the sheet's first page.
    void OnInitDialog();
    // The tab may be left only while applied ("PLEASE PRESS APPLY").
    bool OnKillActive();

protected:
    // Each time the tab is shown (not a window restored): the BT ADDRESS page
    // shows the address range as it continues (bt_address_form::show_range_state).
    void showEvent(QShowEvent* event) override;

private:
    void on_message(std::uint32_t id, std::uintptr_t wparam, std::intptr_t lparam);

    CConfigeSheet* sheet_;
    bool applied_ = false;
    std::shared_ptr<ui::qt_notify_target> notify_;
};

}  // namespace zvbttool::benchrun
