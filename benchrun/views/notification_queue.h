#pragma once
// The test views' notification queue: site threads append (site, ui_info)
// copies under the queue's mutex and ask for a drain when none is pending;
// the window thread takes the whole queue at once and renders it after the
// mutex is released, so a site thread never waits for the window thread.

#include <functional>
#include <mutex>
#include <vector>

#include "benchrun/core/step_result.h"

namespace zvbttool::benchrun {

// A view's own entry kind: the item progress bar position that a tester's
// progress control reports (never sent by a tester as a notification).
inline constexpr int view_kind_item_progress = 104;

struct site_notification {
    int site = 0;
    ui_info info;
};

class notification_queue {
public:
    // Called (outside the mutex) when the first entry after a drain arrives;
    // it must only schedule the drain on the window thread, never wait.
    explicit notification_queue(std::function<void()> schedule_drain = {});

    void set_schedule(std::function<void()> schedule_drain);
    // Any thread.
    void append(int site, const ui_info& info);
    // Window thread: everything queued, in arrival order; the next append
    // schedules a new drain.
    std::vector<site_notification> take();
    // Window thread, after a drain: when the last take found entries, more
    // are likely to follow, so the caller drains again when its next drain
    // is due and the appends until then schedule nothing (true). False when
    // the last take found nothing (the next append schedules a drain) or an
    // append since has scheduled one.
    bool follow_with_drain();
    // Whether notifications wait for a drain.
    bool drain_pending() const;

private:
    mutable std::mutex lock;
    std::vector<site_notification> entries;
    bool pending = false;      // a drain is scheduled: an append schedules none
    bool took_entries = false; // the last take found entries
    std::function<void()> schedule;
};

}  // namespace zvbttool::benchrun
