// The two Generate pages: the summary, the generation and its outcome.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "romsmith/ui/pages.h"
#include "zvbttool/ui/prompt.h"
#include "zvbttool/ui/wait_cursor.h"

namespace romsmith {

namespace rs = zvbttool::romsmith;
using zvbttool::ui::wait_cursor;

generate_page_base::generate_page_base(CSheetConf* sheet) : romsmith_page(sheet)
{
    setTitle(QStringLiteral("Ready to Generate Binary Output"));
    setSubTitle(QStringLiteral("Double check the selections"));
    auto* layout = new QVBoxLayout(this);
    auto* hint =
        new QLabel(QStringLiteral("Click Generate to continue, or click Back if you want to review or change setting."));
    hint->setWordWrap(true);
    layout->addWidget(hint);
    summary_ = new QPlainTextEdit;
    summary_->setReadOnly(true);
    layout->addWidget(summary_);
}

// Rebuilds the summary on each activation, so choices changed after going Back show up. The Next
// caption has to be read before it is replaced, or the restore on hiding would put back the
// Generate text.
void generate_page_base::OnSetActive()
{
    summary_->clear();
    QString text;
    for (const auto& line : rs::build_summary())
        text += QString::fromStdWString(line) + QStringLiteral("\r\n");
    summary_->setPlainText(text);
    SetWizardNext(true);
    saved_caption_ = sheet()->buttonText(QWizard::NextButton);
    caption_saved_ = true;
    sheet()->setButtonText(QWizard::NextButton, QStringLiteral("Generate (&G)"));
    sheet()->button(QWizard::NextButton)->setFocus();
}

void generate_page_base::OnShowWindow(bool show)
{
    // Without a saved caption, a hide before the first activation would blank the button. Clearing
    // the flag afterwards makes a second hide do nothing.
    if (show || !caption_saved_)
        return;
    sheet()->setButtonText(QWizard::NextButton, saved_caption_);
    caption_saved_ = false;
}

void generate_page_base::hideEvent(QHideEvent* event)
{
    OnShowWindow(false);
    romsmith_page::hideEvent(event);
}

// Runs the generation when Next is pressed. With an unset merge type (2) it lets the wizard go on
// without generating.
bool generate_page_base::validatePage()
{
    const int merge_type = rs::msgcenter_get_merge_type();
    if (merge_type != rs::merge_type_bin && merge_type != rs::merge_type_ipf)
        return true;
    rs::generation_outcome outcome;
    {
        // The inner scope ends the wait cursor before a message box can open.
        wait_cursor waiting;
        outcome = generate(merge_type);
    }
    sheet()->set_calibration_skipped(outcome.skip_calibration);
    if (!outcome.error.empty()) {
        zvbttool::message_box(this, outcome.error, L"ERROR", zvbttool::prompt_icon_error);
        // The wizard is moved back first; returning false then stops the pending Next from
        // advancing it again.
        sheet()->return_to_default_image_page();
        return false;
    }
    return true;
}

rs::generation_outcome CPageGenerateFile::generate(int merge_type)
{
    // validatePage lets through just 0 and 1, so anything but bin means ipf here. The context is a
    // member and carries over from one attempt to the next.
    return merge_type == rs::merge_type_bin ? rs::generate_bin(context_) : rs::generate_ipf(context_);
}

rs::generation_outcome CPageKW6301_GenerateFile::generate(int merge_type)
{
    return merge_type == rs::merge_type_bin ? rs::generate_ext_bin(generation_) : rs::choose_ext_generation(generation_);
}

}  // namespace romsmith
