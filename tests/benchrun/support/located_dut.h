#pragma once
// A DUT object whose EEPROM item map the caller gives (the catalogue defines
// the PMU trim items for few ROM ids), and the map of the PMU trim items one
// catalogue layout gives; free of the test framework, so the benchmarks
// drive the same DUT.

#include <map>
#include <string>
#include <utility>

#include "zvbttool/dut/dutbase.h"

namespace zv_test {

// The PMU trim items at the addresses one catalogue layout gives them; 6005
// at 0x02C0.
inline std::map<int, zvbttool::zvbtdev::item_location> pmu_item_map()
{
    return {{6005, {0x02C0, 1}}, {6006, {0x02CB, 1}}, {6007, {0x02D0, 2}}, {6008, {0x02D4, 1}},
            {6009, {0x00FA, 1}}, {6010, {0x00FB, 1}}, {6011, {0x02D6, 1}}, {6012, {0x02CE, 1}}};
}

// A plain DUT whose EEPROM items the test places; items it does not list
// have no location.
class located_dut : public zvbttool::zvbtdev::dutbase_type {
public:
    located_dut(const std::wstring& port, std::uint32_t key, std::map<int, zvbttool::zvbtdev::item_location> items)
        : dutbase_type(port, key, 115200), items(std::move(items))
    {
    }
    zvbttool::zvbtdev::item_location eeprom_item_location(int item_id) override
    {
        const auto found = items.find(item_id);
        return found == items.end() ? zvbttool::zvbtdev::item_location{} : found->second;
    }

private:
    std::map<int, zvbttool::zvbtdev::item_location> items;
};

}  // namespace zv_test
