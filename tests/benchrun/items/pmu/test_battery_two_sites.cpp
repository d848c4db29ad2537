// The battery side on the station's two-site rig, from scripts run on both
// sites at once, one product per run (pmu_rig_run.h): the leakage item and
// its end step, the boot check, the battery SAR and adapter items on a
// list-A product, and the SAR offset and slope items on 0x0471A00F (a
// catalogue key without a chip model; the rig states its identity). Each
// DUT's SAR channels convert the battery and adapter inputs its own board's
// lines put on them (site 2's inputs read 20 mV higher); each site's EEPROM
// keeps its own values.

#include <gtest/gtest.h>

#include "benchrun/items/pmu/pmu_rig_run.h"
#include "benchrun/support/trim_rails.h"

namespace br = zvbttool::benchrun;
namespace f = zvsim::fixture;

namespace {

constexpr std::uint32_t list_a_product = 0x01F08011;
constexpr std::uint32_t offset_product = 0x0471A00F;

class BatteryTwoSites : public zv_test::pmu_rig_test {};

// The battery input at each supply type (site 2 20 mV higher), the adapter at 5 V.
void sar_inputs(int site, f::site_fixture& physics)
{
    const double up = site == 1 ? 0.020 : 0.0;
    physics.set_sar_inputs({0.0, 4.2 + up, 3.0 + up, 2.2 + up, 1.5 + up, 1.1 + up}, 5.0);
}

void sar_laws(int, zvsim::vdut::chip_state& chip)
{
    chip.sar.set_law(12, {200.0, 0.0, 1.0});
    chip.sar.set_law(9, {200.0, 10.0, 1.0});
    chip.sar.set_law(10, {100.0, 0.0, 1.0});
}

TEST_F(BatteryTwoSites, LeakageBootSarAndAdapterOnBothSites)
{
    extra_real_steps = {9999240};
    const std::map<std::uint32_t, std::string> script = {
        {5, "limit_leakage 30 option BEGINNING_AND_END"},
        {8, "PARAM_LOOP_NUM 3 LIMIT_BUCK_OUT 1.8"},
        {10, "CODETYPE 0 IOVOLTAGE 1"},
        {1500, "MIN42 600 MAX42 900 MIN30 200 MAX30 500 AVETIMES 2 RETRY 0 ALGORITHM 0 SLOPEMAX 260 SLOPEMIN 150"},
        {1550, "MIN 0 MAX 2000 AVETIMES 2 RETRY 0 ALGORITHM 0"},
    };
    run_sites(
        list_a_product, script,
        [](int site, f::site_fixture& physics) {
            sar_inputs(site, physics);
            // VOL2: the source less the drop of 2 mA of leakage (site 2's
            // model 2.5 reads through its divider); the buck a boot rail,
            // 30 mV lower under the PSM load.
            physics.set_battery_leakage(2.0, site == 0 ? 1.0 : 1.0 - 50.0 / 3150.0);
            f::rail buck;
            buck.stuck = 1.85;
            buck.boot_rail = true;
            buck.p31_load = 0.030;
            physics.add_rail(1, buck);
        },
        sar_laws, {},
        [](int i, std::map<std::string, std::string>& columns, zvsim::vdut::chip_state& chip,
           const std::function<std::uint16_t(int)>& at, br::tester& owner) {
            // 3.6 V and 1.8 V from the 3.0 and 2.2 V points (600 and 440
            // counts, site 2 604 and 444), over the volts the board's own
            // offsets of those supplies give; each site stores its own.
            EXPECT_EQ(std::to_string(chip.eeprom[at(6001)] << 8 | chip.eeprom[at(6001) + 1]), columns["150004:TRIMHV"]);
            EXPECT_EQ(std::to_string(chip.eeprom[at(6002)] << 8 | chip.eeprom[at(6002) + 1]), columns["150014:TRIMLV"]);
            EXPECT_EQ(columns["150005:HMAX"], i == 0 ? "600" : "604");
            EXPECT_EQ(columns["150015:LMAX"], i == 0 ? "440" : "444");
            EXPECT_NEAR(std::stod(columns["000830:BO_VOLT0"]), 1.82 + 0.02 * i, 0.003);
            EXPECT_NEAR(std::stod(columns["000832:BO_VOLT2"]), 1.82 + 0.02 * i, 0.003);
            EXPECT_NE(owner.results["000551:BATLeakage(mA)"], "");
            // Site 2's battery input and its board's reading both 20 mV up.
            const double vol2 = (4.2 + 0.02 * i - 0.1) * (i == 0 ? 1.0 : 1.0 - 50.0 / 3150.0) + 0.02 * i;
            EXPECT_NEAR(std::stod(columns["000530:MeasVoltage(V)"]), vol2, 0.01);
            EXPECT_NEAR(std::stod(owner.results["000550:MeasVoltage(V)"]), vol2, 0.01);
            EXPECT_EQ(columns["155005:REALVALUE"], "500");
        });
}

TEST_F(BatteryTwoSites, SarOffsetAndSlopeOnBothSites)
{
    // Channel 9 reads 200 counts a volt plus 10: at 3.0 V 610 (site 2: 614)
    // against channel 12's 600 (604): an offset of 10 on both sites. The
    // catalogue places none of the items 6021, 6025 and 6026, so item 1510
    // measures and then fails its length check (97), and item 1520 passes
    // that failure on; their EEPROM work is shown on located DUTs
    // (test_sar_battery_items.cpp).
    const std::string length = "1510-97 E2P_PMU_SAR_BATTERY_OFFSET define length";
    const std::map<std::uint32_t, std::string> script = {
        {10, "CODETYPE 0 IOVOLTAGE 1"},
        {1510, "LIMIT_MIN_SAR0 500 LIMIT_MAX_SAR0 700 LIMIT_MIN_DELTA 5 LIMIT_MAX_DELTA 20 RETRY 0 ALGORITHM 0"},
        {1520, "MIN42 700 MAX42 900 MIN30 500 MAX30 700 AVETIMES 0 RETRY 0 ALGORITHM 0"},
    };
    run_sites(
        offset_product, script, [](int site, f::site_fixture& physics) { sar_inputs(site, physics); }, sar_laws,
        {{length, length}, {length, length}},
        [](int i, std::map<std::string, std::string>& columns, zvsim::vdut::chip_state&,
           const std::function<std::uint16_t(int)>&, br::tester&) {
            EXPECT_EQ(columns["151014:SAR0_3V"], i == 0 ? "610" : "614");
            EXPECT_EQ(columns["151025:SARBAT_3V"], i == 0 ? "600" : "604");
            EXPECT_EQ(columns["151034:SAR_DELTA"], "10");
        });
}

}  // namespace
