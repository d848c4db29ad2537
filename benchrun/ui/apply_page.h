#pragma once
// The APPLY page (dialog 148, "APPLY"): the APPLY button (1153), the step
// list (1072: "Item", "Description", "Status"), the progress bar (1080, a
// marquee shown only while a run goes on) and the operator-ID field (1245).
// The run itself is the engine's (benchrun/apply/apply_engine.h); the page
// is its host: rows, statuses and the marquee change through queued calls,
// the operator-ID field and the dialogs through blocking calls (gui_call)
// from the worker, and the run's end comes back as a queued call.

#include <QDialog>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "benchrun/apply/apply_engine.h"
#include "benchrun/ui/property_page.h"

class QProgressBar;
class QPushButton;
class QTableWidget;

namespace zvbttool::benchrun {

class benchrunDlg;

class ApplyPage final : public CMyMFCPropertyPage, private apply_host {
    Q_OBJECT

public:
    ApplyPage(benchrunDlg* owner, QWidget* parent);
    // Joins the worker (the window is not closed while one runs).
    ~ApplyPage() override;

    apply_engine& engine() { return engine_; }
    QTableWidget* list() const { return list_; }
    QProgressBar* progress() const { return progress_; }

    // Runs a dialog modally (exec by default); tests answer at once.
    std::function<void(QDialog& dialog)> run_dialog;

    void OnInitDialog() override;
    // Shown: APPLY for a released device, the stale list cleared.
    void OnShowWindow() override;
    // Message 3024: applied follows APPLIED; false makes the list stale.
    void OnApplied() override { OnAppliedChanged(); }
    void OnAppliedChanged();
    // Button 1153.
    void OnApply();
    // Timer 4024: APPLIED, the settings saved, the view-switch request.
    void OnTimer(int timer);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // ---- apply_host (worker thread) ----
    void show_rows(const std::vector<apply_row>& rows) override;
    void set_row_status(std::size_t row, const std::string& status) override;
    void run_started() override;
    std::string take_operator_id() override;
    std::string request_input(int prompt) override;
    bool request_permission_key(std::string& key) override;
    void start_finish_timer() override;
    void finish_apply(bool applied, const std::string& last_error) override;

    // Hands a change to the window thread: queued under the page's own lock
    // (so everything the worker wrote before is seen there), then one queued
    // call drains the queue in order.
    void post_to_window(std::function<void()> change);
    void drain_changes();

    benchrunDlg* owner_;
    QPushButton* apply_button_;
    QTableWidget* list_;
    QProgressBar* progress_;
    bool list_stale_ = true;
    std::mutex changes_lock_;
    std::deque<std::function<void()>> changes_;  // guarded by changes_lock_
    apply_engine engine_;
};

}  // namespace zvbttool::benchrun
