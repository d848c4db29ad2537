#include "benchrun/core/shared_resource_lock.h"

namespace zvbttool::benchrun {

bool shared_resource_lock::acquire(const void* owner, const std::atomic<bool>& stop)
{
    std::unique_lock<std::mutex> guard(state_mutex);
    if (holder == owner)
        return true;   // taking it twice would wait on itself for ever
    changed.wait(guard, [&] { return holder == nullptr || stop.load(std::memory_order_acquire); });
    if (holder != nullptr)
        return false;   // stopped while another site held it
    holder = owner;
    return true;
}

bool shared_resource_lock::release(const void* owner)
{
    {
        const std::lock_guard<std::mutex> guard(state_mutex);
        if (holder != owner || owner == nullptr)
            return false;
        holder = nullptr;
    }
    changed.notify_all();
    return true;
}

void shared_resource_lock::wake_waiters()
{
    // Taking the mutex orders the caller's stop flag before the waiters'
    // next test of their predicate, so no wake-up is lost.
    { const std::lock_guard<std::mutex> guard(state_mutex); }
    changed.notify_all();
}

bool shared_resource_lock::held_by(const void* owner) const
{
    const std::lock_guard<std::mutex> guard(state_mutex);
    return holder == owner;
}

bool shared_resource_lock::is_free() const
{
    const std::lock_guard<std::mutex> guard(state_mutex);
    return holder == nullptr;
}

shared_resource_lock& rf_meter_mutex()
{
    static shared_resource_lock lock;
    return lock;
}

shared_resource_lock& sound_card_mutex()
{
    static shared_resource_lock lock;
    return lock;
}

}  // namespace zvbttool::benchrun
