#include "zvbttool/ui/gui_call.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace zvbttool::ui {

namespace {

// Orders what a caller made before its post (the hand-back state, the
// function, its own variables) before the window thread's first touch of it.
// Qt's event queue orders them too, but inside the Qt libraries, where the
// thread sanitizer cannot see it: this lock, taken empty on both sides, is
// the ordering it sees. It lives before any call, so no thread makes it
// while another locks it.
std::mutex& post_order()
{
    static std::mutex lock;
    return lock;
}

void pass_post_order() { const std::lock_guard<std::mutex> guard(post_order()); }

// The hand-back of one call: set when the queued call has run, or when Qt
// drops it (the context went away), so the caller never waits for ever. A
// mutex and a condition variable of our own, so the caller sees every write
// the call made (tools that check threads see the hand-over as well).
struct call_done {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
};

class completion {
public:
    explicit completion(std::shared_ptr<call_done> state) : state_(std::move(state)) {}
    ~completion()
    {
        // Also where Qt drops the call without running it, on whichever thread.
        pass_post_order();
        const std::lock_guard<std::mutex> guard(state_->lock);
        state_->done = true;
        state_->changed.notify_all();
    }
    completion(const completion&) = delete;
    completion& operator=(const completion&) = delete;

private:
    std::shared_ptr<call_done> state_;
};

}  // namespace

void gui_call(QObject* context, const std::function<void()>& fn)
{
    if (QThread::currentThread() == context->thread()) {
        fn();
        return;
    }
    auto state = std::make_shared<call_done>();
    auto done = std::make_shared<completion>(state);
    // Released here and taken by the window thread before it touches the
    // call: what the caller made and wrote before the call is seen there.
    pass_post_order();
    QMetaObject::invokeMethod(
        context,
        [&fn, done]() mutable {
            pass_post_order();
            fn();
            done.reset();
        },
        Qt::QueuedConnection);
    done.reset();  // the queued call holds the last reference
    std::unique_lock<std::mutex> guard(state->lock);
    state->changed.wait(guard, [&] { return state->done; });
}

}  // namespace zvbttool::ui
