#pragma once
// The station's main window: a tab widget (the main sheet) with "Configure"
// and at most one test view, which a successful apply chooses by posting the
// view-switch request (0x1010, 0x2010, the view) to the window's notify
// target. It refuses to close (close box or Esc) while the view shown runs a
// test; a close signal ends it once the runs and an APPLY under way ended.
// Under the handler view a refused click on Configure opens it once the
// running tests end, and a refused close (the close box or Esc) closes the
// station then, as a close signal does; a click on the view's own tab
// before that takes either back (a close signal's close stays).
// Decisions: benchrun/views/main_window_model.h.

#include <QDialog>

#include <memory>

#include "benchrun/core/station_hold.h"
#include "benchrun/views/main_window_model.h"
#include "zvbttool/ui/qt_notify.h"

class QTabWidget;

namespace zvbttool::benchrun {

class ConfigurePage;
class test_view_page;
class CTest_multi2;
class CTest_Single;
class CTest_Handler;

// The station's dialog base: a dialog with the main window's view switch.
class CMyDialog : public QDialog {
    Q_OBJECT

public:
    using QDialog::QDialog;

    virtual void switch_test_page(int kind) = 0;
};

class benchrunDlg final : public CMyDialog {
    Q_OBJECT

public:
    explicit benchrunDlg(QWidget* parent = nullptr);
    ~benchrunDlg() override;

    void switch_test_page(int kind) override;

    // Where any part of the program posts the view-switch request.
    std::shared_ptr<platform::notify_target> notify_target() const { return notify_; }

    QTabWidget* main_sheet() const { return sheet_; }
    ConfigurePage& configure_page() { return *configure_; }
    CTest_multi2& two_site_view() { return *two_site_; }
    CTest_Single& single_site_view() { return *single_; }
    CTest_Handler& handler_view() { return *handler_; }
    const main_window_model& model() const { return model_; }

    // The sheet with "Configure", the fitted size and the title.
    void OnInitDialog();
    // The close guard: true when the window may close; otherwise the wait
    // message (under the handler view, the station then closes as on a close
    // signal, unless the view's tab takes it back).
    bool OnClose();
    // The About entry.
    void OnAbout();
    // Esc: the close guard, then close.
    void reject() override;
    // A close signal (Ctrl-C, SIGTERM, SIGHUP): no new run starts and the
    // handler's next DUT stays with it; the running sites finish their DUT
    // and write their rows and an APPLY under way ends, then every event
    // loop ends with 0 (at once when nothing runs).
    void close_on_signal();
    [[nodiscard]] bool closing() const { return closing_; }
    // The close asked every event loop to end: a loop begun after that
    // (the program's own, after a box at its start) would not see it.
    [[nodiscard]] bool ended() const { return ended_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Window procedure of the posted messages (the view-switch request).
    void WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);
    void on_tab_changed(int index);
    // A click on the handler view's own tab while a click on Configure or a
    // close the window began waits for the running tests: it waits no more.
    void on_tab_clicked(int index);
    // Opens Configure once the click that waits for it is due; looks again
    // every close_poll_ms until then.
    void open_configure_when_idle();
    // The views' running flags and the APPLY worker, as the close guard reads them.
    view_running running_flags() const;
    // The station closes: the hold, the views, and the wait for the end.
    void begin_close(close_cause cause);
    // Ends the program once nothing runs; looks again every close_poll_ms
    // until then, while the close of that round was not taken back.
    void close_when_idle(unsigned round);
    test_view_page* page_of(test_view view) const;

    std::shared_ptr<ui::qt_notify_target> notify_;
    main_window_model model_;
    QTabWidget* sheet_;
    ConfigurePage* configure_;
    CTest_multi2* two_site_;
    CTest_Single* single_;
    CTest_Handler* handler_;
    int current_tab_ = 0;
    bool closing_ = false;
    bool ended_ = false;
    // Raised by each close begun and each taken back: a wait of an earlier round ends.
    unsigned close_round_ = 0;
    static constexpr int close_poll_ms = 100;
};

}  // namespace zvbttool::benchrun
