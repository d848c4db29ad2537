/*
 * Stores a control's number in its Qt object name, so lookup is a findChild by the same generated
 * string.
 */
#include "zvbttool/ui/control_ids.h"

#include <QWidget>

namespace zvbttool::ui {

QString control_name(int id) { return QStringLiteral("c%1").arg(id); }

void set_control_id(QWidget* control, int id) { control->setObjectName(control_name(id)); }

QWidget* find_control(const QWidget* parent, int id) { return parent->findChild<QWidget*>(control_name(id)); }

}  // namespace zvbttool::ui
