#include "zvbttool/ui/unattended.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>

#include <utility>
#include <vector>

#include "zvbttool/ui/post_call.h"

namespace zvbttool::ui {

namespace {

unattended_scope* live_scope = nullptr;

bool waits_for_a_click(const QWidget* widget)
{
    return widget->isVisible() && widget->isModal();
}

// A modal dialog shown is rejected once its own event loop runs: rejected
// as it shows, before QDialog::exec starts that loop, it would wait hidden.
class modal_dialog_rejecter final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (dialog != nullptr && dialog->isModal())
            post_call(dialog, [dialog] {
                if (unattended() && waits_for_a_click(dialog))
                    dialog->reject();
            });
        return false;
    }
};

}  // namespace

unattended_scope::unattended_scope(std::function<void(const std::wstring& text)> say)
    : say_(std::move(say)), rejecter_(std::make_unique<modal_dialog_rejecter>()), outer_(live_scope)
{
    live_scope = this;
    QCoreApplication::instance()->installEventFilter(rejecter_.get());
    // Each rejected dialog's loop ends once the code running in it returns
    // to it, a box over a dialog first.
    std::vector<QPointer<QDialog>> up;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(window);
        if (dialog != nullptr && waits_for_a_click(dialog))
            up.emplace_back(dialog);
    }
    for (const QPointer<QDialog>& dialog : up) {
        if (dialog != nullptr && waits_for_a_click(dialog))
            dialog->reject();
    }
}

unattended_scope::~unattended_scope()
{
    QCoreApplication::instance()->removeEventFilter(rejecter_.get());
    live_scope = outer_;
}

void unattended_scope::say(const std::wstring& text) const
{
    if (say_)
        say_(text);
}

bool unattended() noexcept { return live_scope != nullptr; }

void say_unattended(const std::wstring& text)
{
    if (live_scope != nullptr)
        live_scope->say(text);
}

}  // namespace zvbttool::ui
