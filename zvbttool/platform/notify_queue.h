#pragma once
// notify_queue: the plain notification target for threads without an event
// loop (and for tests); it keeps the posts in order until they are taken.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include "zvbttool/platform/notify.h"

namespace zvbttool::platform {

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
