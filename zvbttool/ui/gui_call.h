#pragma once
// A worker's blocking call into the window thread: the function runs on the
// thread of the context object (the window thread) and the caller waits until
// it has returned, so it may fill the caller's variables. Called on the window
// thread itself it runs at once (a queued call there would wait on itself).
//
// The window thread must be running its event loop (or a modal dialog's)
// while a worker waits here, and the context object must outlive the call.

#include <functional>

class QObject;

namespace zvbttool::ui {

void gui_call(QObject* context, const std::function<void()>& fn);

}  // namespace zvbttool::ui
