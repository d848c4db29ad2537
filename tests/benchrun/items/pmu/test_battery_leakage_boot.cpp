// The battery leakage items (5 and the end step 9999240) and the PMU boot
// check (item 8) on the board double: the source voltage of each board
// model, the drop and its 0.8 mA floor, the end step's option, the cycles,
// their columns and where a failure leaves them.

#include <gtest/gtest.h>

#include <map>

#include "benchrun/core/tester_fixture.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/board_double.h"
#include "sim/fixture/site_fixture.h"
#include "support/sleep_recorder.h"

namespace br = zvbttool::benchrun;
using zvbttool::handle;

namespace test_battery_leakage_boot {

constexpr const char* none = "(none)";

class BatteryItems : public zv_test::tester_test {
protected:
    void make(int model = 1, bool with_board = true)
    {
        owner.reset();
        board = handle<zv_test::board_double>(new zv_test::board_double(model));
        br::site_run_config config;
        config.callback = notes.callback();
        owner = handle<br::tester>(new br::tester(
            1, config, {}, with_board ? handle<zvbttool::zvbtdev::test_board_type>(board.get()) : nullptr, {}));
        br::register_items(*owner);
    }
    std::string column(const std::string& key) const
    {
        const auto found = owner->results.find(key);
        return found == owner->results.end() ? std::string(none) : found->second;
    }
    bool declared(const std::string& key) const
    {
        const auto& columns = owner->columns;
        return columns.find(key) != columns.end();
    }
    std::size_t count(const std::string& call) const
    {
        const auto log = board->log();
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), call));
    }

    handle<zv_test::board_double> board;
    handle<br::tester> owner;
    zv_test::sleep_recorder pauses;
};

// ---- leakage ------------------------------------------------------------------------------

struct leakage_row {
    const char* name;
    int model;
    double offset;     // GetVoltageOffset(1)
    double measured;   // VOL2
    std::string params;
    bool passed;
    int code;
    std::string leakage;
    std::string source;
};

TEST_F(BatteryItems, LeakageFromTheDropAcrossTheSensePath)
{
    const std::vector<leakage_row> rows = {
        {"equal to the limit passes", 1, 0.0, 4.1605, "limit_leakage 0.8", true, 0, "0.80", "4.20"},
        {"a limit under it fails", 1, 0.0, 4.1605, "limit_leakage 0.79", false, 0, "0.80", "4.20"},
        {"a 39 mV drop counts 0", 1, 0.0, 4.1615, "limit_leakage 0", true, 0, "0.00", "4.20"},
        {"above the limit", 1, 0.0, 4.1505, "limit_leakage 0.9", false, 0, "1.00", "4.20"},
        {"measured above the source", 1, 0.0, 4.3, "limit_leakage 0", true, 0, "0.00", "4.20"},
        {"model 2 with offset 0", 3, 0.0, 4.1333, "limit_leakage 1", true, 0, "0.00", "4.13"},
        {"model 2.5 and the board's offset", 4, 0.1, 4.0, "limit_leakage 10", true, 0, "4.62", "4.23"},
        {"a limit that is no number", 1, 0.0, 4.2, "limit_leakage nan", false, 98, none, none},
    };
    for (const leakage_row& row : rows) {
        SCOPED_TRACE(row.name);
        make(row.model);
        board->set_voltage(6, row.measured);
        board->set_offset(1, row.offset);
        const br::errline_type result = owner->item_bat_leakage(5, row.params, {});
        if (row.passed) {
            EXPECT_FALSE(result.failed) << result.code << " " << result.message;
        } else {
            EXPECT_TRUE(result.failed);
            EXPECT_EQ(result.code, row.code);
        }
        EXPECT_EQ(column("000531:BATLeakage(mA)"), row.leakage);
        EXPECT_EQ(column("000510:BATSourceVoltage(V)"), row.source);
    }
}

TEST_F(BatteryItems, LeakageOnTheFixturePhysics)
{
    // 1.5 mA through the 50 ohm sense path: 75 mV under 4.2 V; models 2 and
    // 2.5 read through their divider, as the source voltage they expect.
    const double divider = 1.0 - 50.0 / 3150.0;
    for (const auto& [model, expected] : std::vector<std::pair<int, std::string>>{{1, "1.50"}, {4, "1.48"}}) {
        SCOPED_TRACE(model);
        make(model);
        zvsim::fixture::site_fixture physics;
        physics.set_sar_inputs({0.0, 4.2, 3.0, 2.2, 1.5, 1.1}, 5.0);
        physics.set_battery_leakage(1.5, model == 1 ? 1.0 : divider);
        board->wire_fixture(&physics);
        const br::errline_type result = owner->item_bat_leakage(5, "limit_leakage 1.5", {});
        board->wire_fixture(nullptr);
        EXPECT_FALSE(result.failed);
        EXPECT_EQ(column("000531:BATLeakage(mA)"), expected);
    }
}

