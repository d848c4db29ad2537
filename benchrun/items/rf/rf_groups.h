#pragma once
// The item groups that hold the site's RF instrument besides DUT and board:
// RF trims and verifications (3), MT8852 script items (5), N4010A link items
// (6), and their factories.

#include <cstdint>
#include <string>

#include "benchrun/core/element_type.h"
#include "benchrun/instruments/instrument_base.h"

namespace zvbttool::benchrun {

// The groups that also hold the site's RF instrument.
class rf_group_base : public element_type {
public:
    rf_group_base(int group, tester* owner, int site, handle<zvbtdev::dutbase_type> dut,
                  handle<zvbtdev::test_board_type> board, handle<zvbtdev::CRfIn> rf);
    handle<zvbtdev::CRfIn> rf;
};

// RF trims and verifications: "instrument point" without DUT or board.
class rf_type : public rf_group_base {
public:
    using rf_group_base::rf_group_base;
    errline_type run_item(std::uint32_t item, const std::string& params, const errline_type& incoming) override;
};

// MT8852 script items: need the RF instrument as well.
class mt8852_type : public rf_group_base {
public:
    using rf_group_base::rf_group_base;
    errline_type run_item(std::uint32_t item, const std::string& params, const errline_type& incoming) override;
    bool has_handles() const override;
};

// N4010A link items: need the RF instrument as well.
class n4010_type : public rf_group_base {
public:
    using rf_group_base::rf_group_base;
    errline_type run_item(std::uint32_t item, const std::string& params, const errline_type& incoming) override;
    bool has_handles() const override;
};

handle<rf_type> make_rf_type(tester* owner, int site, handle<zvbtdev::dutbase_type> dut,
                             handle<zvbtdev::test_board_type> board, handle<zvbtdev::CRfIn> rf);
handle<mt8852_type> make_mt8852_type(tester* owner, int site, handle<zvbtdev::dutbase_type> dut,
                                     handle<zvbtdev::test_board_type> board, handle<zvbtdev::CRfIn> rf);
handle<n4010_type> make_n4010_type(tester* owner, int site, handle<zvbtdev::dutbase_type> dut,
                                   handle<zvbtdev::test_board_type> board, handle<zvbtdev::CRfIn> rf);

}  // namespace zvbttool::benchrun
