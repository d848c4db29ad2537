#pragma once
// The wait cursor over the whole program for one scope (a long check or a
// generation on the window thread).

#include <QApplication>

namespace zvbttool::ui {

class wait_cursor {
public:
    wait_cursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~wait_cursor() { QApplication::restoreOverrideCursor(); }
    wait_cursor(const wait_cursor&) = delete;
    wait_cursor& operator=(const wait_cursor&) = delete;
};

}  // namespace zvbttool::ui
