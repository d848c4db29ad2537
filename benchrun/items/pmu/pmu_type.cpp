// The power-management item group: its binding table, each row bound to its
// function in the group's map, and its factory.

#include "benchrun/items/pmu/pmu_type.h"

#include <iterator>
#include <utility>

#include "benchrun/items/item_groups.h"

namespace zvbttool::benchrun {

namespace {

using item_method = errline_type (pmu_type::*)(std::uint32_t, const std::string&, const errline_type&);

// One row feeds two consumers: bindings() copies it into the public listing, and register_items()
// hands the same table to bind_items, so the listing and the registration cannot drift apart.
struct pmu_binding {
    std::uint32_t item;
    // Plain text that the compiler does not check against the pointer beside it, so renaming an
    // item function means editing both.
    const char* function;
    // May be null; bindings() then still lists the row, with built false.
    item_method method;
};

// In binding order.
constexpr pmu_binding pmu_bindings[] = {
    {1460, "item_syspwr_loading_verify", &pmu_type::item_syspwr_loading_verify},
    {1330, "item_pmu_ldo31_vdd_io_kw6102", &pmu_type::item_pmu_ldo31_vdd_io_kw6102},
    {1510, "item_pmu_sar_battery_offset", &pmu_type::item_pmu_sar_battery_offset},
    {1520, "item_pmu_sar_sk1", &pmu_type::item_pmu_sar_sk1},
    {1160, "item_pmu_buck_kw6102", &pmu_type::item_pmu_buck_kw6102},
    {1505, "item_i2s", &pmu_type::item_i2s},
    {1185, "item_pmu_buck_trim", &pmu_type::item_pmu_buck_trim},
    {1180, "item_pmu_ldo18_trim", &pmu_type::item_pmu_ldo18_trim},
    {1350, "item_pmu_codec_ldo_trim", &pmu_type::item_pmu_codec_ldo_trim},
    {1355, "item_pmu_ldo31_trim", &pmu_type::item_pmu_ldo31_trim},
    {1370, "item_pmu_kw6301_cldo1v2", &pmu_type::item_pmu_kw6301_cldo1v2},
    {1375, "item_pmu_kw6301_rfldo1v2", &pmu_type::item_pmu_kw6301_rfldo1v2},
    {1380, "item_pmu_kw6303_paldo1v55", &pmu_type::item_pmu_kw6303_paldo1v55},
    {1385, "item_pmu_kw6303_ulpco1v2", &pmu_type::item_pmu_kw6303_ulpco1v2},
};
// Adding or removing a row stops the build until this count is changed too; a repeated item number
// is not caught here.
static_assert(std::size(pmu_bindings) == 14, "the power-management group binds 14 items");

}  // namespace

// The parameters share the members' names, so code added to the body would see the moved-from
// strings, not the stored ones. The upper limit comes before the lower, and swapping the two
// doubles still compiles.
pmu_trim_config::pmu_trim_config(std::string name, int mode, double limit_max, double limit_min,
                                 std::string voltage_column, std::string step_column, std::string algorithm,
                                 int max_count, double min_window, int trim_up)
    : name(std::move(name)), mode(mode), limit_max(limit_max), limit_min(limit_min),
      voltage_column(std::move(voltage_column)), step_column(std::move(step_column)), algorithm(std::move(algorithm)),
      max_count(max_count), min_window(min_window), trim_up(trim_up)
{
}

// The slope fields keep their in-class defaults, so a new group starts with slope_valid false.
pmu_type::pmu_type(tester* owner, int site, handle<zvbtdev::dutbase_type> dut, handle<zvbtdev::test_board_type> board)
    : element_type(group_pmu, owner, site, std::move(dut), std::move(board))
{
}

// Static, so the table can be listed without a group, DUT or board.
std::vector<pmu_type::binding> pmu_type::bindings()
{
    std::vector<binding> table;
    // The first row, for example, becomes {1460, "item_syspwr_loading_verify", true}.
    for (const pmu_binding& row : pmu_bindings)
        table.push_back({row.item, row.function, row.method != nullptr});
    return table;
}

void pmu_type::register_items()
{
    bind_items(*this, pmu_bindings);
}

errline_type pmu_type::run_item(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    // Nothing is checked or changed here; the shared runner's result is returned as it is.
    return run_shared(item, params, incoming);
}

handle<pmu_type> make_pmu_type(tester* owner, int site, handle<zvbtdev::dutbase_type> dut,
                               handle<zvbtdev::test_board_type> board)
{
    return make_group<pmu_type>(owner, site, std::move(dut), std::move(board));
}

}  // namespace zvbttool::benchrun
