/*
 * Times items on the millisecond tick, repeats an attempt until it succeeds or its retries are
 * spent, and turns the group's last_status into the result an item returns.
 */
#include "benchrun/items/rf/rf_item_frame.h"

#include <limits>

#include "benchrun/core/element_type.h"
#include "benchrun/items/tester_item_frame.h"
#include "benchrun/items/rf/rf_groups.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/clock.h"

namespace zvbttool::benchrun {

int status_code(std::int32_t status) noexcept
{
    // Negating the lowest value would overflow a signed 32-bit integer, so it is caught first.
    if (status == std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::max();
    return status < 0 ? -status : status;
}

item_clock::item_clock() : started(platform::time_get_time()) {}

int item_clock::elapsed_ms() const { return static_cast<int>(platform::time_get_time() - started); }

bool run_attempts(element_type& group, const char* time_key, std::uint32_t retry,
                  const boost::function<bool()>& attempt, int& elapsed_ms)
{
    const item_clock clock;
    bool passed = false;
    // The counter is 64 bits wide because a 32-bit one could never exceed a retry of 4294967295,
    // and the loop would not end. A retry of 0 gives one attempt.
    for (std::uint64_t run = 0; run <= retry && !passed; ++run) {
        // Asked from the second attempt on, so the first runs regardless.
        if (run > 0 && !may_retry(group.owner))
            break;
        passed = attempt();
    }
    elapsed_ms = clock.elapsed_ms();
    group.set_result_value(time_key, format_string("%d", elapsed_ms));
    return passed;
}

errline_type rf_type::failure(std::uint32_t item) const
{
    return errline_type(item, status_code(last_status), std::string());
}

errline_type rf_type::finish(std::uint32_t item, bool passed, const std::string& summary)
{
    output_msg(summary);
    if (passed)
        return errline_type();
    return failure(item);
}

}  // namespace zvbttool::benchrun
