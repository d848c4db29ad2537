// The PMU checks on a virtual DUT read through the site fixture: the buck
// under load and line change with the board's order of steps and the
// reopened link, the kw6105 check with the stored trim applied, the boost,
// system-power and battery readings against their limits.

#include <gtest/gtest.h>

#include <cmath>

#include "benchrun/items/calibration/pmu_checks.h"
#include "benchrun/support/pmu_spi_rig.h"

namespace br = zvbttool::benchrun;
namespace f = zvsim::fixture;

namespace test_pmu_checks {

constexpr std::uint32_t sensor_key = 0x01008011;    // ROM inside the sensor range
constexpr std::uint32_t outside_key = 0x0701A013;   // ROM outside it

class PmuChecks : public zv_test::pmu_spi_test {
protected:
    // Channel 1 a buck of 1.8005 V idle on 4.2 V: 10 mV lower while the DUT
    // receives, 5 mV lower on 3.0 V, 3 mV higher while the adapter is on.
    void buck_rail()
    {
        f::rail buck = zv_test::linear_rail(f::pmu_spi::buck_pwm, 1.8005, 0, 0.0);
        buck.rx_drop = 0.010;
        buck.line_volts[2] = -0.005;
        buck.adapter_volts = 0.003;
        physics->add_rail(1, buck);
    }
};

struct mode_row {
    unsigned mode;
    double hv_hl;
    double hv_ll;
    double lv_hl;
    double lv_ll;
    std::vector<std::string> log;
};

TEST_F(PmuChecks, BuckCheckModesMeasureTheirPointsOnlyInTheBoardsOrder)
{
    const double untouched = -1.0;
    const std::vector<mode_row> rows = {
        {0, 1.7905, 1.8005, untouched, untouched,
         {"PowerControl(1,1)", "SetDUTAdpater(0)", "SetVoltageMode(1)", "GetVoltage()", "GetVoltage()",
          "SetDUTAdpater(1)"}},
        {1, 1.7905, untouched, 1.7855, untouched,
         {"PowerControl(1,1)", "SetDUTAdpater(0)", "SetVoltageMode(1)", "GetVoltage()", "PowerControl(2,1)",
          "GetVoltage()", "PowerControl(1,1)", "SetDUTAdpater(1)"}},
        {2, 1.7905, 1.8005, 1.7855, 1.7955,
         {"PowerControl(1,1)", "SetDUTAdpater(0)", "SetVoltageMode(1)", "GetVoltage()", "GetVoltage()",
          "PowerControl(2,1)", "GetVoltage()", "GetVoltage()", "PowerControl(1,1)", "SetDUTAdpater(1)"}},
    };
    for (const mode_row& row : rows) {
        SCOPED_TRACE(row.mode);
        make(sensor_key);
        buck_rail();
        set_pmu(0x20, 0x1234);
        pauses.clear();
        br::buck_check_result out{untouched, untouched, untouched, untouched};
        ASSERT_TRUE(br::buck_check(ctx(), row.mode, 1, out));
        EXPECT_NEAR(out.hv_hl, row.hv_hl, 1e-9);
        EXPECT_NEAR(out.hv_ll, row.hv_ll, 1e-9);
        EXPECT_NEAR(out.lv_hl, row.lv_hl, 1e-9);
        EXPECT_NEAR(out.lv_ll, row.lv_ll, 1e-9);
        EXPECT_EQ(board->log(), row.log);
        // The adapter on, the 4.2 V supply, receive off, a fresh link that
        // reaches the DUT as it was.
        EXPECT_TRUE(board->state().adapter_on);
        EXPECT_EQ(board->state().supply_type, 1);
        ASSERT_TRUE(dut->is_open());
        std::uint16_t value = 0;
        EXPECT_EQ(dut->pmu_spiRead(0x20, value), 0);
        EXPECT_EQ(value, 0x1234);
        EXPECT_EQ(pauses.pauses().back(), 2500u);
        EXPECT_FALSE(ctx().last_error.failed);
    }
}

TEST_F(PmuChecks, BuckCheckWithoutReadingCountTakesOneReadingPerPoint)
{
    for (const int n : {0, -3}) {
        make(sensor_key);
        buck_rail();
        br::buck_check_result out;
        ASSERT_TRUE(br::buck_check(ctx(), br::buck_check_both, n, out));
        EXPECT_EQ(count("GetVoltage()"), 4u);
        EXPECT_TRUE(std::isfinite(out.lv_ll));
        EXPECT_NEAR(out.lv_ll, 1.7955, 1e-9);
    }
}

TEST_F(PmuChecks, BuckCheckFailures)
{
    // A refused reading: 99, and a mode above 2: 0 before the board is touched.
    make(sensor_key);
    buck_rail();
    physics->refuse_reading(2);
    br::buck_check_result out;
    EXPECT_FALSE(br::buck_check(ctx(), br::buck_check_both, 2, out));
    EXPECT_EQ(ctx().last_error.code, 99);

    make(sensor_key);
    buck_rail();
    EXPECT_FALSE(br::buck_check(ctx(), 3, 1, out));
    EXPECT_EQ(ctx().last_error.code, 0);
    EXPECT_TRUE(ctx().last_error.failed);
    EXPECT_TRUE(board->log().empty());

    // The DUT's line vanishes when the adapter comes back on: the link does not reopen.
    make(sensor_key);
    buck_rail();
    board->on_call([this](const std::string& call) {
        if (call == "SetDUTAdpater(1)")
            device->pty()->vanish();
    });
    EXPECT_FALSE(br::buck_check(ctx(), br::buck_check_load, 1, out));
    EXPECT_EQ(ctx().last_error.code, -2);
    board->on_call({});
}

TEST_F(PmuChecks, BuckCheckKw6105AppliesTheStoredTrimOnItsSupplies)
{
    // Register 1's low five bits take EEPROM item 6008's (0x1B: code 3 of the
    // three-bit field): 1.9005 - 3 x 30 mV - 10 mV received = 1.8005 V on the
    // 3.0 V supply START chose, 10 mV lower on 2.2 V.
    make(sensor_key);
    zv_test::pmu_rails::add_buck_rails(*physics, false);
    f::rail buck = zv_test::linear_rail(f::pmu_spi::buck_pwm, 1.9005, 0, 0.030, -1);
    buck.rx_drop = 0.010;
    buck.line_volts[3] = -0.010;
    physics->clear_rails(1);
    physics->add_rail(1, buck);
    set_pmu(0x01, 0xABC4);
    with_chip([](zvsim::vdut::chip_state& s) { s.eeprom[0x02D4] = 0xFB; });
    int high = 0;
    int low = 0;
    ASSERT_TRUE(br::buck_check_kw6105(ctx(), 0, high, low)) << ctx().last_error.code;
    EXPECT_EQ(pmu(0x01), 0xABDB);
    EXPECT_EQ(high, 1800);
    EXPECT_EQ(low, 1790);
    EXPECT_EQ(count("GetVoltage()"), 2u);
    const auto log = board->log();
    const auto first_reading = std::find(log.begin(), log.end(), "GetVoltage()");
    EXPECT_NE(std::find(log.begin(), first_reading, "PowerControl(2,1)"), first_reading);
    EXPECT_EQ(log.back(), "PowerControl(2,1)");

    // Outside the sensor range START changes no supply: the high point is
    // read on the supply as it stood (type 1 here).
    make(outside_key);
    physics->add_rail(1, buck);
    (void)board->PowerControl(1, true);
    board->clear_log();
    with_chip([](zvsim::vdut::chip_state& s) { s.eeprom[0x02D4] = 0x03; });
    ASSERT_TRUE(br::buck_check_kw6105(ctx(), 3, high, low));
    EXPECT_EQ(count("GetVoltage()"), 6u);
    const auto outside_log = board->log();
    const auto outside_first = std::find(outside_log.begin(), outside_log.end(), "GetVoltage()");
    EXPECT_EQ(std::count_if(outside_log.begin(), outside_first,
                            [](const std::string& c) { return c.rfind("PowerControl", 0) == 0; }),
              0);
    EXPECT_EQ(high, 1800);
}

TEST_F(PmuChecks, BuckCheckKw6105RefusesAStoredTrimOfTwoBytes)
{
    auto items = zv_test::pmu_item_map();
    items[6008] = {0x02D4, 2};
    make(sensor_key, items);
    int high = 0;
    int low = 0;
    EXPECT_FALSE(br::buck_check_kw6105(ctx(), 1, high, low));
    EXPECT_TRUE(ctx().last_error.failed);
    EXPECT_EQ(ctx().last_error.code, 0);
    EXPECT_TRUE(take(0xFC29).empty());
    EXPECT_TRUE(take(0xFC55).empty());
}

TEST_F(PmuChecks, PowerOutputCheckFlagsAndSarFailure)
{
    make(sensor_key);
    f::rail boost;
    boost.stuck = 2.8;
    physics->add_rail(3, boost);
    f::rail syspwr;
    syspwr.stuck = 1.8;
    physics->add_rail(2, syspwr);
    with_chip([](zvsim::vdut::chip_state& s) { s.sar.program(12, {0x0400, 0x8400}); });

    // A boost reading equal to its limit keeps its flag; the others below clear theirs.
    br::power_output_record record;
    record.boost_limit = 2.8;
    record.syspwr_limit = 1.9;
    record.battery_limit = 0x0401;
    ASSERT_TRUE(br::power_output_check(ctx(), record));
    EXPECT_EQ(record.boost_flag, 1);
    EXPECT_EQ(record.syspwr_flag, 0);
    EXPECT_EQ(record.battery_flag, 0);
    EXPECT_EQ(record.battery, 0x0400u);

    // A SAR code with its top bit set is a failed reading: -1.
    EXPECT_FALSE(br::power_output_check(ctx(), record));
    EXPECT_EQ(ctx().last_error.code, -1);
    EXPECT_EQ(record.battery_flag, 1);
}

}  // namespace
