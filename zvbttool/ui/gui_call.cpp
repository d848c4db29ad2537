#include "zvbttool/ui/gui_call.h"

#include <QObject>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "zvbttool/ui/post_call.h"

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
        // Also where Qt drops the call without running it, on whichever thread.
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
    post_call(context, [&fn, done]() mutable {
        fn();
        done.reset();
    });
    done.reset();  // the queued call holds the last reference
    std::unique_lock<std::mutex> guard(state->lock);
    state->changed.wait(guard, [&] { return state->done; });
}

}  // namespace zvbttool::ui
