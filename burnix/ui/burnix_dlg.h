#pragma once
// The flash programmer's main window: eight device slots, the product name,
// the checksums, the PASS / FAIL / Total counters, CONFIGURE and RUN. It
// renders main_model's snapshot and forwards its buttons; job notifications
// reach it only as queued "view changed" messages through the notify seam.

#include <QDialog>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "burnix/ui/main_model.h"
#include "zvbttool/ui/qt_notify.h"

class QLineEdit;
class QLabel;
class QProgressBar;
class QPushButton;

namespace zvbttool {
class ui_static;
namespace ui {
class elided_label;
}
}

namespace burnix {

using zvbttool::ui::qt_notify_target;

class CConfigure;

// "BURNIXMF Ver:%s" with the four numbers of the version.
[[nodiscard]] std::string main_window_title(const std::array<int, 4>& version);
// A Windows colour value 0x00BBGGRR as red, green and blue.
struct rgb {
    int red;
    int green;
    int blue;
};
rgb colour_parts(std::uint32_t colorref);

class CBurnixDlg : public QDialog {
    Q_OBJECT

public:
    // factory starts the jobs (the engine's tester::create in the program).
    explicit CBurnixDlg(job_factory factory = tester_factory(), QWidget* parent = nullptr);
    ~CBurnixDlg() override;

    main_model& model() { return *model_; }
    // The notify seam of this window (job threads post through it).
    zvbttool::platform::notify_target& notify_target() { return *notify_; }

    // Buttons.
    void OnRun();
    void OnRunButton(int button_id);
    void OnConfigure();
    // Message 1025: the debug request.
    void OnDebugRequest(std::uintptr_t wparam, std::intptr_t lparam);

    // The serial-port listing the configuration dialog offers (the library's by default).
    std::function<std::vector<std::string>()> list_ports;
    // Runs the configuration dialog modally; true when it ended with OK.
    std::function<bool(CConfigure& dialog)> run_configure;
    // Runs the debug dialog modally; true when it ended with OK.
    std::function<bool(QDialog& dialog)> run_debug;

    // Widgets, for tests.
    QPushButton* run_button() const { return run_; }
    QPushButton* configure_button() const { return configure_; }
    QPushButton* slot_run_button(int device) const { return slot_run_[device]; }
    zvbttool::ui_static* slot_status(int device) const { return status_[device]; }
    zvbttool::ui::elided_label* slot_error(int device) const { return error_[device]; }
    QProgressBar* slot_progress(int device) const { return progress_[device]; }
    zvbttool::ui_static* pass_static() const { return pass_; }
    zvbttool::ui_static* fail_static() const { return fail_; }
    zvbttool::ui_static* total_static() const { return total_; }
    zvbttool::ui_static* product_static() const { return product_; }
    zvbttool::ui_static* checksum_flash_static() const { return checksum_flash_; }
    zvbttool::ui_static* checksum_eeprom_static() const { return checksum_eeprom_; }
    [[nodiscard]] bool close_pending() const { return close_pending_; }

    // Renders the model's current state (the handler of "view changed").
    void render();

    // Ctrl-C, SIGTERM or SIGHUP: closes as the close box does, without asking:
    // running jobs end and write their rows first, no new one starts.
    void close_on_signal();

    // The close box (Esc never closes this window): while jobs run, ask, then
    // close once they ended.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void on_message(std::uint32_t id, std::uintptr_t wparam, std::intptr_t lparam);
    void show_errors();
    // True when the window may close now; while jobs run asks whether to close when they ended.
    [[nodiscard]] bool may_close();

    std::unique_ptr<qt_notify_target> notify_;
    std::unique_ptr<main_model> model_;
    bool close_pending_ = false;

    QPushButton* run_ = nullptr;
    QPushButton* configure_ = nullptr;
    QLineEdit* port_[zvbttool::device_slot_count] = {};
    zvbttool::ui_static* status_[zvbttool::device_slot_count] = {};
    zvbttool::ui::elided_label* error_[zvbttool::device_slot_count] = {};
    QProgressBar* progress_[zvbttool::device_slot_count] = {};
    QPushButton* slot_run_[zvbttool::device_slot_count] = {};
    zvbttool::ui_static* product_ = nullptr;
    zvbttool::ui_static* checksum_flash_ = nullptr;
    zvbttool::ui_static* checksum_eeprom_ = nullptr;
    zvbttool::ui_static* pass_ = nullptr;
    zvbttool::ui_static* fail_ = nullptr;
    zvbttool::ui_static* total_ = nullptr;
};

}  // namespace burnix
