#include "benchrun/items/rf/rf_groups.h"

#include <utility>

#include "benchrun/items/item_groups.h"

namespace zvbttool::benchrun {

rf_group_base::rf_group_base(int group, tester* owner, int site, handle<zvbtdev::dutbase_type> dut,
                             handle<zvbtdev::test_board_type> board, handle<zvbtdev::CRfIn> rf)
    : element_type(group, owner, site, std::move(dut), std::move(board)), rf(std::move(rf))
{
}

errline_type rf_type::run_item(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    return run_shared(item, params, incoming);
}

errline_type mt8852_type::run_item(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    return run_shared(item, params, incoming);
}

bool mt8852_type::has_handles() const { return rf && dut && board; }

errline_type n4010_type::run_item(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    return run_shared(item, params, incoming);
}

bool n4010_type::has_handles() const { return rf && dut && board; }

handle<rf_type> make_rf_type(tester* owner, int site, handle<zvbtdev::dutbase_type> dut,
                             handle<zvbtdev::test_board_type> board, handle<zvbtdev::CRfIn> rf)
{
    return make_group<rf_type>(group_rf, owner, site, std::move(dut), std::move(board), std::move(rf));
}

handle<mt8852_type> make_mt8852_type(tester* owner, int site, handle<zvbtdev::dutbase_type> dut,
                                     handle<zvbtdev::test_board_type> board, handle<zvbtdev::CRfIn> rf)
{
    return make_group<mt8852_type>(group_mt8852, owner, site, std::move(dut), std::move(board), std::move(rf));
}

handle<n4010_type> make_n4010_type(tester* owner, int site, handle<zvbtdev::dutbase_type> dut,
                                   handle<zvbtdev::test_board_type> board, handle<zvbtdev::CRfIn> rf)
{
    return make_group<n4010_type>(group_n4010, owner, site, std::move(dut), std::move(board), std::move(rf));
}

}  // namespace zvbttool::benchrun
