/*
 * Compares each key event with a snapshot of the one before and answers false only when the same
 * event reaches an ancestor of the widget that saw it last.
 */
#include "benchrun/ui/key_event_once.h"

#include <QKeyEvent>

namespace zvbttool::benchrun {

bool key_event_once::first_sight(QObject* watched, const QKeyEvent& event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    const bool same_event = &event == event_ && event.type() == type_ && event.key() == key_
                            && event.modifiers() == modifiers_ && event.timestamp() == timestamp_
                            && event.isAutoRepeat() == auto_repeat_;
    const bool handed_on = same_event && widget != nullptr && seen_by_ != nullptr && widget->isAncestorOf(seen_by_);
    event_ = &event;
    type_ = event.type();
    key_ = event.key();
    modifiers_ = event.modifiers();
    timestamp_ = event.timestamp();
    auto_repeat_ = event.isAutoRepeat();
    // A watched object that is no widget leaves this null, so the next sight counts as new.
    seen_by_ = widget;
    return !handed_on;
}

}  // namespace zvbttool::benchrun
