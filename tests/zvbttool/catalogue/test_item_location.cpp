// The EEPROM item location map: the two key-wide items, the layout choice, the
// layouts given in full or by difference, and what is known of the others.

#include <gtest/gtest.h>

#include <map>

#include "support/device_keys.h"
#include "zvbttool/catalogue/catalogue.h"
#include "zvbttool/catalogue/item_location.h"

namespace test_item_location {

using namespace zvbttool::zvbtdev;

constexpr item_location none = no_item_location;

TEST(eeprom_item_location, cases)
{
    struct {
        int item;
        std::uint32_t key;
        item_location expected;
    } const cases[] = {
        {1003, 0x00000000, {0, 6}},
        {1003, 0xFFFFFFFF, {0, 6}},
        {1003, zv_test::kw6301_001_key, {0, 6}},
        {6005, 0x00608005, {692, 1}},
        {6005, 0x02208507, {717, 1}},
        {6005, 0x0031800A, {716, 1}},  // listed for 6005 though the catalogue has no row
        {6005, zv_test::kw6301_001_key, none},      // not listed: no chip object is asked
        {6005, 0x00208001 | 0x10000, none},  // the whole key counts
        {1002, 0x00B18008, {337, 0}},  // layout 8: variable length ...
        {1011, 0x00B18008, {11, 1}},   // ... with its length byte
        {3001, 0x12348A03, {45, 1}},   // uncatalogued key of ROM id 0x8A03: layout 28
        {30012, 0x04518A05, {33, 1}},  // layout 30 by exception
        {30012, 0x04508A09, {33, 1}},
        {30012, 0x02E08A05, none},     // same ROM id, layout 28
        {1002, 0x01C18010, {11, 16}},  // layout 12: the name over ...
        {1011, 0x01C18010, {11, 1}},   // ... layout 8's length byte
        {1002, 0x00B18010, {337, 0}},  // other keys of ROM id 0x8010: layout 8
        {9002, 0x01A18506, {187, 16}}, // layout 23
        {9005, 0x02208507, {762, 1}},  // layout 24
        {3029, 0x02208507, none},
        {30011, 0x05918A12, {3744, 16}},  // layout 33
        {1002, 0x05B08A18, {3331, 32}},   // layout 34
        {30013, 0x05B08A18, {3328, 2}},
        {1004, 0x0231A001, none},         // layout 38
        {3028, 0x0231A001, {597, 1}},
        {3029, 0x0231A004, none},         // layout 40
        {30011, 0x0231A004, {432, 16}},
        {3001, 0x01A18503, {45, 1}},      // ROM id 0x8503: layout 1
        {1001, 0x00108002, {59, 1}},      // layout 2, known in part
        {1002, 0x00108002, {22, 16}},
        {3001, 0x00108002, none},         // not known for layout 2
        {1001, 0x02538013, {30, 1}},      // layout 14
        {1002, 0x02538013, {331, 0}},
        {1011, 0x02538013, none},
        {1002, 0x05F18A1A, {3331, 32}},   // layout 35
        {1011, 0x05F18A1A, {3330, 1}},
        {1002, 0x0231A00B, {11, 16}},     // layout 41
        {1002, 0x0481A01B, {11, 16}},     // layout 46
        {1002, 0x07D0A01D, {11, 30}},     // layout 47
        {4242, 0x00108001, none},         // an id not in use
        {1046, 0x0231A00B, none},         // the firmware lines' own id
        {1001, 0x05A18A10, none},         // ROM id 0x8A10 has no layout and no chip class
        {1001, 0x07C0A01C, none},         // an embedded-flash model: its slot is this function
    };
    for (const auto& c : cases)
        EXPECT_EQ(eeprom_item_location(c.item, c.key), c.expected) << c.item << " 0x" << std::hex << c.key;
}

// One key per layout: every ROM id's own key, and the three keys with layouts of their own.
std::map<int, std::uint32_t> one_key_per_layout()
{
    std::map<int, std::uint32_t> keys;
    for (std::uint32_t rom_id = 0x8000; rom_id <= 0xA0FF; ++rom_id) {
        if (const int layout = eeprom_layout_of(rom_id))
            keys.emplace(layout, rom_id);
    }
    for (const std::uint32_t key : {0x01C18010u, 0x04518A05u})
        keys.emplace(eeprom_layout_of(key), key);
    return keys;
}

// The places that tell the layouts apart, counted over all 47.
TEST(eeprom_item_location, telling_differences)
{
    const auto keys = one_key_per_layout();
    ASSERT_EQ(keys.size(), 47u);
    std::map<std::pair<int, int>, int> item_1001, item_1002;
    int item_3001_at_45 = 0;
    for (const auto& [layout, key] : keys) {
        const item_location flag = eeprom_item_location(1001, key);
        const item_location name = eeprom_item_location(1002, key);
        ++item_1001[{flag.address, static_cast<int>(flag.length)}];
        ++item_1002[{name.address, static_cast<int>(name.length)}];
        item_3001_at_45 += eeprom_item_location(3001, key) == item_location{45, 1};
        if (name.length == 0 && name.has_address() && eeprom_item_location(1011, key).has_address()) {
            EXPECT_EQ(eeprom_item_location(1011, key).length, 1u) << layout;
        }
    }
    const std::map<std::pair<int, int>, int> flag_expected = {{{10, 1}, 40}, {{59, 1}, 5}, {{30, 1}, 2}};
    const std::map<std::pair<int, int>, int> name_expected = {
        {{11, 16}, 30}, {{22, 16}, 6}, {{38, 16}, 1}, {{11, 30}, 1}, {{3331, 32}, 2},
        {{337, 0}, 2},  {{335, 0}, 3}, {{331, 0}, 1}, {{308, 0}, 1}};
    EXPECT_EQ(item_1001, flag_expected);
    EXPECT_EQ(item_1002, name_expected);
    // The first TX power trim is known at 45 for the twelve layouts given in full or by difference.
    EXPECT_EQ(item_3001_at_45, 12);
}

TEST(eeprom_item_location, every_catalogue_key_but_two_rom_ids_has_a_layout)
{
    std::map<int, int> keys_per_layout;
    for (const device_catalogue_entry& row : catalogue_entries()) {
        const int layout = eeprom_layout_of(row.device_key);
        const std::uint32_t rom_id = row.device_key & 0xFFFFu;
        EXPECT_EQ(layout == 0, rom_id == 0x8A10 || rom_id == 0x9001) << std::hex << row.device_key;
        ++keys_per_layout[layout];
    }
    EXPECT_EQ(keys_per_layout[28], 32);
    EXPECT_EQ(keys_per_layout[41], 13);
    EXPECT_EQ(keys_per_layout[9], 2);  // the layout table counts a third key, which has no row
}

}  // namespace
