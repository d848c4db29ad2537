/*
 * Holds one item and spreads it over tabs: tab 0 is the GPIO page and tabs 1 to 8 are the pages of
 * its parameter groups. ShowItem() stores the item, shows only the tabs it needs and fills them;
 * TakeItem() walks the same item by the same tests to collect the edits, so a change to the GPIO
 * test or the group limit must be made in both. The pages report changes through edited, and a
 * focused parameter swaps the help list through OnShowParamHelp().
 */
#include "scribbet/ui/dlg_info.h"

#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include "scribbet/keywords.h"
#include "scribbet/ui/boxes.h"
#include "scribbet/ui/dlg_gpio.h"
#include "scribbet/ui/dlg_params.h"

namespace scribbet_ui {

using namespace zvbttool::scribbet;

CDlgInfo::CDlgInfo(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    cover_ = new QLabel(this);
    tabs_ = new QTabWidget(this);
    help_ = new QListWidget(this);
    help_->setMaximumHeight(90);
    layout->addWidget(cover_);
    layout->addWidget(tabs_, 1);
    layout->addWidget(help_);

    gpio_ = new CDlgGpio(tabs_);
    tabs_->addTab(gpio_, QStringLiteral("GPIO"));
    connect(gpio_, &CDlgGpio::edited, this, &CDlgInfo::edited);
    for (int i = 0; i < info_page_count; ++i) {
        pages_[static_cast<std::size_t>(i)] = new CDlgParams(tabs_);
        // The GPIO tab was added first, so pages_[i] sits at tab i + 1. ShowItem() counts on that
        // offset.
        tabs_->addTab(pages_[static_cast<std::size_t>(i)], QStringLiteral("Page%1").arg(i + 1));
        connect(pages_[static_cast<std::size_t>(i)], &CDlgParams::help_requested, this, &CDlgInfo::OnShowParamHelp);
        connect(pages_[static_cast<std::size_t>(i)], &CDlgParams::edited, this, &CDlgInfo::edited);
    }
    // The bound is inclusive because there is one tab more than there are pages: indexes 0 to 8.
    for (int i = 0; i <= info_page_count; ++i)
        tabs_->setTabVisible(i, false);
    tabs_->hide();
    help_->hide();
}

void CDlgInfo::ShowItem(const param_handle& item)
{
    cover_->hide();
    tabs_->show();
    help_->show();
    // Tested before item_ is assigned, so an empty handle does not replace the item held.
    if (!item) {
        show_box(this, L"Item Info Is Empty, Please Check !");
        return;
    }
    item_ = item;
    help_->clear();
    for (int i = 0; i <= info_page_count; ++i)
        tabs_->setTabVisible(i, false);
    text_list help;
    if (item->GetChildValue(kw::HELP, help))
        ShowHelp(help);
    std::wstring show_type;
    if (item->GetChildValue(kw::SHOWTYPE, show_type) && show_type == kw::GPIO) {
        gpio_->SetItem(item);
        tabs_->setTabText(0, QStringLiteral("GPIO"));
        tabs_->setTabVisible(0, true);
        tabs_->setCurrentIndex(0);
    }
    text_list groups;
    item->GetChildValue(kw::P_GROUP_NAMES, groups);
    // With ten groups only the first eight get a page; the rest are not shown.
    for (std::size_t i = 0; i < groups.size() && i < info_page_count; ++i) {
        param_handle group;
        std::wstring name;
        text_list members;
        // A listed group that has no child of that name still gets its page, with no title and no
        // members. Skipping it would break the match between group i and pages_[i] that TakeItem()
        // uses.
        if (item->GetChild(groups[i], group)) {
            group->GetChildValue(kw::NAME, name);
            group->GetChildValue(kw::MEMBER, members);
        }
        pages_[i]->BuildParamControls(item, members);
        tabs_->setTabText(static_cast<int>(i) + 1, QString::fromStdWString(name));
        tabs_->setTabVisible(static_cast<int>(i) + 1, true);
    }
    // Tab 1 is the active tab; a GPIO item without groups shows its GPIO page.
    tabs_->setCurrentIndex(tabs_->isTabVisible(1) || !tabs_->isTabVisible(0) ? 1 : 0);
}

bool CDlgInfo::TakeItem(param_handle& out)
{
    // Cleared first, so the caller never sees an earlier handle; with no item held, the result is
    // true with an empty handle.
    out = {};
    if (!item_)
        return true;
    bool selected = false;
    item_->GetChildValue(kw::MPSELECT, selected);
    // An item not marked as selected goes back as the same handle, without reading any page.
    if (!selected) {
        out = item_;
        return true;
    }
    // A GPIO item gives back its connection list first; its group pages, when
    // it has any, are taken too, so their edits are not lost.
    std::wstring show_type;
    // The GPIO page comes first because the group pages then add their values to the same out. If
    // it refuses, the group pages are not read at all.
    if (item_->GetChildValue(kw::SHOWTYPE, show_type) && show_type == kw::GPIO && !gpio_->TakeItem(out))
        return false;
    // Groups after the eighth have no page: their values stay as they are.
    text_list groups;
    item_->GetChildValue(kw::P_GROUP_NAMES, groups);
    for (std::size_t i = 0; i < groups.size() && i < info_page_count; ++i)
        pages_[i]->TakeValues(out);
    return true;
}

void CDlgInfo::ShowHelp(const text_list& lines)
{
    help_->clear();
    for (const std::wstring& line : lines)
        help_->addItem(QString::fromStdWString(line));
}

void CDlgInfo::ShowBlank()
{
    // Covers the panel but keeps item_, so TakeItem() still answers for the last item.
    cover_->show();
    tabs_->hide();
    help_->hide();
    update();
}

void CDlgInfo::OnShowParamHelp(unsigned number)
{
    if (!item_)
        return;
    param_handle param;
    text_list help;
    // The child's name is the keyword followed by the number, so parameter 3 is looked up as
    // PARAM's text plus "3". A missing parameter, or one without help lines, falls back to the
    // item's own help.
    if (item_->GetChild(std::wstring(kw::PARAM) + std::to_wstring(number), param) && param->GetChildValue(kw::HELP, help)
        && !help.empty()) {
        ShowHelp(help);
        return;
    }
    // Emptied so that nothing from the parameter lookup shows up in the item's help.
    help.clear();
    item_->GetChildValue(kw::HELP, help);
    ShowHelp(help);
}

}  // namespace scribbet_ui

// The meta-object code of dlg_info.h, compiled with the code it belongs to.
#include "moc_dlg_info.cpp"
