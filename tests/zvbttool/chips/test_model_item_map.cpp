// Where a chip model's EEPROM items lie when its ROM id has no layout: an audio
// model answers with its firmware line's map, an embedded-flash model has none,
// and the model object and the catalogue give the same answer.

#include <gtest/gtest.h>

#include "zvbttool/catalogue/audio_item_map.h"
#include "zvbttool/catalogue/chip_model_table.h"
#include "zvbttool/catalogue/item_location.h"
#include "zvbttool/chips/dut_factory.h"

namespace test_model_item_map {

using namespace zvbttool::zvbtdev;
using zvbttool::handle;

TEST(model_item_map, audio_models_without_a_layout_use_the_line_map)
{
    int without_layout = 0;
    for (const chip_model_row& row : chip_model_rows) {
        if (eeprom_layout_of(row.device_key) != 0)
            continue;
        ++without_layout;
        const item_location expected = is_audio_model(row) ? fw_line_item_location(1001) : no_item_location;
        EXPECT_EQ(eeprom_item_location(1001, row.device_key), expected) << std::hex << row.device_key;
        const handle<dutbase_type> dut = create_dut_by_key(L"", row.device_key);
        ASSERT_TRUE(dut);
        EXPECT_EQ(dut->eeprom_item_location(1001), expected) << std::hex << row.device_key;
    }
    EXPECT_GT(without_layout, 0);
}

// An embedded-flash model keeps the catalogue's item map: asked through its own
// slot it answers "no location" for a key without a layout, and returns.
TEST(model_item_map, embedded_flash_model_slot_returns)
{
    class eflash_dut : public dutbase_type {
    public:
        eflash_dut() : dutbase_type(L"USB", 0x07C0A01C, 115200) {}
        int fw_line_kind() override { return 2; }
    };
    const handle<eflash_dut> dut(new eflash_dut);
    EXPECT_EQ(dut->eeprom_item_location(1001), no_item_location);
    EXPECT_EQ(dut->eeprom_item_location(1003), (item_location{0, 6}));
}

}  // namespace
