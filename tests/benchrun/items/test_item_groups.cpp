// The six item groups: what they answer without their devices, for items
// they do not bind, and the system group's own choices.

#include <gtest/gtest.h>

#include "benchrun/core/tester_fixture.h"
#include "benchrun/instruments/can885x/can885x.h"
#include "benchrun/instruments/wendmark/wendmark.h"
#include "benchrun/items/item_groups.h"
#include "benchrun/registry/tester_registry.h"
#include "zvbttool/chips/dut_factory.h"

namespace br = zvbttool::benchrun;
using zvbttool::handle;

namespace test_item_groups {

// Holds one DUT, one board and one RF instrument, and a test passes an empty handle in place of
// the device whose absence it wants to see. Most tests build the tester and call register_items by
// hand, so nothing runs on another thread; the two that use start() go through a whole run and
// have to join it before they look at anything.
class ItemGroups : public zv_test::tester_test {
protected:
    handle<zvbttool::zvbtdev::dutbase_type> dut = zvbttool::zvbtdev::create_dut_by_key(L"", 0x07C0A01C);
    handle<zvbttool::zvbtdev::test_board_type> board = zvbttool::zvbtdev::make_wendmark({});
    handle<zvbttool::zvbtdev::CRfIn> rf = zvbttool::zvbtdev::make_can885x();

    // Registry keys are the item number times 1000, so item 15 is found under 15000, while the
    // handler itself is given the plain 15. Calling the entry directly bypasses the plan and shows
    // what that one item answers.
    br::errline_type run_key(br::tester& t, std::uint32_t item, const br::errline_type& incoming = {})
    {
        return t.registry.at(item * 1000)(item, "", incoming);
    }
};

TEST_F(ItemGroups, WithoutBoardGroupItemsFailInstrumentPoint)
{
    // The fourth argument, the board, is the empty one. DUT and RF instrument are present, so the
    // failures below come from the missing board.
    zvbttool::handle<br::tester> t(new br::tester(1, {}, dut, {}, rf));
    br::register_items(*t);
    for (const std::uint32_t item : {15u, 595u, 1160u, 7140u, 2025u, 8050u, 7705u}) {
        SCOPED_TRACE(item);
        const auto result = run_key(*t, item);
        EXPECT_TRUE(result.failed);
        EXPECT_EQ(result.item, item);
        EXPECT_EQ(result.code, 97);
        EXPECT_EQ(result.message, "instrument point");
    }
    // The tester's own steps do not depend on the groups' devices.
    EXPECT_FALSE(run_key(*t, 10).failed);
    // Item 6050 answers with its own refusal and not with "instrument point", so it too is reached
    // without a board.
    EXPECT_EQ(run_key(*t, 6050).message, "NOT support this item");
}

TEST_F(ItemGroups, WithoutRfInstrumentOnlyTheScriptGroupsFail)
{
    // Here the board is present and the last argument, the RF instrument, is empty.
    zvbttool::handle<br::tester> t(new br::tester(1, {}, dut, board, {}));
    br::register_items(*t);
    for (const std::uint32_t item : {8050u, 8000u, 7705u, 7700u}) {
        const auto result = run_key(*t, item);
        EXPECT_EQ(result.item, item);
        EXPECT_EQ(result.message, "instrument point");
    }
    // The others have their devices and answer for items they do not bind yet.
    for (const std::uint32_t item : {1560u, 8905u}) {
        SCOPED_TRACE(item);
        const auto result = run_key(*t, item);
        EXPECT_TRUE(result.failed);
        // The text shows 0000 where the item number would stand, unlike the "instrument point"
        // failures, which keep the number of the item asked for. Code 97 is shared by both, so the
        // message has to be checked as well.
        EXPECT_EQ(br::errline_code_text(result), "0000-97");
        EXPECT_EQ(result.message, "NOT register test item");
    }
}

// With an MT885x as the instrument the MT8852 group runs its item (the
// driver, never opened, gives no result) and the N4010A group, which takes
// only its own driver, answers "instrument point".
TEST_F(ItemGroups, ScriptGroupsWithAllDevicesTakeOnlyTheirInstrument)
{
    zvbttool::handle<br::tester> t(new br::tester(1, {}, dut, board, rf));
    br::register_items(*t);
    const struct {
        std::uint32_t item;
        const char* code;
        const char* message;
    } rows[] = {{8050, "8050-01", "get BDR op result"}, {7705, "7705-97", "instrument point"}};
    for (const auto& r : rows) {
        const auto result = run_key(*t, r.item);
        EXPECT_EQ(br::errline_code_text(result), r.code);
        EXPECT_EQ(result.message, r.message);
    }
}

TEST_F(ItemGroups, ItemTwentyFiveEightyRunsOnce)
{
    load_script({{2580, ""}});
    auto t = start(stub_hook(), {dut, board, rf});
    t->join();
    // Counts the start notices for 2580 in a complete run. If the item were bound to two plan
    // keys, the count would come out as 2.
    int started = 0;
    for (const auto& info : notes.posts())
        started += info.kind == br::ui_info::kind_item_start && info.value == 2580 ? 1 : 0;
    EXPECT_EQ(started, 1);
}

TEST_F(ItemGroups, SystemInitPassesAnyResultOn)
{
    zvbttool::handle<br::tester> t(new br::tester(1, {}, {}, {}, {}));
    br::register_items(*t);
    // The earlier failure has item 20, code 5 and a text, none of which item 10 would produce
    // here, so finding all three in the answer proves that the result was handed through. The
    // tester has no devices at all, and with a clean incoming result the step still passes on
    // empty parameters.
    const br::errline_type failed(20, 5, "low");
    const auto result = t->item_sys_init(10, "CODETYPE 0", failed);
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.item, 20u);
    EXPECT_EQ(result.code, 5);
    EXPECT_EQ(result.message, "low");
    EXPECT_FALSE(t->item_sys_init(10, "", {}).failed);
}

