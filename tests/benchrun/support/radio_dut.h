#pragma once
// A DUT whose model places the radio items at fixed addresses, so the radio
// calibrations can be run for any device key (5-bit, ry34, kw6103 ROMs):
// 3001..3005 at 0x40..0x44, 3007 at 0x45, 3006 at 0x50 (2 bytes), 3022 at
// 0x60 (2 bytes), 3023 at 0x62. Items in `missing` have no location, as on a
// model that does not define them.

#include <cstdint>
#include <map>
#include <set>

#include "zvbttool/dut/dutbase.h"

namespace zv_test {

class radio_dut : public zvbttool::zvbtdev::dutbase_type {
public:
    using dutbase_type::dutbase_type;

    static zvbttool::zvbtdev::item_location location_of(int id)
    {
        static const std::map<int, zvbttool::zvbtdev::item_location> items = {
            {3001, {0x0040, 1}}, {3002, {0x0041, 1}}, {3003, {0x0042, 1}}, {3004, {0x0043, 1}},
            {3005, {0x0044, 1}}, {3006, {0x0050, 2}}, {3007, {0x0045, 1}}, {3022, {0x0060, 2}},
            {3023, {0x0062, 1}},
        };
        const auto it = items.find(id);
        return it == items.end() ? zvbttool::zvbtdev::item_location{} : it->second;
    }

    zvbttool::zvbtdev::item_location eeprom_item_location(int id) override
    {
        if (missing.count(id) != 0)
            return {};
        return location_of(id);
    }
    bool device_uses_alt_txpower_item() override { return alternate_item; }

    std::set<int> missing;
    bool alternate_item = false;
};

}  // namespace zv_test
