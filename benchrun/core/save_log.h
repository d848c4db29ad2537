#pragma once
// The save-log step's parts (the step itself is tester::extitem_save_log,
// key 9999300): the result log's header and row of a tester, the extended
// log of the MT8852 result items and the sensitivity log, and the two
// process-wide pieces that order the sites' rows.
//
// Threads and locks: log_file_mutex is held by a site's save-log step from
// its turn on until it returns, so the sites write one at a time (the log
// appender's flock orders other processes). log_site_turn makes site 2 wait
// for site 1's row when IS_PARALLEL_TEST_DONE is set; the wait ends also
// when site 2's tester is stopped and when no run of site 1 that can still
// write a row is in progress, so it never hangs a run. Its mutex is a leaf;
// site 2 waits before it takes log_file_mutex.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

namespace zvbttool::benchrun {

class tester;

// Orders the rows of sites 1 and 2: a flag that site 1's step sets and
// site 2's step clears, and the site-1 runs in progress that can still write
// a row (counted from create_tester until the run wrote its row, ended,
// failed to start or was stopped).
class log_turn {
public:
    log_turn() = default;
    log_turn(const log_turn&) = delete;
    log_turn& operator=(const log_turn&) = delete;

    // Site 1's run of owner is in progress; it can still write its row.
    void site_one_begins(const void* owner);
    // Owner's run can write no more rows; harmless when it was not counted.
    void site_one_ends(const void* owner);

    // The save-log step's turn: true on site 1, false on any other site.
    void set(bool site_one_wrote);
    [[nodiscard]] bool is_set() const noexcept { return flag.load(std::memory_order_acquire); }

    // Site 2's wait: until the flag is set, stop is set or no run of site 1
    // can still write. Takes no time when one of them holds already.
    void wait_for_site_one(const std::atomic<bool>& stop);

    // Wakes the waiters so each looks at its stop flag again.
    void wake_waiters();

    // Site-1 runs in progress, and steps waiting (tests).
    [[nodiscard]] std::size_t site_one_runs() const;
    [[nodiscard]] int waiting() const;
    // Clears the flag and forgets every run (tests, between cases).
    void reset();

private:
    mutable std::mutex state_mutex;
    std::condition_variable changed;
    std::atomic<bool> flag{false};
    std::set<const void*> site_one;
    int waiters = 0;
};

log_turn& log_site_turn();
std::mutex& log_file_mutex();

// The result log's header without its line end: each column's title and
// ",", then "Version:", "DUT:", the cable losses when the script has RF
// or MT8852 items, "WriteAddr:", "Handler_No:" when a handler is set, and
// MANUFACTURE_INFO as it stands.
[[nodiscard]] std::string format_log_header(const tester& owner);

// The row without its line end: each column's value converted by its kind,
// quoted when it holds a comma, a quote, CR or LF, joined by ",".
[[nodiscard]] std::string format_log_row(const tester& owner);

// The per-DUT files beside the result log, in the folder named after the
// log's file title (made when missing): the extended log of the items with
// stage lists and writers, and the sensitivity log. Failures are traced and
// change nothing else.
void save_extended_log(const tester& owner);
void save_stest_log(const tester& owner);

}  // namespace zvbttool::benchrun
