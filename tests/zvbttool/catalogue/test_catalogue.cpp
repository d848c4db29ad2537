// The device catalogue: answers from table rows, the version name, the IC
// version rule and the neutral answers for keys nobody knows.

#include <gtest/gtest.h>

#include <cstring>

#include "zvbttool/catalogue/catalogue.h"

namespace test_catalogue {

using namespace zvbttool::zvbtdev;

TEST(device_catalogue, holds_the_rows_as_summarised)
{
    const auto rows = catalogue_entries();
    ASSERT_EQ(rows.size(), 199u);
    int empty_suffix = 0, empty_rom_name = 0, ic_without_bit16 = 0;
    for (const device_catalogue_entry& row : rows) {
        empty_suffix += row.suffix[0] == '\0';
        empty_rom_name += row.rom_name[0] == '\0';
        ic_without_bit16 += row.has_ic_version == 1 && (row.device_key & 0x10000u) == 0;
        EXPECT_EQ(find_catalogue_entry(row.device_key), &row);
        EXPECT_EQ(row.reserved, 0);
    }
    EXPECT_EQ(empty_suffix, 161);
    EXPECT_EQ(empty_rom_name, 65);
    EXPECT_EQ(ic_without_bit16, 20);
    EXPECT_EQ(find_catalogue_entry(0xFFFFFFFFu), nullptr);
}

TEST(device_catalogue, version_names)
{
    struct {
        std::uint32_t key;
        const char* ending;
    } const cases[] = {
        {0x0371A00A, "_SPP_V0.1_ALPHA"},       // level 0, no suffix
        {0x01F08011, "_HIDM_V6.0_2BAT"},       // level 2: nothing appended
        {0x00108001, "_MHS_V3.0_BETA"},        // level 1
        {0x02C18016, "_HIDM_V2.3_LBAT_BETA"},  // suffix before the level
        {0x00618009, "_AVD_V0.0_BETA"},        // version 0.0
    };
    for (const auto& c : cases) {
        const std::string name = device_version_name(c.key);
        const device_catalogue_entry* row = find_catalogue_entry(c.key);
        ASSERT_NE(row, nullptr) << std::hex << c.key;
        EXPECT_EQ(name, row->project_name + std::string(c.ending)) << std::hex << c.key;
    }
}

TEST(device_catalogue, ic_version_needs_bit_16)
{
    EXPECT_TRUE(device_has_ic_version(0x03818018));   // flag 1, bit 16 set
    EXPECT_FALSE(device_has_ic_version(0x04A08019));  // flag 1, bit 16 clear
    EXPECT_EQ(device_rom_info(0x04A08019).has_ic_version, 1);
    EXPECT_FALSE(device_has_ic_version(0x00618009));  // flag 0, bit 16 set
    EXPECT_FALSE(device_has_ic_version(0x00108001));  // flag 0, bit 16 clear
}

TEST(device_catalogue, known_and_released)
{
    EXPECT_TRUE(device_is_known(0x00108001, false));  // level 1
    EXPECT_FALSE(device_is_known(0x00108001, true));
    EXPECT_TRUE(device_is_known(0x01008001, false));  // level 2
    EXPECT_TRUE(device_is_known(0x01008001, true));
    EXPECT_TRUE(device_is_known(0x0371A00A, false));  // level 0
    EXPECT_FALSE(device_is_known(0x0371A00A, true));
}

TEST(device_catalogue, row_answers)
{
    const std::uint32_t key = 0x01A18508;  // AG, generation 2, IC 1, 0.1, segment 3, aux 1
    const device_catalogue_entry* row = find_catalogue_entry(key);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(device_rom_info(key), (rom_record{row->rom_name, 0, 1, 3, 1}));
    EXPECT_EQ(device_rom_generation(key), 2);
    EXPECT_EQ(device_family_word(key), 0x4E00u);
    EXPECT_TRUE(device_aux_flag(key));
    EXPECT_FALSE(device_uses_alt_txpower_item(key));
    EXPECT_TRUE(device_uses_alt_txpower_item(0x03818018));
    EXPECT_EQ(device_rom_info(0x00108001), (rom_record{"", 3, 0, 0, 0}));  // a row without ROM name
}

// Keys with neither a row nor a chip class get the neutral answers.
TEST(device_catalogue, neither_row_nor_class)
{
    for (const std::uint32_t key : {0xFFFFFFFFu, 0x00000000u, 0x00008A1Cu, 0x12345678u}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(device_version_name(key), "Unknow device");
        EXPECT_EQ(device_rom_info(key), (rom_record{"", -1, -1, -1, 0}));
        EXPECT_FALSE(device_aux_flag(key));
        EXPECT_FALSE(device_is_known(key, false));
        EXPECT_FALSE(device_is_known(key, true));
        EXPECT_FALSE(device_has_ic_version(key));
        EXPECT_FALSE(device_uses_alt_txpower_item(key));
        EXPECT_EQ(device_rom_generation(key), 0);
        EXPECT_EQ(device_family_word(key), 0u);
    }
}

}  // namespace