TEST_F(BatteryItems, LeakageBoardFailuresSwitchTheBoardOff)
{
    // An unknown model: 98, the board off with its lines reset.
    make(2);
    const br::errline_type unknown = owner->item_bat_leakage(5, "limit_leakage 1", {});
    EXPECT_EQ(unknown.code, 98);
    EXPECT_EQ(unknown.message, "unknow test board id: 2");
    EXPECT_EQ(board->log().back(), "PowerOnCB(0,1)");

    const std::vector<std::pair<std::string, std::string>> steps = {
        {"GetVoltageOffset", "Get testboard bat offset"},
        {"PowerOnCB", "Set test board power on"},
        {"SetVoltageMode", "Set test board bat sw to VOL2"},
        {"PowerControl", "set test board bat 4v2 out"},
        {"GetVoltage", "get test board measure voltage"},
    };
    for (const auto& [operation, text] : steps) {
        SCOPED_TRACE(operation);
        make(1);
        board->fail(operation);
        const br::errline_type result = owner->item_bat_leakage(5, "limit_leakage 1", {});
        EXPECT_EQ(result.code, 4);
        EXPECT_EQ(result.item, 5u);
        EXPECT_EQ(result.message, text);
        EXPECT_EQ(board->log().back(), "PowerOnCB(0,1)");
    }

    // No board: item number 0.
    make(1, false);
    const br::errline_type missing = owner->item_bat_leakage(5, "limit_leakage 1", {});
    EXPECT_EQ(br::errline_code_text(missing), "0000-97");
    EXPECT_EQ(missing.message, "get instrument point");
}

TEST_F(BatteryItems, EndStepFollowsItem5sOption)
{
    // Lower case switches it on; 1.00 mA over a limit of 0.9: code 20 on item 5.
    make(1);
    board->set_voltage(6, 4.1505);
    owner->script.items[5] = "limit_leakage 0.9 option beginning_and_end";
    const br::errline_type over = owner->end_of_test_bat_leakage(9999240, "", {});
    EXPECT_EQ(br::errline_code_text(over), "5-20");
    EXPECT_EQ(column("000551:BATLeakage(mA)"), "1.00");

    // No option: the incoming result passes through, nothing declared or measured.
    make(1);
    owner->script.items[5] = "limit_leakage 0.9";
    const br::errline_type incoming(1200, 3, "before");
    EXPECT_EQ(owner->end_of_test_bat_leakage(9999240, "", incoming).code, 3);
    EXPECT_FALSE(declared("000551:BATLeakage(mA)"));
    EXPECT_TRUE(board->log().empty());

    // After a failure: declares, measures nothing, returns it.
    make(1);
    owner->script.items[5] = "limit_leakage 0.9 option BEGINNING_AND_END";
    const br::errline_type kept = owner->end_of_test_bat_leakage(9999240, "", incoming);
    EXPECT_EQ(kept.item, 1200u);
    EXPECT_TRUE(declared("000551:BATLeakage(mA)"));
    EXPECT_TRUE(board->log().empty());
}

// ---- the boot check ---------------------------------------------------------------------

TEST_F(BatteryItems, BootCyclesRecordTheLowestReading)
{
    // 1.80, 1.79 and eight 1.81 in each cycle: "1.790"; the lowest equal to the limit passes.
    make(1);
    std::vector<double> readings;
    for (int cycle = 0; cycle < 3; ++cycle) {
        readings.push_back(1.80);
        readings.push_back(1.79);
        readings.insert(readings.end(), 8, 1.81);
    }
    board->set_voltage_series(1, readings);
    pauses.clear();
    const br::errline_type result = owner->item_check_pmu_boot(8, "PARAM_LOOP_NUM 3 LIMIT_BUCK_OUT 1.79", {});
    EXPECT_FALSE(result.failed) << result.message;
    EXPECT_EQ(column("000830:BO_VOLT0"), "1.790");
    EXPECT_EQ(column("000832:BO_VOLT2"), "1.790");
    EXPECT_EQ(column("000810:LOOP"), "3");
    EXPECT_EQ(column("000820:LIM_BO_VOLT"), "1.79");
    EXPECT_NE(column("000899:TIME"), none);
    EXPECT_EQ(count("GetVoltage()"), 30u);
    EXPECT_EQ(count("SetP31Level(1)"), 3u);
    EXPECT_EQ(count("SetP31Level(0)"), 3u);
    EXPECT_EQ(pauses.pauses().size(), 3u * 3u);   // two settles and the switch-off's per cycle
    EXPECT_FALSE(board->state().bit25);

    // No cycle: TIME set, no cycle column, a pass.
    make(1);
    EXPECT_FALSE(owner->item_check_pmu_boot(8, "PARAM_LOOP_NUM 0 LIMIT_BUCK_OUT 1.79", {}).failed);
    EXPECT_NE(column("000899:TIME"), none);
    EXPECT_FALSE(declared("000830:BO_VOLT0"));
}

