#pragma once
// A worker's blocking call into the window thread: the function runs on the
// thread of the context object (the window thread) and the caller waits until
// it has returned, so it may fill the caller's variables. Called on the window
// thread itself it runs at once (a queued call there would wait on itself).
//
// The window thread must be running its event loop (or a modal dialog's)
// while a worker waits here. A call Qt drops because the context object went
// away returns without running the function. The hand-back is a mutex and a
// condition variable of our own, so every write of the function is seen by
// the caller (and by the thread sanitizer, which cannot see into Qt).

#include <functional>

class QObject;

namespace zvbttool::ui {

void gui_call(QObject* context, const std::function<void()>& fn);

}  // namespace zvbttool::ui
