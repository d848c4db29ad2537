#pragma once
// The wizard's pages. Each renders what the engine (romsmith_engine)
// decides and forwards the operator's choices; every value a page hands on
// goes through the message centre. Message boxes go through the library's
// prompt, file pickers through zvbttool/ui/pickers.h.

#include <memory>
#include <string>
#include <vector>

#include "romsmith/generate.h"
#include "romsmith/ui/sheet_conf.h"
#include "zvbttool/ui/qt_notify.h"

class QButtonGroup;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QRadioButton;
class QToolButton;
class QTreeWidget;
class QPushButton;

namespace romsmith {

using zvbttool::romsmith::access_code_keys;
using zvbttool::romsmith::merge_list_model;

class CPageWelcome : public romsmith_page {
    Q_OBJECT
public:
    explicit CPageWelcome(CSheetConf* sheet);
    void OnSetActive() override;
};

class CPageSelType : public romsmith_page {
    Q_OBJECT
public:
    explicit CPageSelType(CSheetConf* sheet);
    void OnSetActive() override;
    void OnDefault();
    void OnUiPatch();
    // The access-code key procedure, run on every key that reaches the page
    // before it is handled (the radio buttons and labels pass Ctrl, letters,
    // '-' and F4 on to the page). Never consumes the key.
    void PreTranslateMessage(const QKeyEvent& event);

    QRadioButton* default_button() const { return default_; }
    QRadioButton* ui_patch_button() const { return ui_patch_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRadioButton* default_;
    QRadioButton* ui_patch_;
    access_code_keys keys_;
};

class CPageSelDefBin : public romsmith_page {
    Q_OBJECT
public:
    explicit CPageSelDefBin(CSheetConf* sheet);
    void OnSetActive() override;
    void OnBrowse();
    bool validatePage() override;  // OnWizardNext

    QLineEdit* path_edit() const { return path_; }
    QPlainTextEdit* description() const { return description_; }

private:
    QLineEdit* path_;
    QPlainTextEdit* description_;
    bool loaded_ = false;
};

class CPageAddFile : public romsmith_page {
    Q_OBJECT
public:
    explicit CPageAddFile(CSheetConf* sheet);
    void OnSetActive() override;
    void ReloadLists();
    void OnMoveToMergeList();
    void OnAddFromFile();
    void OnRemove();
    void OnDefaultImageChanged() { reload_ = true; }
    bool validatePage() override;  // OnWizardNext

    QTreeWidget* upper_list() const { return upper_; }
    QTreeWidget* merge_list() const { return merge_; }

private:
    void AddStoredRow(const merge_list_model::stored_file& file);
    void render();

    QTreeWidget* upper_;
    QTreeWidget* merge_;
    merge_list_model model_;
    bool reload_ = true;
    std::shared_ptr<zvbttool::ui::qt_notify_target> notify_;
};

class CPageSetOutPath : public romsmith_page {
    Q_OBJECT
public:
    explicit CPageSetOutPath(CSheetConf* sheet);
    void OnSetActive() override;
    void OnOutputFile();
    void OnMergeTypeChanged() { reset_pending_ = true; }
    void ResetControls();
    bool validatePage() override;  // OnWizardNext

    QLineEdit* path_edit() const { return path_; }
    QLineEdit* company_edit() const { return company_; }
    QLineEdit* project_edit() const { return project_; }

private:
    // Classifies the device and sets the tail; false (after the message) on a stop.
    bool choose_tail(bool at_next);

    QLineEdit* path_;
    QLabel* hint_;
    QLabel* company_label_;
    QLabel* project_label_;
    QLineEdit* company_;
    QLineEdit* project_;
    bool output_chosen_ = false;
    bool reset_pending_ = true;
    std::shared_ptr<zvbttool::ui::qt_notify_target> notify_;
};

class CPageKW6301_PatchMergeMode : public romsmith_page {
    Q_OBJECT
public:
    explicit CPageKW6301_PatchMergeMode(CSheetConf* sheet);
    void OnSetActive() override;
    void OnMergeDefault();
    void OnReplaceLow();

    QRadioButton* replace_button() const { return replace_; }

private:
    QRadioButton* merge_;
    QRadioButton* replace_;
};

class CPageSelOutIpfInfo : public romsmith_page {
    Q_OBJECT
public:
    explicit CPageSelOutIpfInfo(CSheetConf* sheet);
    void OnSetActive() override;
    void FillList(const std::vector<int>& items);
    static bool ItemsChanged(const std::vector<int>& listed, const std::vector<int>& items)
    {
        return zvbttool::romsmith::cal_items_changed(listed, items);
    }
    bool validatePage() override;  // OnWizardNext

    QListWidget* check_list() const { return list_; }

private:
    QListWidget* list_;
    std::vector<int> listed_;
};

class CPageFinish : public romsmith_page {
    Q_OBJECT
public:
    explicit CPageFinish(CSheetConf* sheet);
    void OnSetActive() override;
    void FillSummary();

    QLabel* folder_label() const { return folder_; }
    QLabel* files_label() const { return files_; }
    QLabel* checksum_label() const { return checksum_; }

private:
    QLabel* folder_;
    QLabel* files_;
    QLabel* checksum_caption_;
    QLabel* checksum_;
};

// The Generate pages' common part: the summary, the "Generate (&G)" caption
// while shown, the wait cursor, the message and the way back on failure.
class generate_page_base : public romsmith_page {
    Q_OBJECT
public:
    explicit generate_page_base(CSheetConf* sheet);
    void OnSetActive() override;
    bool validatePage() override;  // OnWizardNext

    QPlainTextEdit* summary() const { return summary_; }

protected:
    // The generation of the merge type (0 or 1); other types do nothing.
    virtual zvbttool::romsmith::generation_outcome generate(int merge_type) = 0;
    // When the page is hidden the Next button gets its saved caption back.
    void OnShowWindow(bool show);
    void hideEvent(QHideEvent* event) override;

private:
    QPlainTextEdit* summary_;
    QString saved_caption_;
    bool caption_saved_ = false;
};

class CPageGenerateFile : public generate_page_base {
    Q_OBJECT
public:
    explicit CPageGenerateFile(CSheetConf* sheet) : generate_page_base(sheet) {}

protected:
    zvbttool::romsmith::generation_outcome generate(int merge_type) override;

private:
    zvbttool::romsmith::merge_context context_;
};

class CPageKW6301_GenerateFile : public generate_page_base {
    Q_OBJECT
public:
    explicit CPageKW6301_GenerateFile(CSheetConf* sheet) : generate_page_base(sheet) {}

protected:
    zvbttool::romsmith::generation_outcome generate(int merge_type) override;

private:
    zvbttool::romsmith::ext_generation generation_;
};

}  // namespace romsmith
