#pragma once
// The system item group (0) and the one way every group is made. A tester
// makes six groups (system 0, power management 2, RF 3, audio 4, MT8852 5,
// N4010 6); each stands in the folder of its items (items/pmu, items/rf,
// items/audio) with its factory, which the step registry calls. Each factory
// makes the group, takes the caller's reference and binds the group's items
// before it returns.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "benchrun/core/element_type.h"

namespace zvbttool::benchrun {

// Makes a group and binds its items: the body of every group factory.
template <class Group, class... Args>
handle<Group> make_group(Args&&... args)
{
    handle<Group> group(new Group(std::forward<Args>(args)...));
    group->register_items();
    return group;
}

// Binds a group's items from its table, the body of every register_items:
// each row's method (method_of chooses it; the row's own by default) runs on
// the group for the row's item. A row without a method stays unbound.
template <class Group, class Row, std::size_t N, class MethodOf>
void bind_items(Group& group, const Row (&rows)[N], MethodOf method_of)
{
    for (const Row& row : rows) {
        const auto method = method_of(row);
        if (method == nullptr)
            continue;
        group.items[row.item] = [&group, method](std::uint32_t item, const std::string& params,
                                                 const errline_type& incoming) {
            return (group.*method)(item, params, incoming);
        };
    }
}

template <class Group, class Row, std::size_t N>
void bind_items(Group& group, const Row (&rows)[N])
{
    bind_items(group, rows, [](const Row& row) { return row.method; });
}

// The checks of the DUT's own hardware and memory.
class system_type : public element_type {
public:
    system_type(tester* owner, int site, handle<zvbtdev::dutbase_type> dut, handle<zvbtdev::test_board_type> board);

    void register_items() override;
    errline_type run_item(std::uint32_t item, const std::string& params, const errline_type& incoming) override;

    // A copy of the owner tester's data of that name (an extension-data
    // block of the script); empty without an owner or such data.
    std::vector<std::string> get_shared_bytes(const std::string& name) const;

    // The binding table: item number and the item function's name, in
    // binding order; item 595 has its two forms.
    struct binding {
        std::uint32_t item;
        const char* function;
    };
    static std::vector<binding> bindings();

    // RAM check of a DUT running its boot loader (item 15).
    errline_type item_check_ram_boot(std::uint32_t item, const std::string& params, const errline_type& incoming);
    // RAM check of a DUT running its firmware, switched to its boot loader and back (item 40).
    errline_type item_check_ram_vodx(std::uint32_t item, const std::string& params, const errline_type& incoming);
    // The support-FT calibration sequence (item 45).
    errline_type item_support_ft_item(std::uint32_t item, const std::string& params, const errline_type& incoming);
    // EEPROM image, verification image and patch (items 500, 9705, 550).
    errline_type item_write_eeprom(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_verify_eeprom_full(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_sys_eeprom_patch(std::uint32_t item, const std::string& params, const errline_type& incoming);
    // Device name: item 595 in its single-name and two-name forms, item 9800.
    errline_type item_eeprom_write_dev_name(std::uint32_t item, const std::string& params,
                                            const errline_type& incoming);
    errline_type item_eeprom_write_two_dev_names(std::uint32_t item, const std::string& params,
                                                 const errline_type& incoming);
    errline_type item_read_dev_name(std::uint32_t item, const std::string& params, const errline_type& incoming);

    // Pin and interface checks (pin_checks.cpp): MFB 60, GPIO 250, USB 260, CP 150.
    errline_type item_sys_mfb_chk(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_sys_gpio_chk(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_sys_usb_chk(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_sys_cp_chk(std::uint32_t item, const std::string& params, const errline_type& incoming);
    // Supply checks (supply_checks.cpp): battery-in IC 120, power verify 50 and 57;
    // the kw6301 power verify 70 (kw6301_power_verify.cpp).
    errline_type item_pmu_chk_batin_ic(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_sys_pwrverify(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_sys_pwrverify_spp(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_sys_pwrverify_kw6301(std::uint32_t item, const std::string& params,
                                           const errline_type& incoming);

    // Big-number self-test (item 100) and Secure Simple Pairing with the
    // board's golden unit (item 110).
    errline_type item_check_bignum(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_check_ssp(std::uint32_t item, const std::string& params, const errline_type& incoming);
    // Suspend with the 1.8 V supply measured (item 9600) and the two LED pins (item 1010).
    errline_type item_suspend_verify(std::uint32_t item, const std::string& params, const errline_type& incoming);
    errline_type item_led_check(std::uint32_t item, const std::string& params, const errline_type& incoming);

    // The last device or board status one of the group's checks recorded.
    std::int32_t supply_check_code = 0;
    // Which form of item 595 this group binds (DC_BOOL_SUPPORT_TWO_DEV_NAME
    // when the group was made).
    bool two_device_names = false;
};

handle<system_type> make_system_type(tester* owner, int site, handle<zvbtdev::dutbase_type> dut,
                                     handle<zvbtdev::test_board_type> board);

}  // namespace zvbttool::benchrun