TEST_F(BatteryItems, BootOnTheFixturePhysics)
{
    // The buck comes up only once powered on supply type 2 with MFB high;
    // the PSM load takes 30 mV; the second boot does not come up.
    make(1);
    zvsim::fixture::site_fixture physics;
    zvsim::fixture::rail buck;
    buck.stuck = 1.85;
    buck.boot_rail = true;
    buck.p31_load = 0.030;
    physics.add_rail(1, buck);
    board->wire_fixture(&physics);
    (void)board->SetVoltageMode(1);
    double before = -1.0;
    ASSERT_TRUE(board->GetVoltage(before));
    EXPECT_EQ(before, 0.0);
    physics.fail_boot(1);
    const br::errline_type result = owner->item_check_pmu_boot(8, "PARAM_LOOP_NUM 3 LIMIT_BUCK_OUT 1.8", {});
    board->wire_fixture(nullptr);
    EXPECT_EQ(result.message, "check LIMIT");
    EXPECT_EQ(column("000830:BO_VOLT0"), "1.820");
    EXPECT_EQ(column("000831:BO_VOLT1"), "0.000");
    EXPECT_EQ(column("000832:BO_VOLT2"), none);
}

TEST_F(BatteryItems, BootFailuresInTheSecondOfThreeCycles)
{
    // By limit: cycle 1's column holds its value, TIME stays empty.
    make(1);
    std::vector<double> readings(10, 1.81);
    readings.insert(readings.end(), 10, 1.70);
    board->set_voltage_series(1, readings);
    const br::errline_type limit = owner->item_check_pmu_boot(8, "PARAM_LOOP_NUM 3 LIMIT_BUCK_OUT 1.79", {});
    EXPECT_EQ(limit.code, 0);
    EXPECT_EQ(limit.message, "check LIMIT");
    EXPECT_EQ(column("000830:BO_VOLT0"), "1.810");
    EXPECT_EQ(column("000831:BO_VOLT1"), "1.700");
    EXPECT_EQ(column("000832:BO_VOLT2"), none);
    EXPECT_EQ(column("000899:TIME"), none);

    // By the board: cycle 1's column stays empty, the PSM load left on.
    make(1);
    board->set_voltage(1, 1.81);
    int readings_seen = 0;
    board->on_call([&](const std::string& call) {
        if (call == "GetVoltage()" && ++readings_seen == 11)
            board->fail("GetVoltage");
    });
    const br::errline_type failed = owner->item_check_pmu_boot(8, "PARAM_LOOP_NUM 3 LIMIT_BUCK_OUT 1.79", {});
    board->on_call({});
    EXPECT_EQ(failed.code, 99);
    EXPECT_EQ(failed.message, "[ERROR] GU measure voltage");
    EXPECT_EQ(column("000830:BO_VOLT0"), "1.810");
    EXPECT_EQ(column("000831:BO_VOLT1"), none);
    EXPECT_TRUE(board->state().bit25);
}

TEST_F(BatteryItems, BootParameters)
{
    // LIMIT_BUCK_OUT missing: the cycle columns and LOOP, then 98.
    make(1);
    EXPECT_EQ(owner->item_check_pmu_boot(8, "PARAM_LOOP_NUM 2", {}).code, 98);
    EXPECT_TRUE(declared("000831:BO_VOLT1"));
    EXPECT_EQ(column("000810:LOOP"), "2");
    EXPECT_TRUE(board->log().empty());

    // Seventy cycles: seven-digit keys from cycle 70 on.
    make(1);
    board->set_voltage(1, 1.81);
    EXPECT_FALSE(owner->item_check_pmu_boot(8, "PARAM_LOOP_NUM 71 LIMIT_BUCK_OUT 1.79", {}).failed);
    EXPECT_EQ(column("0008100:BO_VOLT70"), "1.810");
    EXPECT_EQ(column("000899:BO_VOLT69"), "1.810");

    // More than 1000 cycles: 98 before any column is merged.
    make(1);
    EXPECT_EQ(owner->item_check_pmu_boot(8, "PARAM_LOOP_NUM 1001 LIMIT_BUCK_OUT 1.79", {}).code, 98);
    EXPECT_FALSE(declared("000830:BO_VOLT0"));
    EXPECT_EQ(column("000810:LOOP"), none);

    // A limit that is not finite: 98 before any board step.
    make(1);
    EXPECT_EQ(owner->item_check_pmu_boot(8, "PARAM_LOOP_NUM 2 LIMIT_BUCK_OUT nan", {}).code, 98);
    EXPECT_TRUE(board->log().empty());

    // An empty text.
    make(1);
    EXPECT_EQ(owner->item_check_pmu_boot(8, "", {}).code, 98);
}

}  // namespace
