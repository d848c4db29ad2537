#include "benchrun/ui/config_pages.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include "benchrun/ui/debug_dlg.h"

namespace zvbttool::benchrun {

CMyMFCPropertyPage* make_config_page(config_page which, benchrunDlg* owner, QWidget* sheet)
{
    if (which == config_page::system)
        return new SystemPage(owner, sheet);
    return new CMyMFCPropertyPage(config_page_row_of(which).caption, std::make_unique<page_form>(), sheet);
}

SystemPage::SystemPage(benchrunDlg* owner, QWidget* parent)
    : CMyMFCPropertyPage(config_page_row_of(config_page::system).caption, std::make_unique<page_form>(), parent),
      run_dialog([](QDialog& dialog) { dialog.exec(); }),
      owner_(owner)
{
    // The page sees the keys of its controls as the old message filter did.
    qApp->installEventFilter(this);
}

SystemPage::~SystemPage() { qApp->removeEventFilter(this); }

bool SystemPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget != nullptr && (widget == this || isAncestorOf(widget)))
        PreTranslateMessage(*static_cast<QKeyEvent*>(event));
    return false;
}

void SystemPage::PreTranslateMessage(const QKeyEvent& event)
{
    // A held key repeats as release and press pairs; only a real release counts.
    if (event.type() == QEvent::KeyRelease && event.isAutoRepeat())
        return;
    using key = key_code_watcher::key;
    key which = key::other;
    char letter = 0;
    const int code = event.key();
    if (code == Qt::Key_Control) {
        which = key::ctrl;
    } else if (code == Qt::Key_Minus) {
        which = key::minus;
    } else if (code >= Qt::Key_A && code <= Qt::Key_Z) {
        which = key::letter;
        letter = static_cast<char>('A' + (code - Qt::Key_A));
    }
    const bool complete = event.type() == QEvent::KeyPress ? watcher_.key_down(which, letter) : watcher_.key_up(which);
    if (complete)
        QTimer::singleShot(0, this, [this] { OnTimer(debug_dialog_timer); });
}

void SystemPage::OnTimer(int timer)
{
    if (timer != debug_dialog_timer)
        return;
    DebugDlg dialog(this);
    run_dialog(dialog);
}

}  // namespace zvbttool::benchrun
