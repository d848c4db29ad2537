/*
 * Checks the state one calibration run carries: battery readings, trim averages, the last error
 * and the device handles. A reset clears the measured values but leaves averages, error and
 * handles alone, so these outlive a single pass. Device ownership is observed through the board's
 * reference count. The voltage and device id lookups that go with the context are checked here as
 * well.
 */
#include <gtest/gtest.h>

#include "benchrun/core/calibration_context.h"
#include "benchrun/instruments/wendmark/wendmark.h"

namespace test_calibration_context {

namespace br = zvbttool::benchrun;

TEST(CalibrationContext, FreshContextHoldsItsDefaults)
{
    br::calibration_context context;
    EXPECT_FALSE(context.battery_sar.slope_valid);
    EXPECT_EQ(context.battery_sar.volt_high, 4.2);
    EXPECT_EQ(context.battery_sar.volt_low, 3.0);
    for (const auto& slot : context.trim_averages) {
        EXPECT_EQ(slot.count, 0u);
        EXPECT_EQ(slot.sum, 0u);
    }
    EXPECT_EQ(context.last_error.code, 0);
    EXPECT_FALSE(context.dut);
    EXPECT_FALSE(context.board);
    EXPECT_FALSE(context.rf_meter);
}

TEST(CalibrationContext, ResetKeepsAveragesErrorAndHandles)
{
    br::calibration_context context;
    auto board = zvbttool::zvbtdev::make_wendmark({});
    context.set_devices({}, board, {});
    context.trim_averages[5] = {2, 40};
    context.last_error.code = 99;
    // Each value a later check reads is set away from its default, so a reset that missed this
    // struct would show.
    context.battery_sar = {true, 1.0, 1, 2, 5.0, 1.0, 3, 4, 5, 6, 7, 8};
    context.txpower_preread.valid = 1;
    context.reset();
    EXPECT_EQ(context.trim_averages[5].sum, 40u);
    EXPECT_EQ(context.last_error.code, 99);
    EXPECT_EQ(context.board, board);
    EXPECT_FALSE(context.battery_sar.slope_valid);
    EXPECT_EQ(context.battery_sar.volt_high, 4.2);
    EXPECT_EQ(context.txpower_preread.valid, 0);
}

TEST(CalibrationContext, SetDevicesReplacesAndReleases)
{
    auto board = zvbttool::zvbtdev::make_wendmark({});
    const auto before = board->use_count();
    {
        br::calibration_context context;
        context.set_devices({}, board, {});
        context.set_devices({}, board, {});
        // Setting the same board twice must hold one reference, so the old handle is released when
        // the new one is stored.
        EXPECT_EQ(board->use_count(), before + 1);
        context.set_devices({}, {}, {});
        EXPECT_EQ(board->use_count(), before);
        // The board is set once more so that the context's destructor has a reference to give back
        // at the end of the block.
        context.set_devices({}, board, {});
    }
    EXPECT_EQ(board->use_count(), before);
}

TEST(CalibrationContext, SupplyOfPowerTypesAndSpecialKeys)
{
    // Types 0 and 6 have no supply voltage and give 0.0 instead of an error.
    EXPECT_EQ(br::pmu_voltage_of_type(0), 0.0);
    EXPECT_EQ(br::pmu_voltage_of_type(6), 0.0);
    EXPECT_EQ(br::pmu_voltage_of_type(1), 4.2);
    EXPECT_EQ(br::pmu_voltage_of_type(3), 2.2);
    EXPECT_EQ(br::pmu_voltage_of_type(5), 1.1);
    EXPECT_TRUE(br::is_special_device_id(0x02A0801A));
    EXPECT_FALSE(br::is_special_device_id(0x02A0801B));
}

TEST(CalibrationContext, TrimAverageAddsBelowTheCeilingAndHalvesAtIt)
{
    struct row {
        const char* name;
        br::calibration_context::trim_average before;
        std::uint32_t value;
        br::calibration_context::trim_average after;
    };
    // The ceiling 0xFFFFFC17 is 1000 below the 32-bit maximum. From there on the new value is
    // dropped and count and sum are halved, which keeps their ratio close: 10 becomes 5 and the
    // sum becomes 0x7FFFFE0B. Integer division turns a count of 3 into 1.
    const row rows[] = {
        {"first value", {0, 0}, 37, {1, 37}},
        {"just below", {10, 0xFFFFFC16u}, 1, {11, 0xFFFFFC17u}},
        {"at the ceiling", {10, 0xFFFFFC17u}, 5, {5, 0x7FFFFE0Bu}},
        {"above it", {3, 0xFFFFFFFFu}, 5, {1, 0x7FFFFFFFu}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        br::calibration_context context;
        context.trim_averages[5] = r.before;
        context.update_trim_average(5, r.value);
        EXPECT_EQ(context.trim_averages[5].count, r.after.count);
        EXPECT_EQ(context.trim_averages[5].sum, r.after.sum);
        EXPECT_EQ(context.trim_averages[0].count, 0u);
    }
    br::calibration_context context;
    // Slots 6 and -1 lie outside the array. They must be ignored without touching a neighbouring
    // slot.
    context.update_trim_average(6, 1);
    context.update_trim_average(-1, 1);
    for (const auto& slot : context.trim_averages)
        EXPECT_EQ(slot.count, 0u);
}

}  // namespace
