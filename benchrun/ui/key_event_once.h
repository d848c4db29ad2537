#pragma once
// A key event travels from the focused control up through its parents until
// one of them accepts it, and a filter that watches a page and its controls
// (or the whole application) is handed the same event at every control it
// passes: three times for a key typed into an edit inside a group box of a
// page. The engineering-code watchers and the views' keys must count each
// press once; key_event_once tells the first sight of an event from its
// hand-overs to the parents.

#include <QEvent>
#include <QPointer>
#include <QWidget>

class QKeyEvent;

namespace zvbttool::benchrun {

class key_event_once {
public:
    // True when the watched object sees a new key event; false when the
    // event is the one seen last, handed on to a parent of where it was seen.
    bool first_sight(QObject* watched, const QKeyEvent& event);

private:
    // What identifies the event last seen: Qt hands the same object on, and
    // a later event may reuse its address but not all of the rest.
    const QKeyEvent* event_ = nullptr;
    QEvent::Type type_ = QEvent::None;
    int key_ = 0;
    Qt::KeyboardModifiers modifiers_;
    quint64 timestamp_ = 0;
    bool auto_repeat_ = false;
    QPointer<QWidget> seen_by_;
};

}  // namespace zvbttool::benchrun
