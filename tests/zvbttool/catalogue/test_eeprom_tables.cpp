/*
 * Checks the EEPROM item lists, sizes and mask ids looked up by device key, and the device table
 * row by row. The lookup tests compare fixed keys with literal answers, including a key that
 * nothing recognises. The table test walks the rows itself and holds them against the catalogue,
 * so a change to the catalogue's rows can fail here as well.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "zvbttool/catalogue/catalogue.h"
#include "zvbttool/catalogue/eeprom_tables.h"

namespace test_eeprom_tables {

bool has(const std::vector<std::uint32_t>& list, std::uint32_t item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(eeprom_tables, item_lists_by_chip_identifier)
{
    const auto list = zvbttool::zvbtdev::eeprom_items_by_chip(0x01418016);
    // Stops the test on a short list, since the next line forms begin() + 4, which must not pass
    // the end.
    ASSERT_GE(list.size(), 4u);
    EXPECT_EQ(std::vector<std::uint32_t>(list.begin(), list.begin() + 4), (std::vector<std::uint32_t>{1001, 1002, 1003, 3006}));
    EXPECT_TRUE(has(list, 30009) && has(list, 30010));
    for (std::uint32_t key : {0x0231A001u, 0x0231A003u, 0x0000A00Fu, 0x0000A01Bu})
        EXPECT_TRUE(has(zvbttool::zvbtdev::eeprom_items_by_chip(key), 30009)) << std::hex << key;
    for (std::uint32_t key : {0x0000A01Du, 0x0000A01Fu, 0x0000A021u})
        EXPECT_FALSE(has(zvbttool::zvbtdev::eeprom_items_by_chip(key), 30009)) << std::hex << key;
    EXPECT_EQ(zvbttool::zvbtdev::eeprom_items_by_chip(0x00008013), (std::vector<std::uint32_t>{1001, 1002, 1003, 3006, 3004}));
    // Ranges: 0x8A0E-0x8A0F share the row of 0x8A03.
    EXPECT_EQ(zvbttool::zvbtdev::eeprom_items_by_chip(0x00008A0F), zvbttool::zvbtdev::eeprom_items_by_chip(0x00008A03));
}

TEST(eeprom_tables, a_key_nothing_knows_has_no_size_and_no_checksum)
{
    EXPECT_EQ(zvbttool::zvbtdev::get_eeprom_size(0x12345678), 0u);
    EXPECT_EQ(zvbttool::zvbtdev::get_eeprom_mask_id(0x12345678), 0xFFFF);
    EXPECT_TRUE(zvbttool::zvbtdev::eeprom_items_by_chip(0x12345678).empty());
}

}  // namespace

namespace test_eeprom_tables {

std::vector<zvbttool::zvbtdev::device_eeprom_row> rows_of(std::uint32_t key)
{
    std::vector<zvbttool::zvbtdev::device_eeprom_row> rows;
    // Walks the whole table instead of stopping at a match, so a missing key gives an empty list
    // and a repeated key gives two rows.
    for (const auto& row : zvbttool::zvbtdev::device_eeprom_table())
        if (row.device_key == key)
            rows.push_back(row);
    return rows;
}

TEST(eeprom_tables, device_table_follows_the_catalogue_with_its_exceptions)
{
    const auto& table = zvbttool::zvbtdev::device_eeprom_table();
    ASSERT_FALSE(table.empty());
    // The closing row has the key 0xFFFFFFFF, which the count below takes off: with 199 catalogue
    // rows, 199 - 3 + 2 = 198 rows remain.
    EXPECT_EQ(table.back().device_key, 0xFFFFFFFFu);
    // Every catalogue key but three, one key more, one key twice.
    EXPECT_EQ(table.size() - 1, zvbttool::zvbtdev::catalogue_entries().size() - 3 + 2);
    for (std::uint32_t key : {0x01C18010u, 0x00408004u, 0x00F3800Du})
        EXPECT_TRUE(rows_of(key).empty()) << std::hex << key;
    EXPECT_EQ(rows_of(0x0031800A).size(), 1u);
    const auto doubled = rows_of(0x00108002);
    ASSERT_EQ(doubled.size(), 2u);
    EXPECT_EQ(doubled[0].size, doubled[1].size);
    EXPECT_EQ(zvbttool::zvbtdev::get_eeprom_size(0x01418A02), 1024u);
    for (const auto& row : table) {
        // The low 16 bits pick out the keys of one ROM id; 0x01418A02 ends in 0x8A02 too but has
        // 1024, so it is left out.
        if ((row.device_key & 0xFFFF) == 0x8A02 && row.device_key != 0x01418A02) {
            EXPECT_EQ(row.size, 4096u) << std::hex << row.device_key;
        }
    }
    for (const auto& row : table) {
        if ((row.device_key & 0xFFFF) == 0xA003) {
            EXPECT_EQ(row.mask_id, 2);
        }
    }
}

}  // namespace
