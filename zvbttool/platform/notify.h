#pragma once
// The notification seam that stands for a window and PostMessage: a worker
// thread posts a message id with two values to a target, and the target's
// own thread handles it later. A post never blocks and never runs the
// receiver inline; no worker thread touches a widget.
//
// The Qt programs implement notify_target with queued calls into the GUI
// thread; notify_queue (notify_queue.h) is the plain form for threads
// without an event loop.

#include <cstdint>

namespace zvbttool::platform {

class notify_target {
public:
    virtual ~notify_target() = default;

    // Any thread: queue (id, wparam, lparam) for the target's thread.
    virtual void post(std::uint32_t id, std::uintptr_t wparam, std::intptr_t lparam) = 0;
};

// One posted notification.
struct notify_message {
    std::uint32_t id = 0;
    std::uintptr_t wparam = 0;
    std::intptr_t lparam = 0;
};

}  // namespace zvbttool::platform
