/*
 * Builds the system item group through make_group, so its items are already bound when the caller
 * receives the handle.
 */
#include "benchrun/items/item_groups.h"

#include <utility>

namespace zvbttool::benchrun {

handle<system_type> make_system_type(tester* owner, int site, handle<zvbtdev::dutbase_type> dut,
                                     handle<zvbtdev::test_board_type> board)
{
    return make_group<system_type>(owner, site, std::move(dut), std::move(board));
}

}  // namespace zvbttool::benchrun