TEST_F(ItemGroups, DeviceNameItemFormFollowsTheSetting)
{
    struct row {
        const char* name;
        int setting;   // -1 absent, 0 false, 1 true, 2 a text
        bool two_names;
    };
    // Two names are used for a stored boolean true and nothing else: an absent entry counts as
    // false, and the text "1" is not converted.
    const row rows[] = {{"absent", -1, false}, {"false", 0, false}, {"true", 1, true}, {"text", 2, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The settings store outlives a row, so the entry is removed first. Otherwise the "text"
        // row would start from the true stored by the row before it.
        zvbttool::dc_remove_element(br::DC_BOOL_SUPPORT_TWO_DEV_NAME);
        if (r.setting == 0 || r.setting == 1)
            zvbttool::dc_set_bool(br::DC_BOOL_SUPPORT_TWO_DEV_NAME, r.setting == 1);
        if (r.setting == 2)
            zvbttool::dc_set_string(br::DC_BOOL_SUPPORT_TWO_DEV_NAME, "1");
        // A new group is made for every row because the flag is compared straight after
        // construction, when the setting must already have been read. The null owner shows that
        // building a group does not need a tester.
        auto group = br::make_system_type(nullptr, 1, dut, board);
        EXPECT_EQ(group->two_device_names, r.two_names);
        // Zero is the starting value that the GPIO check reports as its code when its test data
        // cannot be read.
        EXPECT_EQ(group->supply_check_code, 0);
    }
}

TEST_F(ItemGroups, SystemGroupSharedBytes)
{
    zvbttool::handle<br::tester> t(new br::tester(1, {}, dut, board, {}));
    br::register_items(*t);
    // The data is added after register_items, so the group has to look into the tester's script at
    // the time of the call; a copy taken at registration would miss it.
    t->script.ext_data["GPIO_SET"] = {"P1 1"};
    // The groups are held through a common base, hence the cast. The assertion ends the test
    // before a null pointer could be used.
    auto* group = dynamic_cast<br::system_type*>(t->item_groups.at(br::group_system).get());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->get_shared_bytes("GPIO_SET"), (std::vector<std::string>{"P1 1"}));
    EXPECT_TRUE(group->get_shared_bytes("OTHER").empty());
    // Without an owner there is no script to search, and the answer is an empty list.
    auto orphan = br::make_system_type(nullptr, 1, dut, board);
    EXPECT_TRUE(orphan->get_shared_bytes("GPIO_SET").empty());
    EXPECT_EQ(br::system_type::bindings().size(), 20u);
    // Pins the order of the binding table as well as its size: index 14, the fifteenth entry, is
    // item 595. Adding or moving a binding in front of it means changing this line.
    EXPECT_EQ(br::system_type::bindings()[14].item, 595u);
}

TEST_F(ItemGroups, GroupsAreReleasedAtTheEndOfTheRun)
{
    load_script({});
    auto t = start(stub_hook(), {dut, board, rf});
    t->join();
    // The run drops the groups and the calibration's DUT handle by its end, but the registry
    // entries stay, which is why run_key below still finds item 15 and gets a different message
    // from the one it gives when the board is missing.
    EXPECT_TRUE(t->item_groups.empty());
    EXPECT_FALSE(t->calibration.dut);
    // A forwarder called after the run answers instead of touching a released group.
    EXPECT_EQ(run_key(*t, 15).message, "NOT register test item");
}

}  // namespace test_item_groups
