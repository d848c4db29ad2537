#include "benchrun/ui/config_sheet.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QVariant>
#include <QListWidget>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "benchrun/apply/apply_engine.h"
#include "benchrun/apply/page_form.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/ui/config_pages.h"
#include "benchrun/ui/property_page.h"
#include "benchrun/ui/station_main.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/ui/prompt.h"
#include "zvbttool/ui/unattended.h"

namespace zvbttool::benchrun {

namespace {

// The navigation column's width.
constexpr int navigation_width = 100;
// The least room of the pages beside it (a page that needs more grows the sheet).
constexpr int page_min_width = 520;
constexpr int page_min_height = 400;

}  // namespace

CMyPropertySheet::CMyPropertySheet(QWidget* parent)
    : QWidget(parent), navigation_(new QListWidget(this)), stack_(new QStackedWidget(this))
{
    navigation_->setFixedWidth(navigation_width);
    stack_->setMinimumSize(page_min_width, page_min_height);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(navigation_);
    layout->addWidget(stack_, 1);
    connect(navigation_, &QListWidget::currentRowChanged, this, &CMyPropertySheet::on_row_changed);
}

CMyMFCPropertyPage* CMyPropertySheet::active_page() const
{
    return current_row_ >= 0 ? pages_[static_cast<std::size_t>(current_row_)] : nullptr;
}

bool CMyPropertySheet::set_active_page(CMyMFCPropertyPage* page)
{
    const auto it = std::find(pages_.begin(), pages_.end(), page);
    if (it == pages_.end())
        return false;
    navigation_->setCurrentRow(static_cast<int>(it - pages_.begin()));
    return active_page() == page;
}

void CMyPropertySheet::add_page(CMyMFCPropertyPage* page)
{
    pages_.push_back(page);
    stack_->addWidget(page);
    navigation_->addItem(QString::fromStdString(page->caption()));
    // Wide enough for the longest caption ("MANUFACTURE INFO"), never narrower than the default.
    const int caption_width = navigation_->sizeHintForColumn(0) + 2 * navigation_->frameWidth() + 8;
    navigation_->setFixedWidth(std::max(navigation_width, caption_width));
    if (pages_.size() == 1)
        navigation_->setCurrentRow(0);
}

void CMyPropertySheet::on_row_changed(int row)
{
    if (row == current_row_ || row < 0)
        return;
    CMyMFCPropertyPage* leaving = active_page();
    // While an APPLY runs the sheet stays on its page: nothing may change under the worker.
    if (apply_running() || (leaving != nullptr && !leaving->OnKillActive())) {
        const QSignalBlocker blocker(navigation_);
        navigation_->setCurrentRow(current_row_);
        return;
    }
    current_row_ = row;
    CMyMFCPropertyPage* entering = pages_[static_cast<std::size_t>(row)];
    if (!entering->property("initialised").toBool()) {
        entering->setProperty("initialised", true);
        entering->OnInitDialog();
    }
    stack_->setCurrentWidget(entering);
}

CConfigeSheet::CConfigeSheet(benchrunDlg* owner, QWidget* parent) : CMyPropertySheet(parent), owner_(owner)
{
    for (const auto which : config_page_construction_order) {
        all_[which] = make_config_page(which, owner_, this);
        all_[which]->hide();  // shown by the stack once added
    }
    // The first page may bring in the others while it is added (a restored
    // script): walk a copy of what the sheet shows now.
    const std::vector<config_page> first = model_.shown();
    for (const auto which : first)
        add_page(all_[which]);
}

CConfigeSheet::~CConfigeSheet()
{
    // A save that did not write is shown: the next start would run on the
    // old set. The station is ending, so its terminal says it too (after a
    // close signal the box, which waits for no one, says it there itself).
    std::wstring problems;
    if (!save_settings_at_sheet_end(problems) || problems.empty())
        return;
    if (!ui::unattended())
        print_station_lines(to_multibyte(problems));
    message_box(nullptr, problems, text_error_caption, prompt_icon_error);
}

void CConfigeSheet::show_pages(int mode)
{
    for (const auto which : model_.show_pages(mode))
        add_page(all_[which]);
}

ConfigurePage::ConfigurePage(benchrunDlg* owner, QWidget* parent)
    : QWidget(parent), sheet_(new CConfigeSheet(owner, this))
{
    setWindowTitle(QStringLiteral("Configure"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sheet_);
    notify_ = std::make_shared<ui::qt_notify_target>(
        this, [this](std::uint32_t id, std::uintptr_t wparam, std::intptr_t lparam) { on_message(id, wparam, lparam); });
}

void ConfigurePage::OnInitDialog() { dc_subscribe(APPLIED, notify_, msg_applied_changed); }

bool ConfigurePage::OnKillActive()
{
    const std::wstring error = configure_leave_error(applied_);
    if (error.empty())
        return true;
    message_box(this, error, text_error_caption, prompt_icon_error);
    return false;
}

void ConfigurePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    auto* address = static_cast<BTAddrPage*>(sheet_->page(config_page::bt_address));
    address->address().show_range_state();
    address->render();
}

void ConfigurePage::on_message(std::uint32_t id, std::uintptr_t, std::intptr_t)
{
    if (id == msg_applied_changed)
        applied_ = applied_setting();
}

}  // namespace zvbttool::benchrun

// The meta-object code of config_sheet.h, compiled with the code it belongs to.
#include "moc_config_sheet.cpp"
