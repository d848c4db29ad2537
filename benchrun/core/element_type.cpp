/*
 * Looks up a script item's number in the group's map and returns the bound function's result,
 * optionally after a device check, and forwards output text and result values to the owning
 * tester.
 */
#include "benchrun/core/element_type.h"

#include <utility>

#include "benchrun/core/tester.h"

namespace zvbttool::benchrun {

errline_type instrument_point_failure(std::uint32_t item)
{
    return errline_type(item, step_code::not_available, "instrument point");
}

// The result carries item 0, not the number that was asked for.
errline_type unregistered_item_failure() { return errline_type(0, step_code::not_available, "NOT register test item"); }

element_type::element_type(int group, tester* owner, int site, handle<zvbtdev::dutbase_type> dut,
                           handle<zvbtdev::test_board_type> board)
    : owner(owner), group(group), site(site), dut(std::move(dut)), board(std::move(board))
{
}

errline_type element_type::run_item(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    const auto bound = items.find(item);
    // An entry may hold an empty function, and calling one throws boost::bad_function_call, so it
    // is answered like a missing item.
    if (bound == items.end() || !bound->second)
        return unregistered_item_failure();
    return bound->second(item, params, incoming);
}

bool element_type::has_handles() const { return dut && board; }

errline_type element_type::run_shared(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    if (!has_handles())
        return instrument_point_failure(item);
    // The qualified name bypasses virtual dispatch; otherwise a run_item override that calls
    // run_shared would re-enter itself endlessly.
    return element_type::run_item(item, params, incoming);
}

void element_type::output_msg(const std::string& text)
{
    if (owner != nullptr)
        owner->output_msg(text);
}

void element_type::set_result_value(const std::string& key, const std::string& value)
{
    if (owner != nullptr)
        owner->set_result_value(key, value);
}

}  // namespace zvbttool::benchrun
