/*
 * Checks what the image builder looks up by chip key: the EEPROM size, the list of cal items and
 * the device object, and also the names given to item ids. Some tests pin a few values by hand,
 * and one runs the rows of an included table through the same two lookup functions. The device
 * tests create chip objects and check the properties they report, which also back the size lookup.
 * No test relies on state left by another, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "romsmith/device_support.h"
#include "zvbttool/chips/dut_factory.h"

namespace test_device_support {

using namespace zvbttool;
using namespace zvbttool::romsmith;

bool contains(const std::vector<int>& list, int id) { return std::find(list.begin(), list.end(), id) != list.end(); }

TEST(device_support, eeprom_sizes_from_the_table_and_the_chip_model)
{
    const struct {
        std::uint32_t key;
        int size;
    } cases[] = {
        {0x03308017, 32768},  // size table
        {0x07E18A28, 65536},  // chip model object
        {0x00108002, 1024},   // first of its repeated rows
        {0x01738201, 512},
        {0x12345678, 0},      // neither
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(get_eeprom_size(c.key), c.size);
    }
    // The chip model's own answer is what the table falls back to.
    const auto chip = create_device_by_id(L"", 0x07E18A28);
    // The test must stop here on a null object, since the next line dereferences it.
    ASSERT_TRUE(chip);
    EXPECT_EQ(static_cast<int>(chip->eeprom_size()), get_eeprom_size(0x07E18A28));
}

TEST(device_support, cal_info_by_rom_id)
{
    // Comparing whole vectors pins the order as well as the content: 3006 comes before 3004 here.
    EXPECT_EQ(get_cal_info(0x12348013), (std::vector<int>{1001, 1002, 1003, 3006, 3004}));
    // The neighbours on both sides of 0xA00A lack items 6001 and 6002, which 0xA00A has, so the
    // lists cannot be chosen by a range of ROM ids.
    for (std::uint32_t rom : {0xA009u, 0xA00Bu}) {
        SCOPED_TRACE(rom);
        const auto items = get_cal_info(0x02000000u | rom);
        EXPECT_FALSE(contains(items, 6001));
        EXPECT_FALSE(contains(items, 6002));
    }
    const auto a00a = get_cal_info(0x0371A00A);
    EXPECT_TRUE(contains(a00a, 6001));
    EXPECT_TRUE(contains(a00a, 6002));
    EXPECT_EQ(get_cal_info(0x08A1A01B),
              (std::vector<int>{1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009,
                                6006, 6007, 6010, 6008, 6011, 1006, 1007, 1008, 1009, 1039, 1040, 1041, 1042, 30009,
                                30010, 30014}));
    EXPECT_EQ(get_cal_info(0x08A1A01D),
              (std::vector<int>{1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009,
                                6006, 6007, 6011, 1006, 1007, 1008, 1009, 1047, 1048, 1049, 1050, 1025, 1026, 30014,
                                30011}));
}

TEST(device_support, an_unknown_key_gives_nothing)
{
    EXPECT_FALSE(create_device_by_id(L"", 0x12345678));
    EXPECT_EQ(get_eeprom_size(0x12345678), 0);
    EXPECT_TRUE(get_cal_info(0x12345678).empty());
}

namespace documented {
// The row types come before the include because the included tables are initialised from them; a
// change in field order would have to be made there too.
struct size_row {
    std::uint32_t key;
    int size;
};
struct cal_row {
    std::uint32_t rom_id;
    std::vector<int> items;
};
#include "builder_device_tables.inc"
}  // namespace documented

TEST(device_support, the_documented_tables_match_the_library)
{
    // The row count is pinned because the loop below would pass just as well over a table that had
    // lost rows.
    EXPECT_EQ(std::size(documented::size_rows), 197u);
    for (const auto& row : documented::size_rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(get_eeprom_size(row.key), row.size);
    }
    EXPECT_EQ(std::size(documented::cal_rows), 102u);
    for (const auto& row : documented::cal_rows) {
        SCOPED_TRACE(row.rom_id);
        // The row holds the ROM id without the rest of the key, so a non-zero upper part is added
        // to form one.
        EXPECT_EQ(get_cal_info(0x01000000u | row.rom_id), row.items);
    }
}

TEST(device_support, cal_param_names)
{
    EXPECT_EQ(get_cal_param_names(3001), L"[RF] Tx Power Level_0");
    EXPECT_EQ(get_cal_param_names(30022), L"Product_Description");
    // Two ids can share a name, so a name does not lead back to a single id.
    EXPECT_EQ(get_cal_param_names(1026), get_cal_param_names(1028));
    EXPECT_EQ(get_cal_param_names(1026), L"[SYS:RUN-TIME] Device Link priority");
    EXPECT_EQ(get_cal_param_names(-1), L"");
    EXPECT_EQ(get_cal_param_names(9999), L"");
}

TEST(device_support, every_chip_model_has_ext_data)
{
    const auto table = zvbtdev::dut_class_table();
    // A chip model added to the factory table needs this count raised, and must also meet the
    // checks in the loop.
    EXPECT_EQ(table.size(), 43u);
    for (const auto& row : table) {
        SCOPED_TRACE(row.device_key);
        const auto chip = create_device_by_id(L"", row.device_key);
        ASSERT_TRUE(chip);
        EXPECT_TRUE(chip->has_ext_data());
        EXPECT_FALSE(chip->is_unusable());
        EXPECT_EQ(chip->eeprom_size(), 0x10000u);
    }
}

TEST(device_support, a_plain_device_has_no_ext_data)
{
    // The builder's form for a key outside the factory: empty port, 115200 baud.
    const auto plain = zvbtdev::dutbase_type::create(L"", 115200, 0x03308017);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->has_ext_data());
    EXPECT_FALSE(plain->is_unusable());
}

}  // namespace
