#pragma once
// The page base of the configuration sheet (CMyMFCPropertyPage): a widget
// that renders its page_form (benchrun/apply/page_form.h) and forwards every
// edit into it. The decisions (load, checks, store, the enable table) are the
// form's; the page only binds controls, applies the page rules and shows the
// first failed check in an error box.
//
// Each page subscribes to APPLIED with message 3024 through a notify target
// it holds for its life; the datacenter keeps only a weak reference.

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "benchrun/apply/page_form.h"
#include "zvbttool/ui/qt_notify.h"

namespace zvbttool::benchrun {

class CMyMFCPropertyPage : public QWidget {
    Q_OBJECT

public:
    CMyMFCPropertyPage(std::string caption, std::unique_ptr<page_form> form, QWidget* parent = nullptr);
    ~CMyMFCPropertyPage() override;

    const std::string& caption() const { return caption_; }
    page_form& form() { return *form_; }

    // Binds a control (QLabel, QGroupBox, QLineEdit, QCheckBox, QComboBox,
    // QPushButton, QListWidget)
    // to the form's control of the id and names it c<id>.
    void bind(int id, QWidget* control);
    // The form's values into the bound controls.
    void render();

    // Rule 1: loads the form, subscribes to APPLIED, reads it and renders.
    virtual void OnInitDialog();
    // Rules 3 and 4; false keeps the sheet on this page.
    virtual bool OnKillActive();
    // Message 3024 (rule 2).
    virtual void OnApplied();
    // WM_SHOWWINDOW: the form's show, then the controls.
    virtual void OnShowWindow();

protected:
    void showEvent(QShowEvent* event) override;
    // The page's window for datacenter subscriptions.
    const std::shared_ptr<ui::qt_notify_target>& notify_target() const { return notify_; }
    // Makes a control of the id under owner (the page when none) and binds it.
    template <typename Widget>
    Widget* make_control(int id, QWidget* owner = nullptr)
    {
        auto* control = new Widget(owner != nullptr ? owner : this);
        bind(id, control);
        return control;
    }
    // Whether render is filling the controls (their change signals are not edits).
    [[nodiscard]] bool rendering() const { return rendering_; }
    // Calls handler after an edit of the bound combo box id (not while rendering).
    void on_combo_changed(int id, std::function<void()> handler);
    // Messages posted to the page; 3024 by default.
    virtual void on_message(std::uint32_t id, std::uintptr_t wparam, std::intptr_t lparam);

private:
    std::string caption_;
    std::unique_ptr<page_form> form_;
    std::map<int, QWidget*> bound_;
    std::shared_ptr<ui::qt_notify_target> notify_;
    bool rendering_ = false;
};

}  // namespace zvbttool::benchrun
