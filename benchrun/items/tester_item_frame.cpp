/*
 * Runs one item from a set of callbacks: it prints the title, declares columns, reads parameters,
 * times the tries and lets the item report its verdict. The read callback stores the retry count
 * in the frame, and measure receives it afterwards, normally to pass it to run_tries. The helpers
 * build column keys and point the tester's calibration context at its current devices.
 */
#include "benchrun/items/tester_item_frame.h"

#include "benchrun/items/item_codes.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {


}  // namespace

errline_type run_tester_item(tester& owner, std::uint32_t item, const std::string& text,
                             const errline_type& incoming, tester_item_frame& frame)
{
    get_trace_printer()(frame.title, owner.site);
    if (frame.columns != nullptr) {
        owner.declare_result_columns(frame.columns);
        owner.set_result_value(numbered_column_key(item, 0, "ITEM NO"),
                               format_string("%u", static_cast<unsigned>(item)));
    }
    const std::string params = frame.text_by_number ? owner.get_item_params(item) : text;
    bool complete = false;
    // A text handed in by the caller goes to read even when empty; only an empty text fetched by
    // number skips it.
    if (!params.empty() || !frame.text_by_number) {
        item_params reader(params);
        complete = frame.read(reader) && reader.ok();
    }
    // Tested after the reading, so a failed run still gets its limit columns, and the earlier
    // failure wins over a parameter error.
    if (incoming.failed)
        return incoming;
    if (!complete)
        return errline_type(item, code_params, "");
    const std::uint32_t started = platform::time_get_time();
    const bool succeeded = frame.measure(frame.retry);
    // The unsigned difference stays right when the millisecond clock wraps between the two
    // readings.
    const int elapsed = static_cast<int>(platform::time_get_time() - started);
    return frame.report(succeeded, elapsed);
}

bool may_retry(const tester* owner) { return owner == nullptr || !owner->stop_requested(); }

bool run_tries(const tester* owner, std::uint32_t retry, const std::function<bool()>& attempt)
{
    for (std::uint64_t n = 0; n <= retry; ++n) {
        // The stop is checked from the second try on, so even a stopped tester gets one attempt.
        if (n > 0 && !may_retry(owner))
            return false;
        if (attempt())
            return true;
    }
    return false;
}

std::string numbered_column_key(std::uint32_t item, int number, const char* name)
{
    // Item 20 with number 3 and name "X" gives 20 x 100 + 3 = 2003, so "002003:X".
    return format_string("%06u:%s", static_cast<unsigned>(item * 100 + number), name);
}

calibration_context& calibration_of(tester& owner)
{
    owner.calibration.set_devices(owner.instruments.dut, owner.instruments.board, owner.instruments.rf);
    return owner.calibration;
}

}  // namespace zvbttool::benchrun
