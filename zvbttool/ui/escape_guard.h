#pragma once
// Esc closes dialogs, never a program's main window: a QDialog takes Esc as
// Cancel and closes, which on a main window would drop the configuration,
// the counters or unsaved edits. keep_open_on_escape filters the plain Esc
// key out of the window's own handling; Esc still reaches the focused field
// first (an open list still folds), and the close box and the program's own
// EXIT keep working as they do.

class QWidget;

namespace zvbttool::ui {

// Installs the filter on window (owned by it).
void keep_open_on_escape(QWidget* window);

}  // namespace zvbttool::ui
