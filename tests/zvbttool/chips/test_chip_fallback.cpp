// What the catalogue asks of a chip object: the item map only of a class that
// has one of its own, never the slot that would come back to the catalogue.

#include <gtest/gtest.h>

#include "zvbttool/chips/chip_fallback.h"
#include "zvbttool/chips/item_location.h"

namespace {

using namespace zvbttool::zvbtdev;
using zvbttool::handle;

// A DUT class of a given firmware-line kind whose item map answers {10, 1} and
// counts how often it was asked.
class line_dut : public dutbase_type {
public:
    line_dut(std::uint32_t key, int kind) : dutbase_type(L"USB", key, 115200), kind(kind) {}
    int fw_line_kind() override { return kind; }
    item_location eeprom_item_location(int /*item_id*/) override
    {
        ++asked;
        return {10, 1};
    }
    int asked = 0;

private:
    int kind;
};

TEST(chip_fallback, item_map_only_of_the_audio_lines)
{
    struct {
        int kind;
        item_location expected;
        int asked;
    } const cases[] = {
        {1, {10, 1}, 1},            // audio firmware line: its own map
        {2, no_item_location, 0},   // embedded-flash line: its map is the catalogue's
        {0, no_item_location, 0},   // a plain DUT has none
    };
    for (const auto& c : cases) {
        const handle<line_dut> dut(new line_dut(0x06108A1C, c.kind));
        EXPECT_EQ(detail::own_item_location(*dut, 1001), c.expected) << c.kind;
        EXPECT_EQ(dut->asked, c.asked) << c.kind;
    }
}

// An embedded-flash model keeps the catalogue's item map: asked through its own
// slot it answers "no location" for a key without a layout, and returns.
TEST(chip_fallback, embedded_flash_model_slot_returns)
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
