#pragma once
// The configuration dialog ("CONFIGURE"): renders a configure_form, forwards
// the operator's changes into it, and runs Apply on its own thread. While
// Apply runs, every control, Cancel and the close box are refused, so nothing
// on the window thread touches the record the worker works on.

#include <QDialog>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/thread/thread.hpp>

#include "burnix/flash_config.h"
#include "burnix/ui/configure_form.h"
#include "zvbttool/ui/qt_notify.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace burnix {

using zvbttool::ui::qt_notify_target;

class CConfigure : public QDialog {
    Q_OBJECT

public:
    // config: a copy of the main dialog's record; ports: the serial-port list.
    CConfigure(const zvbttool::flash_config& config, const std::vector<std::string>& ports, QWidget* parent = nullptr);
    ~CConfigure() override;

    // Apply hands the applied record over through this (the main dialog's SetConfig).
    std::function<void(const zvbttool::flash_config&)> hand_over;
    // The permission-code dialog: the typed code, nothing after Cancel. The
    // default shows the library's PermissionDlg.
    std::function<std::optional<std::string>(QWidget* parent)> ask_permission_key;

    // Buttons.
    void OnBrowseScript();
    void OnBrowseLogDir();
    void OnLogDirectory(bool ticked);
    void OnSave();
    void OnLoad();
    void OnApply();

    void reject() override;

    // State, for the main dialog and tests (window thread).
    const configure_form& form() const { return form_; }
    configure_form& edit_form() { return form_; }
    // The record; not to be read while applying() (the worker owns it then).
    const zvbttool::flash_config& config() const { return config_; }
    [[nodiscard]] bool applying() const { return applying_; }
    std::uint32_t write_mode() const { return write_mode_; }
    std::uint32_t eeprom_size() const { return eeprom_size_; }
    // Shows the form in the controls (after a test changed it through edit_form).
    void render();

    // Widgets, for tests.
    QComboBox* port_list(int device) const { return ports_[device]; }
    QCheckBox* device_box(int device) const { return checks_[device]; }
    QLineEdit* log_folder_edit() const { return log_folder_; }
    QPushButton* log_browse_button() const { return log_browse_; }
    QProgressBar* progress_bar() const { return progress_; }
    QWidget* controls() const { return controls_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void apply_ended(std::uint32_t write_mode, std::uint32_t eeprom_size);
    // Runs fn on the window thread and waits for it (the worker's questions).
    void on_window_thread(const std::function<void()>& fn);
    // Messages posted to the dialog: the worker's closing message.
    void on_message(std::uint32_t id, std::uintptr_t wparam, std::intptr_t lparam);

    zvbttool::flash_config config_;
    configure_form form_;
    std::uint32_t write_mode_ = 0;
    std::uint32_t eeprom_size_ = 0;
    bool applying_ = false;
    bool rendering_ = false;
    std::unique_ptr<qt_notify_target> notify_;
    boost::thread worker_;

    QWidget* controls_ = nullptr;
    QLineEdit* script_ = nullptr;
    QComboBox* mode_ = nullptr;
    QTableWidget* indicator_ = nullptr;
    QCheckBox* checks_[zvbttool::device_slot_count] = {};
    QComboBox* ports_[zvbttool::device_slot_count] = {};
    QComboBox* bauds_[zvbttool::device_slot_count] = {};
    QCheckBox* log_directory_ = nullptr;
    QLineEdit* log_folder_ = nullptr;
    QPushButton* log_browse_ = nullptr;
    QCheckBox* alarm_ = nullptr;
    QProgressBar* progress_ = nullptr;
};

}  // namespace burnix
