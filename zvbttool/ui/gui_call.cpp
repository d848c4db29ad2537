#include "zvbttool/ui/gui_call.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace zvbttool::ui {

namespace {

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
    // Released here and taken by the window thread before it runs fn: what
    // the caller wrote before the call is seen there.
    { const std::lock_guard<std::mutex> guard(state->lock); }
    QMetaObject::invokeMethod(
        context,
        [&fn, done, state]() mutable {
            { const std::lock_guard<std::mutex> guard(state->lock); }
            fn();
            done.reset();
        },
        Qt::QueuedConnection);
    done.reset();  // the queued call holds the last reference
    std::unique_lock<std::mutex> guard(state->lock);
    state->changed.wait(guard, [&] { return state->done; });
}

}  // namespace zvbttool::ui
