/*
 * Collects entries from site threads under one mutex and hands the whole batch over in a single
 * exchange; the pending flag, shared by append, take and follow_with_drain, lets one scheduled
 * drain serve the appends until take clears it.
 */
#include "benchrun/views/notification_queue.h"

#include <utility>

namespace zvbttool::benchrun {

notification_queue::notification_queue(std::function<void()> schedule_drain) : schedule(std::move(schedule_drain)) {}

void notification_queue::set_schedule(std::function<void()> schedule_drain)
{
    std::lock_guard<std::mutex> guard(lock);
    schedule = std::move(schedule_drain);
}

void notification_queue::append(int site, const ui_info& info)
{
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> guard(lock);
        entries.push_back({site, info});
        if (pending) {
            return;
        }
        pending = true;
        // Copied so the call happens after the mutex is released; a callback that used this queue
        // would otherwise deadlock.
        wake = schedule;
    }
    if (wake) {
        wake();
    }
}

std::vector<site_notification> notification_queue::take()
{
    std::lock_guard<std::mutex> guard(lock);
    pending = false;
    took_entries = !entries.empty();
    return std::exchange(entries, {});
}

bool notification_queue::follow_with_drain()
{
    std::lock_guard<std::mutex> guard(lock);
    // An append since take has already set pending and scheduled its drain.
    if (pending || !took_entries) {
        return false;
    }
    pending = true;
    return true;
}

bool notification_queue::drain_pending() const
{
    std::lock_guard<std::mutex> guard(lock);
    return !entries.empty();
}

}  // namespace zvbttool::benchrun
