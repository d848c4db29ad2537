#pragma once
// The script editor's one top-level window: product name, solution, the two
// instrument lists, the support and MP item lists with ADD and DEL, LOAD,
// SAVE, EXIT, the three hidden batch buttons and the information panel. It
// renders editor_session after every handler and forwards the engineer's
// clicks; it is the session's editor_view (panel, boxes, file questions).

#include <QDialog>

#include <filesystem>

#include "scribbet/editor_session.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace scribbet_ui {

class CDlgInfo;

class CDlgMain : public QDialog, public zvbttool::scribbet::editor_view {
    Q_OBJECT

public:
    explicit CDlgMain(QWidget* parent = nullptr);

    // Dialog start on a definition folder (the "DS" folder beside the
    // program by default). false: the program ends.
    bool OnInitDialog(const std::filesystem::path& ds_folder);
    bool OnInitDialog();

    // Handlers (the controls' signals call them; tests too).
    void OnCbnSelchangeSolution();
    void OnCbnSelchangeRfinDevice();
    void OnCbnSelchangeVMeterDevice();
    void OnLbnSelchangeMpList(int row);
    void OnLbnSelchangeSupportList(int row);
    void OnBnClickedAdd();
    void OnBnClickedDel();
    void OnBnClickedLoad();
    void OnBnClickedSave();
    void OnBnClickedIniToMsf();
    void OnBnClickedIniFormat();
    void OnBnClickedCheckSumIni();
    // EXIT, the close box: asks about unsaved edits, then closes. Esc never closes this window.
    void reject() override;

    zvbttool::scribbet::editor_session& session() { return session_; }
    CDlgInfo* info() const { return info_; }
    QLineEdit* product() const { return product_; }
    QComboBox* solution() const { return solution_; }
    QComboBox* rf_device() const { return rf_; }
    QComboBox* meter() const { return meter_; }
    QListWidget* support_list() const { return support_; }
    QListWidget* mp_list() const { return mp_; }
    QPushButton* exit_button() const { return exit_; }

    // editor_view
    void ShowItem(const zvbttool::scribbet::param_handle& item) override;
    bool TakeItem(zvbttool::scribbet::param_handle& item) override;
    void ShowHelp(const zvbttool::scribbet::text_list& lines) override;
    void ShowBlank() override;
    bool message(const std::wstring& text, zvbttool::scribbet::editor_box kind) override;
    zvbttool::scribbet::editor_answer ask_yes_no_cancel(const std::wstring& text) override;
    std::optional<std::wstring> open_file(const std::wstring& filter) override;
    std::vector<std::wstring> open_files(const std::wstring& filter) override;
    std::optional<std::wstring> save_file(const std::wstring& filter, const std::wstring& default_extension,
                                          const std::wstring& proposed_name) override;
    void wait_cursor(bool on) override;

private:
    // Runs a handler with the product name taken from its field and shows
    // the session afterwards.
    template <class Handler>
    void run(Handler handler);
    void render();

    zvbttool::scribbet::editor_session session_{*this};
    QLineEdit* product_ = nullptr;
    QComboBox* solution_ = nullptr;
    QComboBox* rf_ = nullptr;
    QComboBox* meter_ = nullptr;
    QListWidget* support_ = nullptr;
    QListWidget* mp_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* del_ = nullptr;
    QPushButton* load_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* ini_format_ = nullptr;
    QPushButton* ini_to_msf_ = nullptr;
    QPushButton* check_sum_ini_ = nullptr;
    QPushButton* exit_ = nullptr;
    CDlgInfo* info_ = nullptr;
    int waiting_ = 0;
};

}  // namespace scribbet_ui
