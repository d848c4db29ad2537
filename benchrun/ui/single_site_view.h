#pragma once
// The single-site view (dialog 104, "TEST"): one site, its item list with
// each item's status (and output in RD mode), a large result field, the
// status line of long steps, the progress bar and the counters. Notifications
// go through the queue and are rendered from the single-site model.

#include <QTimer>

#include <memory>

#include "benchrun/ui/view_page.h"
#include "benchrun/views/barcode_scanner.h"
#include "benchrun/views/item_names.h"
#include "benchrun/views/single_view_model.h"
#include "benchrun/views/view_settings.h"

class QLineEdit;
class QProgressBar;
class QPushButton;

namespace zvbttool::benchrun {

class CListCtrlCl;

class CTest_Single final : public test_view_page {
    Q_OBJECT

public:
    explicit CTest_Single(QWidget* parent = nullptr);
    ~CTest_Single() override;

    void OnRun();
    void process_ui_queue() override;
    bool OnKillActive() override;
    void on_closing() override { render(); }

    // Operator layout (false) or RD layout (true).
    void set_layout_mode(bool rd);
    bool rd_mode() const { return rd_mode_; }
    const single_view_model& model() const { return model_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    int site_count_shown() const override { return 1; }
    void run_site(int) override { OnRun(); }
    bool operator_id_allowed_now() const override;
    void switch_mode(bool rd) override { set_layout_mode(rd); }
    bool on_enter_or_space(bool enter) override;

private:
    void build();
    // Every control at its place for the view's width and the layout mode.
    void place_controls();
    void render();
    void fill_list();
    void show_settings();
    void nfc_tick();
    void apply_nfc(const nfc_outcome& outcome);
    void on_barcode_line();
    void focus_edit();

    single_view_model model_{catalogue_item_name};
    barcode_scanner scanner_{view_variant::single_site};
    std::unique_ptr<nfc_tag_reader> nfc_;
    std::unique_ptr<site_run> run_handle_;
    QTimer nfc_timer_;
    QTimer eeprom_timer_;
    ui_static* product_ = nullptr;
    ui_static* device_ = nullptr;
    ui_static* operator_ = nullptr;
    ui_static* result_ = nullptr;
    ui_static* status_ = nullptr;
    ui_static* prompt_ = nullptr;
    ui_static* address_ = nullptr;
    ui_static* remain_caption_ = nullptr;
    ui_static* counters_[4] = {};   // REMAIN, PASS, FAIL, TOTAL
    QPushButton* run_ = nullptr;
    CListCtrlCl* list_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLineEdit* edit_ = nullptr;
    QFont large_font_;
    QFont small_font_;
    bool rd_mode_ = false;
    int list_width_ = 0;   // the RD columns, the frame and a vertical scroll bar
    std::uint32_t address_mode_ = address_mode_no_write;
    bool address_input_ = false;
    bool site_ready_ = false;
    view_show_settings shown_;
};

}  // namespace zvbttool::benchrun
