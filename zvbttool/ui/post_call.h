#pragma once
// A call posted from any thread to the thread of a context object (the
// window thread): it runs there later, from that thread's event loop, and is
// dropped without running if the context goes away first. The programs'
// windows post through here, not through QMetaObject::invokeMethod itself.
//
// Qt's event queue orders the post (the call and its captures, and whatever
// the poster wrote before) before the call runs, and the call's run before
// its end, which is on either thread (Qt's hold on the call as it posts may
// be the last to go); every post to a thread and that thread's taking of it
// pass one lock of Qt's. All of it is inside the Qt libraries, where the
// thread sanitizer cannot see it. A posted call carries that order itself:
// each step (made on the posting thread, before and after it runs, before
// it is destroyed) passes one process-wide atomic, acquire and release, as
// they pass Qt's lock. The atomic lives outside the call, whose memory Qt
// hands over unseen. The sanitizer then sees the order that Qt gives, and
// no more than its lock gives: what the poster writes after its post, until
// it posts again, is still unordered with the call.

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <utility>

namespace zvbttool::ui {

namespace post_call_detail {

inline std::atomic<unsigned> steps{0};

inline void pass() { steps.fetch_add(1, std::memory_order_acq_rel); }

}  // namespace post_call_detail

template <typename Function>
class posted_call {
public:
    explicit posted_call(Function fn) : fn_(std::move(fn)) { post_call_detail::pass(); }
    // Qt moves the call into its slot object on the posting thread.
    posted_call(posted_call&& other) : fn_(std::move(other.fn_)) { post_call_detail::pass(); }
    posted_call(const posted_call&) = delete;
    posted_call& operator=(const posted_call&) = delete;
    posted_call& operator=(posted_call&&) = delete;
    ~posted_call() { post_call_detail::pass(); }

    void operator()()
    {
        post_call_detail::pass();
        fn_();
        post_call_detail::pass();
    }

private:
    Function fn_;
};

template <typename Function>
void post_call(QObject* context, Function fn)
{
    QMetaObject::invokeMethod(context, posted_call<Function>(std::move(fn)), Qt::QueuedConnection);
}

}  // namespace zvbttool::ui
