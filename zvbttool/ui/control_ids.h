#pragma once
// Controls keep the numbers the windows were designed with: a control with id
// 1067 carries the object name "c1067", so tests and scripts find it by the
// number every message and page rule uses.

#include <QString>

class QWidget;

namespace zvbttool::ui {

// "c<id>".
QString control_name(int id);
// Names the control after its id and returns it.
template <typename Widget>
Widget* with_control_id(Widget* control, int id);
void set_control_id(QWidget* control, int id);
// The child of parent (at any depth) that carries the id; null when none does.
QWidget* find_control(const QWidget* parent, int id);

template <typename Widget>
Widget* with_control_id(Widget* control, int id)
{
    set_control_id(control, id);
    return control;
}

}  // namespace zvbttool::ui
