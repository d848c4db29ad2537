// The DUT's catalogue operations answer for the own key, and the full HCI
// start-up of a build with the alternate TX power item is a plain reset.

#include <gtest/gtest.h>

#include "dut_fixture.h"
#include "zvbttool/catalogue/catalogue.h"
#include "zvbttool/catalogue/item_location.h"
#include "zvbttool/catalogue/rom_info.h"

namespace test_dutbase_catalogue {

using namespace zvbttool::zvbtdev;
using zvbttool::handle;

TEST(dutbase_catalogue, answers_for_the_own_key)
{
    // Each key is asked twice, once through a DUT created with it and once through the catalogue's
    // free function, and the two answers must agree.
    for (const std::uint32_t key : {0x01F08011u, 0x01A18508u, 0x03818018u, 0x05A18A10u, 0x00308001u}) {
        SCOPED_TRACE(key);
        const handle<dutbase_type> d = dutbase_type::create(L"USB", 115200, key);
        EXPECT_EQ(d->device_version_name(), device_version_name(key));
        // Agreement alone would also hold if both sides returned this text, so it is excluded on
        // its own; the spelling is compared literally.
        EXPECT_NE(d->device_version_name(), "Unknow device");
        EXPECT_EQ(d->eeprom_item_location(1002), eeprom_item_location(1002, key));
        EXPECT_EQ(d->eeprom_item_location(6005), eeprom_item_location(6005, key));
        EXPECT_EQ(d->device_aux_flag(), device_aux_flag(key));
        // With false the answer must be true outright for these keys, while with true it only has
        // to match the catalogue.
        EXPECT_TRUE(d->device_is_known(false));
        EXPECT_EQ(d->device_is_known(true), device_is_known(key, true));
        EXPECT_EQ(d->device_has_ic_version(), device_has_ic_version(key));
        EXPECT_EQ(d->device_uses_alt_txpower_item(), device_uses_alt_txpower_item(key));
        EXPECT_EQ(d->device_rom_info(), device_rom_info(key));
        EXPECT_EQ(d->device_rom_generation(), device_rom_generation(key));
        EXPECT_EQ(d->device_family_word(), device_family_word(key));
        EXPECT_EQ(d->device_rom_info_text(), device_rom_info_text(key));
    }
    // Literal values pin the lookup itself, which the comparisons above cannot do because both
    // sides could change together.
    const handle<dutbase_type> d = dutbase_type::create(L"USB", 115200, 0x00B18008);
    EXPECT_EQ(d->eeprom_item_location(1002), (item_location{337, 0}));
    EXPECT_EQ(d->eeprom_item_location(1011), (item_location{11, 1}));
}

TEST(dutbase_catalogue, full_start_up_of_an_alternate_tx_power_build_is_a_reset)
{
    ASSERT_TRUE(device_uses_alt_txpower_item(0x03818018));
    zv_test::dut_on_vdut<> alt(0x03818018);
    // Drops whatever was sent while the fixture was set up, so the next take_sent() holds only
    // init_hci traffic.
    alt.take_sent();
    EXPECT_EQ(alt.dut().init_hci(true), 0);
    // An HCI command packet: type 0x01, opcode 0x0C03 (Reset) low byte first, then a parameter
    // length of 0.
    const std::vector<zvbttool::byte_vector> reset_only = {{0x01, 0x03, 0x0C, 0x00}};
    EXPECT_EQ(alt.take_sent(), reset_only);

    zv_test::dut_on_vdut<> plain(0x03308017);  // same family, no alternate item
    plain.take_sent();
    EXPECT_EQ(plain.dut().init_hci(true), 0);
    EXPECT_GT(plain.take_sent().size(), 1u);
}

}  // namespace
