#pragma once
// The handler view (dialog 155, "TEST_HANDLER"): no RUN button, every run
// starts from the auto handler's signal (3025 site 1, 3026 site 2). The
// labels come from handler_label_table and are rendered from the handler
// view model once per drain, each drain touching only the labels the model
// wrote since the last; the white page answers for unfilled labels.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "benchrun/ui/view_page.h"
#include "benchrun/views/handler_view_model.h"

namespace zvbttool::benchrun {

class CTest_Handler final : public test_view_page {
    Q_OBJECT

public:
    explicit CTest_Handler(QWidget* parent = nullptr);
    ~CTest_Handler() override;

    // Shown: the model takes the seams at the first show, then steps 1 to 7
    // (the handler, its registrations and, after an APPLIED change, the reset).
    void OnShowWindow();
    void process_ui_queue() override;
    bool OnKillActive() override;
    void on_closing() override;
    // A click on Configure waits for the running tests: no site takes the
    // handler's next DUT (ask_leave); the operator went back to the view (stay).
    void ask_leave();
    void stay();
    // Whether the site runs or holds a DUT the handler handed over (the close guard waits for it).
    bool busy(int site) const { return model_ && model_->busy(site); }

    // As the station closes: the model's lines on the results the handler
    // never got (none before the first show).
    std::vector<std::string> take_undelivered_results();

    // Null until the view is first shown (the seams are taken then).
    const handler_view_model* model() const { return model_.get(); }
    ui_static* label(int id) const;

protected:
    void showEvent(QShowEvent* event) override;
    int site_count_shown() const override { return 0; }
    void run_site(int) override {}
    bool operator_id_allowed_now() const override { return false; }
    void switch_mode(bool) override {}
    bool on_enter_or_space(bool) override { return false; }
    void on_view_message(std::uint32_t id) override;

private:
    void create_labels();
    void render();
    void sync_running();
    // The alarms the model raised, each in a box after the drain, the signal or the show.
    void show_alarms();

    std::unique_ptr<handler_view_model> model_;
    std::map<int, ui_static*> labels_;
};

}  // namespace zvbttool::benchrun
