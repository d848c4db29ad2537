#pragma once
// A process-wide resource that one site holds from a lock step to a later
// unlock step of the same run (the shared RF instrument, the sound card).
//
// It is an owned object, not a mutex held across steps: it records which
// tester holds it, so only that tester gives it back, a tester that is
// stopped while waiting gives up the wait, and a tester whose run ended
// between lock and unlock releases what it still holds (reset_run_state,
// destructor). Waiters block on a condition variable; the internal mutex is a
// leaf held only for the state change.

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace zvbttool::benchrun {

class shared_resource_lock {
public:
    shared_resource_lock() = default;
    shared_resource_lock(const shared_resource_lock&) = delete;
    shared_resource_lock& operator=(const shared_resource_lock&) = delete;

    // Waits without a time-out until the resource is free, then takes it for
    // owner; gives up and returns false as soon as stop is set.
    [[nodiscard]] bool acquire(const void* owner, const std::atomic<bool>& stop);

    // Gives the resource back when owner holds it; true when it did.
    [[nodiscard]] bool release(const void* owner);

    // Wakes every waiter so each looks at its stop flag again.
    void wake_waiters();

    bool held_by(const void* owner) const;
    bool is_free() const;

private:
    mutable std::mutex state_mutex;
    std::condition_variable changed;
    const void* holder = nullptr;
};

// The shared RF instrument's lock, and the sound card's.
shared_resource_lock& rf_meter_mutex();
shared_resource_lock& sound_card_mutex();

}  // namespace zvbttool::benchrun
