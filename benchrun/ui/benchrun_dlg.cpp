#include "benchrun/ui/benchrun_dlg.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "benchrun/apply/apply_engine.h"
#include "benchrun/core/station_hold.h"
#include "benchrun/ui/config_sheet.h"
#include "benchrun/ui/run_views.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/ui/post_call.h"
#include "zvbttool/ui/prompt.h"
#include "zvbttool/util/system.h"

namespace zvbttool::benchrun {

namespace {

// The sheet's distance from the window's edges.
constexpr int sheet_margin = 10;

}  // namespace

benchrunDlg::benchrunDlg(QWidget* parent)
    : CMyDialog(parent),
      sheet_(new QTabWidget(this)),
      configure_(new ConfigurePage(this)),
      two_site_(new CTest_multi2(this)),
      single_(new CTest_Single(this)),
      handler_(new CTest_Handler(this))
{
    notify_ = std::make_shared<ui::qt_notify_target>(
        this, [this](std::uint32_t id, std::uintptr_t wparam, std::intptr_t lparam) { WindowProc(id, wparam, lparam); });
    for (QWidget* view : {static_cast<QWidget*>(two_site_), static_cast<QWidget*>(single_), static_cast<QWidget*>(handler_)})
        view->hide();

    auto* about = new QAction(QString::fromLatin1(about_entry_text), this);
    connect(about, &QAction::triggered, this, &benchrunDlg::OnAbout);
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    OnInitDialog();
}

void benchrunDlg::OnInitDialog()
{
    sheet_->addTab(configure_, QStringLiteral("Configure"));
    configure_->OnInitDialog();
    connect(sheet_, &QTabWidget::currentChanged, this, &benchrunDlg::on_tab_changed);
    connect(sheet_, &QTabWidget::tabBarClicked, this, &benchrunDlg::on_tab_clicked);

    // The sheet has room for the largest view from the start, so adding or
    // swapping a view never grows the window past where it was placed.
    QSize views;
    for (test_view_page* view : {static_cast<test_view_page*>(two_site_), static_cast<test_view_page*>(single_),
                                 static_cast<test_view_page*>(handler_)})
        views = views.expandedTo(view->least_size());
    const QSize tabs_and_frame = sheet_->minimumSizeHint() - configure_->minimumSizeHint();
    sheet_->setMinimumSize(views.expandedTo(configure_->minimumSizeHint()) + tabs_and_frame);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(sheet_margin, sheet_margin, sheet_margin, sheet_margin);
    layout->addWidget(sheet_);
    adjustSize();

    setWindowTitle(QString::fromStdString(main_window_title(get_module_version())));
}

benchrunDlg::~benchrunDlg() = default;

test_view_page* benchrunDlg::page_of(test_view view) const
{
    switch (view) {
    case test_view::two_site:
        return two_site_;
    case test_view::single_site:
        return single_;
    case test_view::handler:
        return handler_;
    case test_view::none:
        break;
    }
    return nullptr;
}

void benchrunDlg::switch_test_page(int kind)
{
    const auto steps = model_.switch_test_page(kind);
    const QSignalBlocker blocker(sheet_);
    for (const auto view : steps.removed) {
        test_view_page* page = page_of(view);
        const int index = sheet_->indexOf(page);
        if (index >= 0)
            sheet_->removeTab(index);
        page->hide();
    }
    if (test_view_page* page = page_of(steps.added))
        sheet_->insertTab(1, page, QString::fromStdString(page->caption()));
    current_tab_ = sheet_->currentIndex();
}

void benchrunDlg::WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam)
{
    if (const auto kind = view_switch_kind(message, wparam, lparam))
        switch_test_page(*kind);
}

void benchrunDlg::on_tab_changed(int index)
{
    // While an APPLY runs the main sheet stays on "Configure".
    if (apply_running() || (current_tab_ == 0 && index != 0 && !configure_->OnKillActive())) {
        const QSignalBlocker blocker(sheet_);
        sheet_->setCurrentIndex(0);
        return;
    }
    // A test view refuses to be left while one of its sites runs, and says so;
    // under the handler view Configure opens once the running tests end.
    auto* view = qobject_cast<test_view_page*>(sheet_->widget(current_tab_));
    if (view != nullptr && index != current_tab_ && !view->OnKillActive()) {
        {
            const QSignalBlocker blocker(sheet_);
            sheet_->setCurrentIndex(current_tab_);
        }
        const bool waiting = model_.configure_pending();
        const std::wstring text = model_.refuse_configure();
        if (model_.configure_pending() && !waiting) {
            handler_->ask_leave();
            QTimer::singleShot(close_poll_ms, this, [this] { open_configure_when_idle(); });
        }
        message_box(this, text, QCoreApplication::applicationName().toStdWString(), prompt_icon_question);
        return;
    }
    current_tab_ = index;
    model_.drop_configure();
}

