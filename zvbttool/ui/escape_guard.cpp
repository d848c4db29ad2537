/*
 * Swallows the plain Esc key press on a window through an event filter before the window handles
 * it.
 */
#include "zvbttool/ui/escape_guard.h"

#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>

namespace zvbttool::ui {

namespace {

class escape_filter final : public QObject {
public:
    explicit escape_filter(QObject* parent) : QObject(parent) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only events sent to the window itself count; those of its child widgets pass. Both
        // accepted types are QKeyEvents, which the cast below relies on.
        if (watched != parent() || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride))
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Esc with a modifier such as Shift passes through.
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier)
            return false;
        // Taken here: the dialog's own Esc handling (reject) never sees it.
        return event->type() == QEvent::KeyPress;
    }
};

}  // namespace

// The window is the filter's parent, which both frees the filter and tells it which object to
// guard.
void keep_open_on_escape(QWidget* window) { window->installEventFilter(new escape_filter(window)); }

}  // namespace zvbttool::ui
