#pragma once
// The frame the RF group's items share, around open_test_item and
// item_params (benchrun/items): the absolute value of a status as an error
// code, the item's clock on the tick seam, and the attempts loop that writes
// the item's TIME column. The end of the frame, the summary and the failure
// from last_status, is rf_type::finish and rf_type::failure.

#include <cstdint>

#include <boost/function.hpp>

namespace zvbttool::benchrun {

class element_type;

// |status| as an error code; the lowest 32-bit status, which has no positive
// counterpart, reports 2147483647.
int status_code(std::int32_t status) noexcept;

// Milliseconds on the library's tick from when it was made.
class item_clock {
public:
    item_clock();
    int elapsed_ms() const;

private:
    std::uint32_t started;
};

// Runs attempt up to retry + 1 times and stops at the first success (or
// before a further attempt once the group's tester is stopped); writes
// the milliseconds from before the first attempt to after the last under
// time_key ("%d"). True when an attempt succeeded.
bool run_attempts(element_type& group, const char* time_key, std::uint32_t retry,
                  const boost::function<bool()>& attempt, int& elapsed_ms);

}  // namespace zvbttool::benchrun
