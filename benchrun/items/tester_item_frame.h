#pragma once
// The frame every tester-registered trim item follows (the PMU trims, the
// radio trims and verifications): title, columns, parameters, the incoming
// result, up to RETRY + 1 tries timed together, result columns and message,
// verdict. The trims themselves are the algorithms of items/calibration on
// the tester's calibration context.

#include <cstdint>
#include <functional>
#include <string>

#include "benchrun/core/tester.h"
#include "benchrun/items/item_params.h"

namespace zvbttool::benchrun {

// One item for run_tester_item.
struct tester_item_frame {
    const char* title = "";                 // "[site%d][INFO] ..."
    const column_row* columns = nullptr;    // null: read declares them
    bool text_by_number = false;            // the script's text of the item's number
    // Reads the parameters in order and writes the limit columns; false when
    // a parameter was missing or malformed (the reading ended there).
    std::function<bool(item_params&)> read;
    // The tries and the trim's own columns; true when a try succeeded.
    std::function<bool(std::uint32_t retry)> measure;
    // Result columns, message and verdict after measure, with the loop's time.
    std::function<errline_type(bool succeeded, int elapsed_ms)> report;
    std::uint32_t retry = 0;                // read sets it
};

// The nine steps of a tester-registered item. An empty text fetched by
// number leaves the parameters missing (98).
errline_type run_tester_item(tester& owner, std::uint32_t item, const std::string& text,
                             const errline_type& incoming, tester_item_frame& frame);

// Whether a further attempt of an item's RETRY may start: not once the owner
// tester (null: none, never stopped) is stopped, so a stopped run does not
// wait for the attempts a large RETRY still allows.
bool may_retry(const tester* owner);

// Runs attempt up to retry + 1 times (counted without wrap) until one
// succeeds; a stopped owner gets no further attempt, and the result is then
// the failure of the last one.
bool run_tries(const tester* owner, std::uint32_t retry, const std::function<bool()>& attempt);

// The column key of an item's column: "%06u:%s" of item x 100 + number.
std::string numbered_column_key(std::uint32_t item, int number, const char* name);

// The tester's calibration context over the site's DUT, board and RF instrument.
calibration_context& calibration_of(tester& owner);

}  // namespace zvbttool::benchrun
