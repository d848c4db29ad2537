/*
 * Checks the built-in table of test items by its size, a sample of names and flags and the sum of
 * its EEPROM flags, then how fill_test_item_names merges that table into a dictionary already in
 * use. Adding or removing an item changes the size expected here.
 */
#include <gtest/gtest.h>

#include "zvbttool/util/test_items.h"

namespace {

using namespace zvbttool;

TEST(TestItems, Catalogue)
{
    const test_item_dictionary catalogue = test_item_catalog();
    EXPECT_EQ(catalogue.size(), 232u);
    // An unknown id gives an empty name and flag 0.
    EXPECT_EQ(test_item_name(9999, catalogue), L"");
    EXPECT_EQ(test_item_flag(9999, catalogue), 0);
    EXPECT_EQ(test_item_name(0, catalogue), L"Device System Unknow");
    for (std::uint32_t id : {50u, 52u, 55u, 57u, 70u})
        EXPECT_EQ(test_item_name(id, catalogue), L"System Verify") << id;
    for (std::uint32_t id : {500u, 505u, 25500u})
        EXPECT_EQ(test_item_name(id, catalogue), L"Write EEPROM") << id;
    // The flag belongs to the id, not to the name: these three share a name, yet only 25500 has it
    // set.
    EXPECT_EQ(test_item_flag(500, catalogue), 0);
    EXPECT_EQ(test_item_flag(505, catalogue), 0);
    EXPECT_EQ(test_item_flag(25500, catalogue), 1);
    // The trailing blank is part of the name.
    EXPECT_EQ(test_item_name(595, catalogue), L"Write DUT local device name ");
    EXPECT_EQ(test_item_name(2150, catalogue), L"RF Tx Power Calibration BLE ");
    EXPECT_EQ(test_item_name(29070, catalogue), L"Final Pass Action");
    EXPECT_EQ(catalogue.at(1410).description, L"KW63020 buck line regulation check");
    EXPECT_FALSE(catalogue.contains(test_item_end_id));

    std::size_t writers = 0;
    for (const auto& [id, row] : catalogue)
        writers += row.writes_eeprom;
    EXPECT_EQ(writers, 66u);
}

TEST(TestItems, FillReplacesEntries)
{
    test_item_dictionary dictionary;
    // Id 10 is in the table and gets overwritten, flag included; 123456 is not and must survive.
    dictionary[10] = {10, L"changed", L"", 1};
    dictionary[123456] = {123456, L"own", L"", 0};
    fill_test_item_names(dictionary);
    EXPECT_EQ(test_item_name(10, dictionary), L"Device Initialization");
    EXPECT_EQ(test_item_flag(10, dictionary), 0);
    EXPECT_EQ(test_item_name(123456, dictionary), L"own");
}

}  // namespace
