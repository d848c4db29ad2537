#pragma once
// The wizard sheet: five fixed pages and a tail the output-path page
// chooses. The pages are all added once; the road through them (nextId)
// follows the chosen tail, so no page is added or removed while the sheet
// runs. A failed generation goes back to the default-image page, and a patch
// written at once skips the calibration page: both are explicit here.

#include <QString>
#include <QWizard>
#include <QWizardPage>

#include <optional>
#include <vector>

#include "romsmith/wizard_rules.h"

namespace romsmith {

using zvbttool::romsmith::page_tail;

// Page ids, in the order the sheet constructs its pages.
enum page_id {
    page_welcome = 0,
    page_sel_type,
    page_sel_def_bin,  // index 2: where a failed generation returns
    page_add_file,
    page_set_out_path,
    page_generate,
    page_sel_out_ipf_info,
    page_ext_generate,
    page_patch_merge_mode,
    page_finish,
};

class CSheetConf;

// Base of every page: its Next state and the activation hook.
class romsmith_page : public QWizardPage {
    Q_OBJECT
public:
    explicit romsmith_page(CSheetConf* sheet);

    // Runs every time the page becomes the current one.
    virtual void OnSetActive() {}

    int nextId() const override;
    bool isComplete() const override { return next_enabled_; }

    // The wizard buttons: Back is the sheet's; Next as given.
    void SetWizardNext(bool enabled);

protected:
    CSheetConf* sheet() const { return sheet_; }

private:
    CSheetConf* sheet_;
    bool next_enabled_ = true;
};

class CSheetConf : public QWizard {
    Q_OBJECT
public:
    explicit CSheetConf(QWidget* parent = nullptr);

    bool SetTailPagesBin() { return set_tail(page_tail::bin); }
    bool SetTailPagesIpf() { return set_tail(page_tail::ipf); }
    bool SetTailPagesExtPatchMerge() { return set_tail(page_tail::ext_patch_merge); }
    bool SetTailPagesExtIpf() { return set_tail(page_tail::ext_ipf); }
    bool SetTailPagesExtBin() { return set_tail(page_tail::ext_bin); }
    bool SetTail(page_tail tail) { return set_tail(tail); }
    // Sets the title as every page's caption.
    void SetTabTitles();

    // The pages the run goes through: the fixed ones and the tail's, without
    // the calibration page once a generation wrote its patch at once.
    std::vector<int> road() const;
    std::optional<page_tail> tail() const { return tail_; }
    int next_after(int id) const;

    // After a generation: whether its patch was written (Next skips the calibration page).
    void set_calibration_skipped(bool skipped) { calibration_skipped_ = skipped; }
    // Goes back through the pages to the default-image page.
    void return_to_default_image_page();

    const QString& title() const { return title_; }

private:
    bool set_tail(page_tail tail);
    void on_page_changed(int id);

    std::optional<page_tail> tail_;
    bool calibration_skipped_ = false;
    QString title_;
};

}  // namespace romsmith
