/*
 * Holds the process-wide count, mutex and condition variable for range addresses as function-local
 * statics, created on first use. A tester giving its address back takes the mutex, lowers the
 * count and wakes every waiting check.
 */
#include "benchrun/core/bt_address.h"

#include "benchrun/core/tester.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

std::atomic<std::int32_t>& bt_addresses_in_use()
{
    static std::atomic<std::int32_t> count{0};
    return count;
}

std::mutex& bt_address_mutex()
{
    static std::mutex lock;
    return lock;
}

std::condition_variable& bt_address_changed()
{
    static std::condition_variable changed;
    return changed;
}

std::atomic<int>& bt_address_waiters()
{
    static std::atomic<int> waiters{0};
    return waiters;
}

void release_bt_address(std::uint32_t mode)
{
    if (mode != address_mode_range)
        return;
    // fetch_sub returns the old count: with 3 in use it gives 3, and now becomes 2.
    const std::int32_t now = bt_addresses_in_use().fetch_sub(1) - 1;
    get_trace_printer()("[INFO] current bt use count:%d", static_cast<int>(now));
    bt_address_changed().notify_all();
}

void wake_bt_address_waiters()
{
    // Taking the mutex orders the caller's change before the waiters' next
    // look at it, so no wake-up is lost.
    { const std::lock_guard<std::mutex> guard(bt_address_mutex()); }
    bt_address_changed().notify_all();
}

void tester::give_back_bt_address()
{
    if (!bt_address_held)
        return;
    // Cleared before the release, so a repeated call returns above and one address lowers the
    // count only once.
    bt_address_held = false;
    const std::lock_guard<std::mutex> guard(bt_address_mutex());
    release_bt_address(address_mode_range);
}

}  // namespace zvbttool::benchrun
