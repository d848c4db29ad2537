// Which steps a run gets: the script's items and the fixed steps chosen by
// flags, chip and settings, and the failures that stop a run before it starts.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "tester_fixture.h"
#include "benchrun/registry/tester_registry.h"

namespace br = zvbttool::benchrun;

namespace test_tester_plan {

bool has(const std::vector<std::uint32_t>& keys, std::uint32_t key)
{
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Gives the suite its own name; load_script, start, stub_hook, plan_keys and the steps and notes
// records are inherited from the shared fixture.
class TesterPlan : public zv_test::tester_test {};

TEST_F(TesterPlan, FixedKeysFollowItemsAndSettings)
{
    // One script and the step keys it must and must not lead to. Keys in neither list are not
    // checked, so a row can name just those its case is about.
    struct row {
        const char* name;
        std::map<std::uint32_t, std::string> items;
        const char* model;
        std::function<void()> settings;
        std::vector<std::uint32_t> present;
        std::vector<std::uint32_t> absent;
    };
    const auto none = [] {};
    // An item's step key is its number times 1000, while fixed steps use keys of their own. Item
    // 20 therefore gives 20000, and key 20 is a separate fixed step that needs more than items 10
    // and 20: it is present in the first row and absent in the second.
    const std::vector<row> rows = {
        {"items 10, 20 and 50 test a DUT", {{10, "CODETYPE 0"}, {20, ""}, {50, ""}}, "2003", none,
         {20, 20000, 39030, 39050, 39200, 499100, 599100, 9999100, 9999150, 9999130, 1499200, 1499300, 10100},
         {9999110, 9999240, 9999300, 9999190, 2079200}},
        {"items 10 and 20 alone test no DUT", {{10, "CODETYPE 0"}, {20, ""}}, "2003", none,
         {10, 30, 10100, 9999200, 9999500, 9999600, 20000}, {20, 39050, 1499200}},
        {"item 5 adds the leakage step", {{5, ""}}, "2003", none, {9999240, 9999200}, {10100}},
        {"RF items on a shared MT8852A", {{2080, ""}}, "2001", none, {2079100, 2079200, 2999100, 2999200},
         {7999100}},
        {"RF items on the board", {{2080, ""}}, "2003", none, {2079200, 2999100}, {2079100, 2999200}},
        {"MT8852 items on a shared MT8852B", {{8050, ""}}, "2002", none, {7999100, 7999200, 8999200},
         {2079100, 7699100}},
        {"MT8852 items on another model", {{8050, ""}}, "2012", none, {}, {7999100, 7999200, 8999200}},
        {"N4010 items on a shared N4010A", {{7705, ""}}, "2401", none, {7699100, 7699200, 7899200}, {7999100}},
        {"the chip that needs its EEPROM fixed", {{50, ""}}, "2003",
         [] { zvbttool::dc_set_size(br::DEVICE_ID, 0x02D08509); }, {9999110}, {}},
        {"logger and dump", {{50, ""}}, "2003",
         [] {
             zvbttool::dc_set_bool(br::BOOL_ENABLE_LOGGER, true);
             zvbttool::dc_set_bool(br::BOOL_EEPROM_ENABLE_DUMP, true);
         },
         {9999300, 9999190}, {}},
        {"calibration flag check", {{50, ""}}, "2003", [] { zvbttool::dc_set_bool(br::BOOL_ENABLE_CHK_DEV_CAL_FLAG, true); },
         {39400}, {}},
        {"NFC tag item", {{9800, ""}}, "2003", none, {9999250}, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The store is reset for each row because a row's settings, such as the logger flag, would
        // otherwise carry over into the next row's plan. The row's own change has to come after
        // the defaults are published, or they could overwrite it, and before the tester starts.
        zvbttool::benchrun::reset_station_store_for_tests();
        zv_test::publish_test_run_settings();
        r.settings();
        load_script(r.items, r.model);
        auto t = start(stub_hook());
        t->join();
        const auto keys = plan_keys(*t);
        for (const auto key : r.present)
            EXPECT_TRUE(has(keys, key)) << key;
        for (const auto key : r.absent)
            EXPECT_FALSE(has(keys, key)) << key;
        // Later tests rely on this order: a step that must run after another needs the higher key.
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    }
}

// Item 8000 reaches the DUT through the MT8852's EUT port when the script
// holds an LE result item and the instrument is a shared one.
TEST_F(TesterPlan, LeResultItemsSetTheBridgeMode)
{
    // The last two rows are near misses. Items 8050 and 8630 on a model that does bridge do not
    // switch the mode on, and the fourth row repeats the first with just the model changed from
    // 2002 to 2012.
    const struct {
        std::map<std::uint32_t, std::string> items;
        const char* model;
        bool bridge;
    } rows[] = {
        {{{8000, ""}, {8820, ""}}, "2002", true},
        {{{8000, ""}, {8899, ""}}, "2001", true},
        {{{8000, ""}, {8050, ""}, {8630, ""}}, "2002", false},
        {{{8000, ""}, {8820, ""}}, "2012", false},
    };
    for (const auto& r : rows) {
        // The map is ordered, so rbegin gives the highest item number. Two rows share 8820, which
        // is why the expectation below also prints the model.
        SCOPED_TRACE(r.items.rbegin()->first);
        load_script(r.items, r.model);
        auto t = start(stub_hook());
        t->join();
        EXPECT_EQ(t->uart_bridge_mode, r.bridge) << r.model;
    }
}

// The plan and the steps actually called must be the same five keys in the same order. With no
// items there is nothing to divide the progress between, so the step is 0, and the run still
// counts as passed.
TEST_F(TesterPlan, NoItemsRunsOnlyTheFixedSteps)
{
    load_script({});
    auto t = start(stub_hook());
    t->join();
    EXPECT_EQ(plan_keys(*t), (std::vector<std::uint32_t>{10, 30, 9999200, 9999500, 9999600}));
    EXPECT_EQ(t->progress_step, 0);
    EXPECT_EQ(steps->taken(), (std::vector<std::uint32_t>{10, 30, 9999200, 9999500, 9999600}));
    EXPECT_TRUE(notes.last_result().pass_flag);
}

// Item 20 maps to key 20000 and the fixed step keeps key 20, so ascending key order puts the fixed
// step first. The item gets a recording stub here so that its call shows up in the log.
TEST_F(TesterPlan, FixedStepKeyRunsBeforeTheItemOfTheSameNumber)
{
    load_script({{10, "CODETYPE 0"}, {20, ""}, {50, ""}});
    auto t = start(stub_hook({{20000, zv_test::passing_stub(steps, 20000)}}));
    t->join();
    const auto called = steps->taken();
    const auto fixed = std::find(called.begin(), called.end(), 20u);
    const auto item = std::find(called.begin(), called.end(), 20000u);
    // Both keys must be found before their positions are compared, because a missing one would be
    // end() and could satisfy the order check by accident.
    ASSERT_NE(fixed, called.end());
    ASSERT_NE(item, called.end());
    EXPECT_LT(fixed, item);
    // Without item 5 in the script the leakage step is not called at all.
    const auto leak = std::find(called.begin(), called.end(), 9999240u);
    EXPECT_EQ(leak, called.end());
}

TEST_F(TesterPlan, LeakageStepFollowsPowerOff)
{
    load_script({{5, ""}});
    auto t = start(stub_hook());
    t->join();
    const auto called = steps->taken();
    const auto off = std::find(called.begin(), called.end(), 9999200u);
    const auto leak = std::find(called.begin(), called.end(), 9999240u);
    // If the leakage step were missing, leak would be end() and the comparison below would pass
    // for nothing. A missing power-off step needs no such guard, since end() is not less than a
    // found position.
    ASSERT_NE(leak, called.end());
    EXPECT_LT(off, leak);
}

TEST_F(TesterPlan, CalibrationsInThePlanSetTheirFlags)
{
    load_script({{1100, ""}, {1500, ""}, {2080, ""}});
    auto t = start(stub_hook());
    t->join();
    // The three bits add up to 0x15. Comparing the whole value also proves that no further
    // calibration flag was set.
    EXPECT_EQ(t->calibration_flags, 0x01 | 0x04 | 0x10);
}

TEST_F(TesterPlan, KeysTheRegistryLacksAreLeftOut)
{
    // Only the built fixed steps are in the registry: the plan of an item-less
    // script has none of the pending fixed keys and the run still ends.
    load_script({});
    // An empty hook adds no stubs, so the steps come from the registry alone.
    auto t = start({});
    t->join();
    for (const std::uint32_t key : plan_keys(*t)) {
        bool built = false;
        // The search goes through all rows and keeps a hit once found, since a key may have more
        // than one row, as 2580000 does.
        for (const auto& row : br::registry_table())
            built = built || (row.key == key && row.built);
        EXPECT_TRUE(built) << key;
    }
    // Kinds 9, 4 and 10 are posted for items, so a script without items shows none of them. The
    // closing 8 follows the result of a passed run.
    EXPECT_EQ(notes.kinds(), (std::vector<int>{6, 3, 7, 12, 8}));
}

TEST_F(TesterPlan, SetUpFailuresReportTheirCodeAndStartNoThread)
{
    struct row {
        const char* name;
        std::map<std::uint32_t, std::string> items;
        const char* model;
        std::function<void()> settings;
        const char* code_text;
        int code;
    };
    // Code 50 stands for an item that has no step, 51 for a missing model, device key or code
    // type, and 97 for a setting that is absent, empty or of the wrong type. The item is 0 in each
    // case, hence the 0000 prefix.
    const std::vector<row> rows = {
        {"item without a step", {{80, ""}}, "2003", [] {}, "0000-50", 50},
        {"item 9 without a step", {{9, ""}}, "2003", [] {}, "0000-50", 50},
        {"no RF model in the header", {{50, ""}}, "", [] {}, "0000-51", 51},
        {"no device key", {{50, ""}}, "2003", [] { zvbttool::dc_remove_element(br::DEVICE_ID); }, "0000-51", 51},
        {"item 10 without a code type", {{10, "IOVOLTAGE 1"}}, "2003", [] {}, "0000-51", 51},
        {"audio items without a sound card", {{7140, ""}}, "2003", [] {}, "0000-97", 97},
        {"audio items with an empty card name", {{7140, ""}}, "2003",
         [] { zvbttool::dc_set_string(br::SOUNDCARD_NAME, ""); }, "0000-97", 97},
        {"logger setting not a boolean", {{50, ""}}, "2003",
         [] { zvbttool::dc_set_string(br::BOOL_ENABLE_LOGGER, "1"); }, "0000-97", 97},
        {"no dump setting", {{50, ""}}, "2003", [] { zvbttool::dc_remove_element(br::BOOL_EEPROM_ENABLE_DUMP); },
         "0000-97", 97},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Replaces the record of the previous row, so that kinds() below sees the posts of this
        // start alone.
        zv_test::recording_callback fresh;
        notes = fresh;
        // The store is not reset between rows, and some rows remove keys or store another type in
        // them. These lines put the working values back, so that a row fails for its own change
        // and not for that of an earlier row.
        zvbttool::dc_set_size(br::DEVICE_ID, 0x12345678);
        zvbttool::dc_set_string(br::BOOL_ENABLE_LOGGER, "");
        zvbttool::dc_set_bool(br::BOOL_ENABLE_LOGGER, false);
        zvbttool::dc_set_bool(br::BOOL_EEPROM_ENABLE_DUMP, false);
        zvbttool::dc_remove_element(br::SOUNDCARD_NAME);
        r.settings();
        load_script(r.items, r.model);
        // The failing item keys are not stubbed: only the fixed keys and the
        // items the registry has.
        br::registry_hook hook = [](br::tester&, br::step_map&) {};
        if (r.code != 50)
            hook = stub_hook();
        auto t = start(hook);
        EXPECT_FALSE(t->site_thread);
        // The result comes before the 7 here, the reverse of a run that reached its end, where 7
        // is followed by 12. No join is needed, as the failure is posted before start returns.
        EXPECT_EQ(notes.kinds(), (std::vector<int>{12, 7}));
        const auto result = notes.last_result();
        EXPECT_EQ(result.text, r.code_text);
        EXPECT_EQ(result.pass_flag, 0);
        EXPECT_EQ(result.item, 0);
        EXPECT_EQ(result.code, r.code);
    }
}

TEST(TesterRegistry, TableHoldsEveryBindingInOrder)
{
    const auto table = br::registry_table();
    EXPECT_EQ(table.size(), 218u);
    std::set<std::uint32_t> keys;
    int bound_2580 = 0;
    for (const auto& row : table) {
        keys.insert(row.key);
        bound_2580 += row.key == 2580000 ? 1 : 0;
    }
    // One fewer than the 218 rows, because 2580000 is bound twice and the set keeps it once. A new
    // binding changes both counts, unless it reuses a key.
    EXPECT_EQ(keys.size(), 217u);
    EXPECT_EQ(bound_2580, 2);
    // Keys without a registry row: items 9, 80, 1800 and 2591.
    for (const std::uint32_t missing : {9000u, 80000u, 1800000u, 2591000u})
        EXPECT_EQ(keys.count(missing), 0u) << missing;
    EXPECT_EQ(table.front().key, 10u);
    EXPECT_STREQ(table.front().step, "extitem_init");
}

}  // namespace test_tester_plan
