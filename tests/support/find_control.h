#pragma once
// Window tests find a control by the id the windows were designed with (its
// object name "c<id>"), and type into a control as the keyboard does.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

#include "zvbttool/ui/control_ids.h"

namespace zv_test {

// The control of the id under parent, as Widget; fails the test when none is.
template <typename Widget = QWidget>
Widget* control_by_id(const QWidget* parent, int id)
{
    auto* control = qobject_cast<Widget*>(zvbttool::ui::find_control(parent, id));
    EXPECT_NE(control, nullptr) << "no control c" << id;
    return control;
}

// Sends a key press and release.
inline void press_key(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                      const QString& text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
}

// Types the characters one key at a time.
inline void type_text(QWidget* target, const QString& text)
{
    for (const QChar c : text) {
        const int key = c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : c.unicode();
        press_key(target, key, Qt::NoModifier, QString(c));
    }
}

}  // namespace zv_test
