#pragma once
// The notification seam that stands for a window and PostMessage: a worker
// thread posts a message id with two values to a target, and the target's
// own thread handles it later. A post never blocks and never runs the
// receiver inline; no worker thread touches a widget.
//
// The Qt programs implement notify_target with queued calls into the GUI
// thread. notify_queue is the plain form for threads without an event loop
// (and for tests): it keeps the posts in order until they are taken.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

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

// A target that keeps what is posted, oldest first, for a thread that takes it.
class notify_queue final : public notify_target {
public:
    void post(std::uint32_t id, std::uintptr_t wparam, std::intptr_t lparam) override;

    // The oldest message, waiting up to timeout for one; nothing when none came.
    std::optional<notify_message> take(std::chrono::milliseconds timeout);

    // Messages waiting.
    std::size_t size() const;

private:
    mutable boost::mutex lock;
    boost::condition_variable posted;
    std::deque<notify_message> messages;
};

}  // namespace zvbttool::platform
