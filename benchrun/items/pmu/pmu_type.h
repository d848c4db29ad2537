#pragma once
// The power-management item group (2) and its factory.

#include <cstdint>
#include <string>

#include "benchrun/core/element_type.h"

namespace zvbttool::benchrun {

// Power-management items.
class pmu_type : public element_type {
public:
    using element_type::element_type;
    errline_type run_item(std::uint32_t item, const std::string& params, const errline_type& incoming) override;
};

handle<pmu_type> make_pmu_type(tester* owner, int site, handle<zvbtdev::dutbase_type> dut,
                               handle<zvbtdev::test_board_type> board);

}  // namespace zvbttool::benchrun
