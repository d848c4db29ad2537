#pragma once
// A call posted from any thread to the thread of a context object (the
// window thread): it runs there later, from that thread's event loop, and is
// dropped without running if the context goes away first. The programs'
// windows post through here, not through QMetaObject::invokeMethod itself.
//
// Qt's event queue orders the post (the call and its captures, and whatever
// the poster wrote before) before the call runs, but inside the Qt
// libraries, where the thread sanitizer cannot see it. The posted call
// carries that order itself: a release once it is made on the posting
// thread, an acquire before it is run or destroyed on the other. The
// sanitizer then sees the hand-over that Qt makes, and nothing more: what
// the poster writes after the post is still unordered with the call.

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <utility>

namespace zvbttool::ui {

template <typename Function>
class posted_call {
public:
    explicit posted_call(Function fn) : fn_(std::move(fn)) { made(); }
    // Qt moves the call into its slot object on the posting thread.
    posted_call(posted_call&& other) : fn_(std::move(other.fn_)) { made(); }
    posted_call(const posted_call&) = delete;
    posted_call& operator=(const posted_call&) = delete;
    posted_call& operator=(posted_call&&) = delete;
    ~posted_call() { taken(); }

    void operator()()
    {
        taken();
        fn_();
    }

private:
    void made() { handed_.store(true, std::memory_order_release); }
    void taken() const { static_cast<void>(handed_.load(std::memory_order_acquire)); }

    Function fn_;
    std::atomic<bool> handed_{false};
};

template <typename Function>
void post_call(QObject* context, Function fn)
{
    QMetaObject::invokeMethod(context, posted_call<Function>(std::move(fn)), Qt::QueuedConnection);
}

}  // namespace zvbttool::ui
