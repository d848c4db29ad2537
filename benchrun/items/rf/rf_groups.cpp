/*
 * Ties RF item numbers to rf_type's methods and builds the three groups that hold an RF
 * instrument. One table serves both uses: register_items hands it to bind_items for dispatch, and
 * bindings copies out its numbers and names. When an item runs, run_item checks the handles,
 * clears last_status and leaves the lookup to element_type. The factories pass the DUT, board and
 * instrument handles on to the constructors.
 */
#include "benchrun/items/rf/rf_groups.h"

#include <iterator>
#include <utility>

#include "benchrun/items/item_groups.h"

namespace zvbttool::benchrun {

namespace {

using rf_method = errline_type (rf_type::*)(std::uint32_t, const std::string&, const errline_type&);

// The name is a separate string that the compiler does not compare with the method, so renaming a
// method means changing both.
struct rf_binding {
    std::uint32_t item;
    const char* function;
    rf_method method;
};

// In binding order.
const rf_binding rf_bindings[] = {
    {2298, "item_rf_pch_power_sweep", &rf_type::item_rf_pch_power_sweep},
    {2050, "item_rf_thermal", &rf_type::item_rf_thermal},
    {2025, "item_rf_bpf", &rf_type::item_rf_bpf},
    {2180, "item_rf_tx_power_trim", &rf_type::item_rf_tx_power_trim},
    {2320, "item_rf_rxverify_IQflex", &rf_type::item_rf_rxverify_IQflex},
    {2550, "item_rf_kw6301_thermal", &rf_type::item_rf_kw6301_thermal},
    {2580, "item_rf_kw6301_freq_cal_mt8852", &rf_type::item_rf_kw6301_freq_cal_mt8852},
    {2581, "item_rf_kw6301_freq_cal_gu", &rf_type::item_rf_kw6301_freq_cal_gu},
    {2525, "item_rf_kw6301_bpf", &rf_type::item_rf_kw6301_bpf},
    {2590, "item_rf_kw6301_gain_peaking_cal", &rf_type::item_rf_kw6301_gain_peaking_cal},
    {2640, "item_rf_kw6301_tx_max_power_mt8852", &rf_type::item_rf_kw6301_tx_max_power_mt8852},
    {2641, "item_rf_kw6301_tx_max_power_gu", &rf_type::item_rf_kw6301_tx_max_power_gu},
    {2680, "item_rf_kw6303_tx_power_cal_mt8852", &rf_type::item_rf_kw6303_tx_power_cal_mt8852},
    {2671, "item_rf_ble_freq_offset_cal_gu", &rf_type::item_rf_ble_freq_offset_cal_gu},
    {2681, "item_rf_ble_tx_power_cal_gu", &rf_type::item_rf_ble_tx_power_cal_gu},
    {2701, "item_rf_edr_tx_devm_gu", &rf_type::item_rf_edr_tx_devm_gu},
    {2801, "item_rf_edr_rx_sensitivity_gu", &rf_type::item_rf_edr_rx_sensitivity_gu},
    {2811, "item_rf_ble_rx_sensitivity_gu", &rf_type::item_rf_ble_rx_sensitivity_gu},
    {2911, "item_rf_ble_tx_power_verify_gu", &rf_type::item_rf_ble_tx_power_verify_gu},
};
// Stops the build when a row is added or dropped without updating the count.
static_assert(std::size(rf_bindings) == 19, "the RF group binds 19 items");

}  // namespace

// Inside the parentheses rf is the parameter, which hides the member of the same name, so the
// handle moves from the argument into the member.
rf_group_base::rf_group_base(int group, tester* owner, int site, handle<zvbtdev::dutbase_type> dut,
                             handle<zvbtdev::test_board_type> board, handle<zvbtdev::CRfIn> rf)
    : element_type(group, owner, site, std::move(dut), std::move(board)), rf(std::move(rf))
{
}

// The base is constructed before rf_board, so board is copied there and moved only afterwards.
// Moving it into the base as well would leave rf_board empty.
rf_type::rf_type(tester* owner, int site, handle<zvbtdev::dutbase_type> dut, handle<zvbtdev::test_board_type> board,
                 handle<zvbtdev::CRfIn> rf)
    : rf_group_base(group_rf, owner, site, std::move(dut), board, std::move(rf)), rf_board(std::move(board))
{
}

std::vector<rf_type::binding> rf_type::bindings()
{
    std::vector<binding> table;
    for (const rf_binding& row : rf_bindings)
        table.push_back({row.item, row.function});
    return table;
}

void rf_type::register_items()
{
    bind_items(*this, rf_bindings);
}

errline_type rf_type::run_item(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    // This return comes before the clearing below, so last_status then still holds the previous
    // item's value.
    if (!has_handles())
        return instrument_point_failure(item);
    // Without this, an item that fails before its first device call could report the status of an
    // earlier item.
    last_status = 0;
    return element_type::run_item(item, params, incoming);
}



handle<rf_type> make_rf_type(tester* owner, int site, handle<zvbtdev::dutbase_type> dut,
                             handle<zvbtdev::test_board_type> board, handle<zvbtdev::CRfIn> rf)
{
    return make_group<rf_type>(owner, site, std::move(dut), std::move(board), std::move(rf));
}

handle<mt8852_type> make_mt8852_type(tester* owner, int site, handle<zvbtdev::dutbase_type> dut,
                                     handle<zvbtdev::test_board_type> board, handle<zvbtdev::CRfIn> rf)
{
    // The group number is passed here because mt8852_type inherits its base's constructor;
    // rf_type's own constructor supplies group_rf itself.
    return make_group<mt8852_type>(group_mt8852, owner, site, std::move(dut), std::move(board), std::move(rf));
}

handle<n4010_type> make_n4010_type(tester* owner, int site, handle<zvbtdev::dutbase_type> dut,
                                   handle<zvbtdev::test_board_type> board, handle<zvbtdev::CRfIn> rf)
{
    return make_group<n4010_type>(group_n4010, owner, site, std::move(dut), std::move(board), std::move(rf));
}

}  // namespace zvbttool::benchrun
