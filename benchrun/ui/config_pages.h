#pragma once
// The eight pages of the configuration sheet. Each is the page base over its
// page's form; the SYSTEM page also watches the keyboard for the engineering
// code, which opens the debug dialog. The pages' own controls, checks and
// keys come with their pages (SYSTEM, DEVICE, Instrument, BT ADDRESS,
// RF METER, HANDLER, MANUFACTURE INFO, APPLY); until then a page is empty.

#include <QDialog>

#include <functional>

#include "benchrun/apply/config_sheet.h"
#include "benchrun/apply/key_code_watcher.h"
#include "benchrun/ui/property_page.h"

class QKeyEvent;

namespace zvbttool::benchrun {

class benchrunDlg;

// The page of a kind, with the sheet as its parent.
CMyMFCPropertyPage* make_config_page(config_page which, benchrunDlg* owner, QWidget* sheet);

class SystemPage final : public CMyMFCPropertyPage {
    Q_OBJECT

public:
    SystemPage(benchrunDlg* owner, QWidget* parent);
    ~SystemPage() override;

    // Runs a dialog modally (exec by default); tests answer at once.
    std::function<void(QDialog& dialog)> run_dialog;

    // Every key pressed or released in the page (or a control of it): fed
    // to the watcher, never swallowed.
    void PreTranslateMessage(const QKeyEvent& event);
    // Timer 5704: opens the debug dialog.
    void OnTimer(int timer);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    benchrunDlg* owner_;
    KeyCodeWatcher watcher_;
};

}  // namespace zvbttool::benchrun
