#pragma once
// The two-site view (dialog 141, "TEST"): two sites side by side, each with
// its RUN, YES and NO buttons, result field, status line, bars and output
// list; the counters are common. Every notification goes through the queue
// and is rendered from the two-site model once per drain.

#include <QTimer>

#include <memory>

#include "benchrun/ui/view_page.h"
#include "benchrun/views/barcode_scanner.h"
#include "benchrun/views/item_names.h"
#include "benchrun/views/two_site_model.h"
#include "benchrun/views/view_settings.h"

class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace zvbttool::benchrun {

class CTest_multi2 final : public test_view_page {
    Q_OBJECT

public:
    explicit CTest_multi2(QWidget* parent = nullptr);
    ~CTest_multi2() override;

    void OnRunSite1() { run_site(1); }
    void OnRunSite2() { run_site(2); }
    void process_ui_queue() override;
    bool OnKillActive() override;
    void on_closing() override { render(); }
    // The larger of the operator mode (bars) and the RD mode (lists).
    QSize least_size() override;

    const two_site_model& model() const { return model_; }
    bool rd_mode() const { return rd_mode_; }
    int drains() const { return drains_; }

protected:
    void showEvent(QShowEvent* event) override;
    int site_count_shown() const override { return 2; }
    void run_site(int site) override;
    bool operator_id_allowed_now() const override;
    void switch_mode(bool rd) override;
    bool on_enter_or_space(bool enter) override;

private:
    struct site_controls {
        ui_static* result = nullptr;
        ui_static* status = nullptr;
        ui_static* prompt = nullptr;
        ui_static* address = nullptr;
        QPushButton* run = nullptr;
        QPushButton* yes = nullptr;
        QPushButton* no = nullptr;
        QTableWidget* list = nullptr;
        QProgressBar* run_bar = nullptr;
        QProgressBar* item_bar = nullptr;
        QTimer nfc_timer;
        std::unique_ptr<nfc_tag_reader> nfc;
        std::unique_ptr<site_run> run_handle;
        std::string reader_name;
    };

    void build();
    void reply(int site, bool yes);
    void render();
    void set_mode(bool rd);
    void show_settings();
    void nfc_tick(int site);
    void apply_nfc(int site, const nfc_outcome& outcome);
    void on_barcode_line();
    void focus_edit();
    site_controls& controls(int site) { return sites_[site == 2 ? 1 : 0]; }

    two_site_model model_{catalogue_item_name};
    barcode_scanner scanner_{view_variant::two_site};
    site_controls sites_[2];
    ui_static* product_ = nullptr;
    ui_static* device_ = nullptr;
    ui_static* operator_ = nullptr;
    ui_static* remain_caption_ = nullptr;
    ui_static* counters_[4] = {};   // REMAIN, PASS, FAIL, TOTAL
    QLineEdit* edit_ = nullptr;
    bool rd_mode_ = false;
    int site_count_ = -1;
    std::uint32_t address_mode_ = address_mode_no_write;
    bool address_input_ = false;
    view_show_settings shown_;
    int drains_ = 0;
};

}  // namespace zvbttool::benchrun
