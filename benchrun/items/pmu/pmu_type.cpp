#include "benchrun/items/pmu/pmu_type.h"

#include <utility>

#include "benchrun/items/item_groups.h"

namespace zvbttool::benchrun {

errline_type pmu_type::run_item(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    return run_shared(item, params, incoming);
}

handle<pmu_type> make_pmu_type(tester* owner, int site, handle<zvbtdev::dutbase_type> dut,
                               handle<zvbtdev::test_board_type> board)
{
    return make_group<pmu_type>(group_pmu, owner, site, std::move(dut), std::move(board));
}

}  // namespace zvbttool::benchrun
