/*
 * Checks the station's EEPROM lookups, which answer from a table where a key has a row and
 * otherwise from the chip model the factory creates for that key. Parameter lists are found by
 * chip id, the low 16 bits of a key, while size and checksum kind are found by the whole key. The
 * last two tests hold the station's tables against the flash programmer's, so a row changed on one
 * side must be changed on the other too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "benchrun/core/eeprom_param_lists.h"
#include "support/device_keys.h"
#include "zvbttool/catalogue/eeprom_tables.h"
#include "zvbttool/chips/dut_factory.h"

namespace test_eeprom_param_lists {

using namespace zvbttool;
using namespace zvbttool::benchrun;
using ids = std::vector<std::uint32_t>;

// Builds the expected list straight from the chip model, so the fallback is compared with its
// source and not with copied numbers. A key the factory does not know gives an empty list, which
// would equal an empty answer of the station; the caller therefore also checks that the model
// exists and that the list holds something.
std::vector<std::uint32_t> chip_model_list(std::uint32_t key)
{
    std::vector<std::uint32_t> list;
    const auto chip = zvbtdev::create_dut_by_key(L"", key);
    if (!chip)
        return list;
    for (int id : chip->eeprom_item_list())
        list.push_back(static_cast<std::uint32_t>(id));
    return list;
}

TEST(EepromParamIds, ListedChipIdsGiveTheirOwnList)
{
    EXPECT_EQ(eeprom_param_ids(0x02538013), (ids{1001, 1002, 1003, 3006, 3004}));
    EXPECT_EQ(eeprom_param_ids(0x00F2800D), (ids{1001, 1002, 1003, 3006, 3001, 3002, 3003, 3004, 30003}));
    // Only the chip id counts: another key of the same chip gets the same list.
    EXPECT_EQ(eeprom_param_ids(0xFFFF8013), (ids{1001, 1002, 1003, 3006, 3004}));
}

TEST(EepromParamIds, ChipIdOutsideTheTableAsksTheChipModel)
{
    const std::uint32_t key = zv_test::kw6301_001_key;   // chip id 0x8A1C: a chip model of the factory
    ASSERT_TRUE(zvbtdev::create_dut_by_key(L"", key));
    EXPECT_EQ(eeprom_param_ids(key), chip_model_list(key));
    EXPECT_FALSE(eeprom_param_ids(key).empty());
    const auto chip = zvbtdev::create_dut_by_key(L"", key);
    EXPECT_EQ(chip_eeprom_size(key), static_cast<std::int32_t>(chip->eeprom_size()));
    EXPECT_EQ(chip_eeprom_checksum_kind(key), chip->eeprom_checksum_type());
    // A key neither the table nor the factory knows: the neutral answers.
    EXPECT_TRUE(eeprom_param_ids(0x00000001).empty());
    EXPECT_EQ(chip_eeprom_size(0x00000001), 0);
    EXPECT_EQ(chip_eeprom_checksum_kind(0x00000001), 0);
}

TEST(ChipEepromTable, SizeAndKindByWholeKey)
{
    EXPECT_EQ(chip_eeprom_size(0x0231A003), 1024);
    EXPECT_EQ(chip_eeprom_checksum_kind(0x0231A003), 2);
    EXPECT_EQ(chip_eeprom_size(0x01F18016), 4096);
    EXPECT_EQ(chip_eeprom_checksum_kind(0x01F18016), 3);
    EXPECT_EQ(chip_eeprom_checksum_kind(0x02D08509), no_eeprom_checksum);
    EXPECT_EQ(chip_eeprom_size(0x01728201), 512);

    // The same chip id under other high bits has no row: the chip model answers.
    const std::uint32_t other = 0x0371A003;
    // 0x0371A003 and 0x0231A003 above share the low half 0xA003, yet the row of the one must not
    // answer for the other. The expectations follow the factory, so they hold whether or not it
    // knows this key.
    const auto chip = zvbtdev::create_dut_by_key(L"", other);
    EXPECT_EQ(chip_eeprom_size(other), chip ? static_cast<std::int32_t>(chip->eeprom_size()) : 0);
    EXPECT_EQ(chip_eeprom_checksum_kind(other), chip ? chip->eeprom_checksum_type() : 0);
}

TEST(ChipEepromTable, HasItsRowsAndEnd)
{
    const auto table = chip_eeprom_table();
    // The 200 includes the closing row with key 0xFFFFFFFF, so 199 rows stand before it.
    ASSERT_EQ(table.size(), 200u);
    EXPECT_EQ(table.back().device_key, 0xFFFFFFFFu);
    // Keys may repeat: this one has three rows, so the row count is not the number of distinct
    // keys.
    EXPECT_EQ(std::count_if(table.begin(), table.end(), [](const chip_eeprom_row& r) { return r.device_key == 0x00108002; }),
              3);
}

TEST(EepromRegions, KindsOneToFourAndNone)
{
    // Kind 3 has four adjoining regions of 23 bytes (79 + 23 = 102, and so on up to 171), then one
    // byte at 171 and two pairs that end at 512.
    const auto three = eeprom_regions(3);
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> want = {
        {79, 23}, {102, 23}, {125, 23}, {148, 23}, {171, 1}, {508, 2}, {510, 2}};
    ASSERT_EQ(three.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(three[i].address, want[i].first) << i;
        EXPECT_EQ(three[i].length, want[i].second) << i;
    }
    EXPECT_EQ(eeprom_regions(1).size(), 8u);
    EXPECT_EQ(eeprom_regions(2)[5].address, 256u);
    EXPECT_EQ(eeprom_regions(4).size(), 10u);
    EXPECT_TRUE(eeprom_regions(0xFFFF).empty());
    EXPECT_TRUE(eeprom_regions(0).empty());
    EXPECT_TRUE(eeprom_regions(5).empty());
}

// The station's tables against the flash programmer's (the library's), where
// both have a row.
TEST(EepromTablesAgainstProgrammer, SizesAndKindsAgreeRowByRow)
{
    std::set<std::uint32_t> station_keys;
    for (const chip_eeprom_row& row : chip_eeprom_table()) {
        if (row.device_key == 0xFFFFFFFFu)
            break;
        station_keys.insert(row.device_key);
        EXPECT_EQ(static_cast<std::uint32_t>(row.size), zvbtdev::get_eeprom_size(row.device_key))
            << std::hex << row.device_key;
        EXPECT_EQ(row.checksum_kind, zvbtdev::get_eeprom_mask_id(row.device_key)) << std::hex << row.device_key;
    }
    // The loop above starts from the station's rows and cannot notice a key that only the
    // programmer has; comparing the two key sets covers both directions.
    std::set<std::uint32_t> programmer_keys;
    for (const zvbtdev::device_eeprom_row& row : zvbtdev::device_eeprom_table()) {
        if (row.device_key == 0xFFFFFFFFu)
            break;
        programmer_keys.insert(row.device_key);
    }
    EXPECT_EQ(station_keys, programmer_keys);
}

TEST(EepromTablesAgainstProgrammer, ParamListsAgreeExceptTheProgrammersOwnChips)
{
    std::set<std::uint16_t> station_chips;
    for (const eeprom_param_row& row : eeprom_param_table()) {
        for (std::uint16_t chip : row.chip_ids) {
            // A chip id of 0 ends the ids in use in a row.
            if (chip == 0)
                break;
            station_chips.insert(chip);
            EXPECT_EQ(eeprom_param_ids(chip), zvbtdev::eeprom_items_by_chip(chip)) << std::hex << chip;
        }
    }
    // The programmer keeps lists of its own for chip ids 0x8001 to 0x8003;
    // the station asks their chip models instead.
    for (std::uint16_t chip : {0x8001, 0x8002, 0x8003}) {
        EXPECT_EQ(station_chips.count(chip), 0u) << std::hex << chip;
        EXPECT_NE(zvbtdev::eeprom_items_by_chip(chip).size(), 0u) << std::hex << chip;
    }
}

}  // namespace
