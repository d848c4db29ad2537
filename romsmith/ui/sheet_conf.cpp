#include "romsmith/ui/sheet_conf.h"

#include <QAbstractButton>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

#include "romsmith/ui/pages.h"
#include "zvbttool/ui/escape_guard.h"
#include "zvbttool/util/system.h"

namespace romsmith {

namespace {

// The pages each tail appends after the output-path page.
std::vector<int> tail_pages(page_tail tail)
{
    switch (tail) {
    case page_tail::bin:
        return {page_generate, page_finish};
    case page_tail::ipf:
        return {page_generate, page_sel_out_ipf_info, page_finish};
    case page_tail::ext_patch_merge:
        return {page_patch_merge_mode, page_ext_generate, page_sel_out_ipf_info, page_finish};
    case page_tail::ext_ipf:
        return {page_ext_generate, page_sel_out_ipf_info, page_finish};
    case page_tail::ext_bin:
        return {page_ext_generate, page_finish};
    }
    return {};
}

// The sheet's pictures: a watermark of 165 x 440 and a banner of 49 x 49.
QPixmap painted_pixmap(int width, int height)
{
    QPixmap pixmap(width, height);
    QPainter painter(&pixmap);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(0x1f, 0x4e, 0x8c));
    gradient.setColorAt(1, QColor(0x9c, 0xc3, 0xe6));
    painter.fillRect(pixmap.rect(), gradient);
    return pixmap;
}

QPixmap banner_pixmap(int width, int height)
{
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::white);
    return pixmap;
}

}  // namespace

romsmith_page::romsmith_page(CSheetConf* sheet) : QWizardPage(sheet), sheet_(sheet) {}

int romsmith_page::nextId() const
{
    for (const int id : sheet_->pageIds()) {
        if (sheet_->page(id) == this)
            return sheet_->next_after(id);
    }
    return -1;
}

void romsmith_page::SetWizardNext(bool enabled)
{
    if (next_enabled_ == enabled)
        return;
    next_enabled_ = enabled;
    emit completeChanged();
}

CSheetConf::CSheetConf(QWidget* parent) : QWizard(parent)
{
    setWindowTitle(QStringLiteral("Romsmith"));
    // The wizard is the program's window: Esc does not end it (Cancel does).
    zvbttool::ui::keep_open_on_escape(this);
    setWizardStyle(QWizard::ModernStyle);
    setOption(QWizard::NoBackButtonOnStartPage, true);
    setOption(QWizard::HaveHelpButton, false);
    // The banner fills the header of the pages that have one; the 49 x 49
    // header picture stands at its right. The watermark (165 x 440) shows
    // only on the pages without a header (welcome and Finish).
    setPixmap(QWizard::BannerPixmap, banner_pixmap(680, 62));
    setPixmap(QWizard::LogoPixmap, painted_pixmap(49, 49));

    setPage(page_welcome, new CPageWelcome(this));
    setPage(page_sel_type, new CPageSelType(this));
    setPage(page_sel_def_bin, new CPageSelDefBin(this));
    setPage(page_add_file, new CPageAddFile(this));
    setPage(page_set_out_path, new CPageSetOutPath(this));
    setPage(page_generate, new CPageGenerateFile(this));
    setPage(page_sel_out_ipf_info, new CPageSelOutIpfInfo(this));
    setPage(page_ext_generate, new CPageKW6301_GenerateFile(this));
    setPage(page_patch_merge_mode, new CPageKW6301_PatchMergeMode(this));
    setPage(page_finish, new CPageFinish(this));
    for (const int id : {page_welcome, page_finish})
        page(id)->setPixmap(QWizard::WatermarkPixmap, painted_pixmap(165, 440));
    setStartId(page_welcome);
    // The pages were laid out at 360 x 241 dialog units; with the header and
    // the buttons that is about this size at the usual font.
    setMinimumSize(680, 500);

    title_ = QString::fromStdString(zvbttool::romsmith::sheet_title(zvbttool::get_module_version()));
    SetTabTitles();
    connect(this, &QWizard::currentIdChanged, this, &CSheetConf::on_page_changed);
}

void CSheetConf::SetTabTitles() { setWindowTitle(title_); }

bool CSheetConf::set_tail(page_tail tail)
{
    tail_ = tail;
    calibration_skipped_ = false;
    SetTabTitles();
    return true;
}

std::vector<int> CSheetConf::road() const
{
    std::vector<int> pages = {page_welcome, page_sel_type, page_sel_def_bin, page_add_file, page_set_out_path};
    if (!tail_)
        return pages;
    for (const int id : tail_pages(*tail_)) {
        if (id == page_sel_out_ipf_info && calibration_skipped_)
            continue;
        pages.push_back(id);
    }
    return pages;
}

int CSheetConf::next_after(int id) const
{
    const auto pages = road();
    const auto at = std::find(pages.begin(), pages.end(), id);
    if (at == pages.end())
        return -1;
    if (at + 1 != pages.end())
        return *(at + 1);
    // No tail yet: the output-path page keeps Next disabled until one is set.
    return id == page_set_out_path ? page_generate : -1;
}

void CSheetConf::return_to_default_image_page()
{
    while (currentId() != page_sel_def_bin && visitedIds().contains(page_sel_def_bin))
        back();
}

void CSheetConf::on_page_changed(int id)
{
    if (id == page_finish) {
        setButtonLayout({QWizard::Stretch, QWizard::FinishButton});
    } else {
        setButtonLayout({QWizard::Stretch, QWizard::BackButton, QWizard::NextButton, QWizard::CancelButton});
    }
    if (auto* current = dynamic_cast<romsmith_page*>(page(id)))
        current->OnSetActive();
}

}  // namespace romsmith

// The meta-object code of sheet_conf.h, compiled with the code it belongs to.
#include "moc_sheet_conf.cpp"
