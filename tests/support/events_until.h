#pragma once
// Runs the window thread's events until a condition holds, for window tests
// and the windows' benchmark (free of the test framework).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

namespace zv_test {

// Processes events until condition() holds or timeout_ms passes; answers condition().
template <typename Condition>
bool process_events_until(Condition condition, int timeout_ms = 2000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < timeout_ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

}  // namespace zv_test