void benchrunDlg::on_tab_clicked(int index)
{
    if (index != current_tab_ || index != sheet_->indexOf(handler_))
        return;
    if (model_.configure_pending()) {
        model_.drop_configure();
        handler_->stay();
    }
    // The hold's close ends first, so the next DUT is taken; the wait for
    // the end stops without ending the program.
    if (!closing_ || !the_station_hold().take_back_close())
        return;
    closing_ = false;
    ++close_round_;
    for (test_view_page* view : {static_cast<test_view_page*>(two_site_), static_cast<test_view_page*>(single_),
                                 static_cast<test_view_page*>(handler_)})
        view->on_closing();
}

void benchrunDlg::open_configure_when_idle()
{
    // A close signal, or the operator back on the view, ends the wait.
    if (closing_ || !model_.configure_pending())
        return;
    // The view is left here, not by a tab change: a DUT the handler hands
    // over between the look and the handler's stop keeps the view without a
    // box the operator did not ask for, and the wait goes on.
    if (!model_.configure_due(running_flags()) || !handler_->OnKillActive()) {
        QTimer::singleShot(close_poll_ms, this, [this] { open_configure_when_idle(); });
        return;
    }
    model_.drop_configure();
    const QSignalBlocker blocker(sheet_);
    sheet_->setCurrentIndex(0);
    current_tab_ = 0;
}

view_running benchrunDlg::running_flags() const
{
    view_running running;
    running.single = single_->running[0];
    running.two_site[0] = two_site_->running[0];
    running.two_site[1] = two_site_->running[1];
    // A DUT the handler handed over counts until its result went back.
    running.handler[0] = handler_->busy(1);
    running.handler[1] = handler_->busy(2);
    running.apply = apply_running();
    return running;
}

bool benchrunDlg::OnClose()
{
    const view_running running = running_flags();
    if (!model_.busy(running))
        return true;
    const main_window_model::close_refusal refusal = model_.refuse_close(running);
    // The hold comes before the box, so no DUT is taken while it is open.
    if (refusal.close_when_idle && !closing_)
        begin_close(close_cause::window);
    message_box(this, refusal.text, QCoreApplication::applicationName().toStdWString(), prompt_icon_question);
    return false;
}

void benchrunDlg::closeEvent(QCloseEvent* event)
{
    if (!OnClose()) {
        event->ignore();
        return;
    }
    CMyDialog::closeEvent(event);
}

void benchrunDlg::reject()
{
    if (OnClose())
        CMyDialog::reject();
}

void benchrunDlg::close_on_signal() { begin_close(close_cause::signal); }

void benchrunDlg::begin_close(close_cause cause)
{
    // A signal during the window's close makes that close for good.
    the_station_hold().begin_closing(cause);
    if (closing_)
        return;
    closing_ = true;
    for (test_view_page* view : {static_cast<test_view_page*>(two_site_), static_cast<test_view_page*>(single_),
                                 static_cast<test_view_page*>(handler_)})
        view->on_closing();
    close_when_idle(++close_round_);
}

void benchrunDlg::close_when_idle(unsigned round)
{
    if (round != close_round_)
        return;   // taken back
    if (model_.busy(running_flags())) {
        QTimer::singleShot(close_poll_ms, this, [this, round] { close_when_idle(round); });
        return;
    }
    // Queued behind what the last run or APPLY posted (its rendering, the
    // settings saved at the APPLY's end), then every event loop ends, a
    // message box's included.
    ui::post_call(this, [this, round] {
        if (round != close_round_)
            return;
        if (model_.busy(running_flags())) {
            close_when_idle(round);
            return;
        }
        ended_ = true;
        QCoreApplication::exit(0);
    });
}

void benchrunDlg::OnAbout()
{
    message_box(this, to_wide("Benchrun Version " + get_module_version()), L"About Benchrun", prompt_icon_information);
}

}  // namespace zvbttool::benchrun

// The meta-object code of benchrun_dlg.h, compiled with the code it belongs to.
#include "moc_benchrun_dlg.cpp"
