/*
 * A mutex-guarded deque with a condition variable: post appends and wakes waiting threads, take
 * waits and removes from the front.
 */
#include "zvbttool/platform/notify_queue.h"

namespace zvbttool::platform {

void notify_queue::post(std::uint32_t id, std::uintptr_t wparam, std::intptr_t lparam)
{
    {
        boost::lock_guard<boost::mutex> guard(lock);
        messages.push_back(notify_message{id, wparam, lparam});
    }
    posted.notify_all();
}

std::optional<notify_message> notify_queue::take(std::chrono::milliseconds timeout)
{
    boost::unique_lock<boost::mutex> guard(lock);
    // The predicate is rechecked under the lock, so a spurious wakeup does not end the wait early.
    if (!posted.timed_wait(guard, boost::posix_time::milliseconds(timeout.count()), [this] { return !messages.empty(); }))
        return std::nullopt;
    notify_message m = messages.front();
    messages.pop_front();
    return m;
}

std::size_t notify_queue::size() const
{
    boost::lock_guard<boost::mutex> guard(lock);
    return messages.size();
}

}  // namespace zvbttool::platform
