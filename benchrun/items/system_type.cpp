// The system item group: the binding table of its items and the routine its
// items share.

#include <iterator>
#include <utility>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/msf_records.h"
#include "benchrun/core/tester.h"
#include "benchrun/items/item_groups.h"

namespace zvbttool::benchrun {

namespace {

using item_method = errline_type (system_type::*)(std::uint32_t, const std::string&, const errline_type&);

// Each row names its routine twice, as text for bindings() and as a member pointer for
// register_items(), so changing a row's routine means changing both.
struct system_binding {
    std::uint32_t item;
    const char* function;
    item_method method;   // nullptr: chosen when the items are bound (item 595)
};

// In binding order; the device name's item is bound in one of its two forms.
const system_binding system_bindings[] = {
    {15, "item_check_ram_boot", &system_type::item_check_ram_boot},
    {40, "item_check_ram_vodx", &system_type::item_check_ram_vodx},
    {45, "item_support_ft_item", &system_type::item_support_ft_item},
    {100, "item_check_bignum", &system_type::item_check_bignum},
    {110, "item_check_ssp", &system_type::item_check_ssp},
    {60, "item_sys_mfb_chk", &system_type::item_sys_mfb_chk},
    {250, "item_sys_gpio_chk", &system_type::item_sys_gpio_chk},
    {260, "item_sys_usb_chk", &system_type::item_sys_usb_chk},
    {1010, "item_led_check", &system_type::item_led_check},
    {150, "item_sys_cp_chk", &system_type::item_sys_cp_chk},
    {50, "item_sys_pwrverify", &system_type::item_sys_pwrverify},
    {57, "item_sys_pwrverify_spp", &system_type::item_sys_pwrverify_spp},
    {70, "item_sys_pwrverify_kw6301", &system_type::item_sys_pwrverify_kw6301},
    {120, "item_pmu_chk_batin_ic", &system_type::item_pmu_chk_batin_ic},
    {device_name_sn_item, "item_eeprom_write_dev_name", nullptr},   // bound by product: single or two names
    {500, "item_write_eeprom", &system_type::item_write_eeprom},
    {9705, "item_verify_eeprom_full", &system_type::item_verify_eeprom_full},
    {550, "item_sys_eeprom_patch", &system_type::item_sys_eeprom_patch},
    {9800, "item_read_dev_name", &system_type::item_read_dev_name},
    {9600, "item_suspend_verify", &system_type::item_suspend_verify},
};
// Stops the build when a row is added or dropped without a look at this count. The registry's
// group_system rows have to follow too: each item has a key there of item x 1000, as item 15 has
// 15000.
static_assert(std::size(system_bindings) == 20, "the system group binds 20 items");

// The two forms of item 595 (single name, two names).
constexpr item_method device_name_single = &system_type::item_eeprom_write_dev_name;
constexpr item_method device_name_two = &system_type::item_eeprom_write_two_dev_names;

}  // namespace

// Only hands the group's id and devices to the base; the items are bound later by
// register_items().
system_type::system_type(tester* owner, int site, handle<zvbtdev::dutbase_type> dut,
                         handle<zvbtdev::test_board_type> board)
    : element_type(group_system, owner, site, std::move(dut), std::move(board))
{
}

// Number and routine name come from the constant table, so the device name's row reads
// item_eeprom_write_dev_name even when the two-name form is bound.
std::vector<system_type::binding> system_type::bindings()
{
    std::vector<binding> table;
    for (const system_binding& row : system_bindings)
        table.push_back({row.item, row.function});
    return table;
}

void system_type::register_items()
{
    bool two_names = false;
    // A failed read counts as a single name, whatever the call left in the variable.
    if (!dc_get_bool(DC_BOOL_SUPPORT_TWO_DEV_NAME, two_names))
        two_names = false;
    // Has to be set before the binding below, whose selector reads the member and not the local.
    two_device_names = two_names;

    // The selector returns the method for a row. The device name's row holds nullptr, so its
    // method must be chosen here; the choice is made from the flag read above, and a later change
    // of the setting has no effect until this method runs again.
    bind_items(*this, system_bindings, [this](const system_binding& row) {
        if (row.item == device_name_sn_item)
            return two_device_names ? device_name_two : device_name_single;
        return row.method;
    });
}

errline_type system_type::run_item(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    return run_shared(item, params, incoming);
}

std::vector<std::string> system_type::get_shared_bytes(const std::string& name) const
{
    // Without an owner the result is an empty vector, and the null pointer is not followed.
    if (owner == nullptr)
        return {};
    return owner->get_shared_bytes(name);
}

}  // namespace zvbttool::benchrun
