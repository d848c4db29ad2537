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

namespace test_battery_two_sites {

constexpr std::uint32_t list_a_product = 0x01F08011;
constexpr std::uint32_t offset_product = 0x0471A00F;
constexpr std::uint32_t special_product = 0x02108011;   // a special key: channel 9 high, channel 12 quartered low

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

TEST_F(BatteryTwoSites, AdapterOnASpecialKeyOnBothSites)
{
    // Without a kept slope item 1550 measures one on channel 12 at supply
    // types 1 and 2, through the special keys' divider of 4 (4.2 V: 210
    // counts, 3.0 V: 150; site 2 211 and 151), over the volts the boards'
    // offsets give (4.21 and 2.98 V): 60 / 1.23 counts a volt, not
    // quartered. Each site's adapter reading (500, site 2 504) converts
    // from the boards' 5.52 V towards 5.4 V.
    //
    // Item 1500 on a special key is not run on the rig: its plan takes the
    // high point at supply type 5 (model 1: supply byte 0, 1.1 V; models 2
    // and 2.5: the adapter switch) and the low at type 4 (model 1: type 3's
    // byte), which the board simulators do not power as such; it is shown
    // on a single DUT (test_battery_sar.cpp).
    const std::map<std::uint32_t, std::string> script = {
        {10, "CODETYPE 0 IOVOLTAGE 1"},
        {1550, "MIN 0 MAX 2000 AVETIMES 2 RETRY 0 ALGORITHM 0"},
    };
    run_sites(
        special_product, script, [](int site, f::site_fixture& physics) { sar_inputs(site, physics); },
        [](int site, zvsim::vdut::chip_state& chip) {
            sar_laws(site, chip);
            chip.sar.set_law(12, {200.0, 0.0, 4.0});
            chip.sar.set_law(10, {100.0, site == 0 ? 0.0 : 4.0, 1.0});
        },
        {},
        [](int i, std::map<std::string, std::string>& columns, zvsim::vdut::chip_state& chip,
           const std::function<std::uint16_t(int)>&, br::tester&) {
            const int real = i == 0 ? 500 : 504;
            EXPECT_EQ(columns["155005:REALVALUE"], std::to_string(real));
            EXPECT_EQ(columns["155006:CONVVALUE"], std::to_string(static_cast<int>(real - 60.0 / 1.23 * 0.12 / 1.0565)));
            EXPECT_EQ(columns["155003:TARGET"], "5.4000");
            // AVETIMES 2: four readings a point, both points on the site's own DUT.
            EXPECT_EQ(chip.sar.conversions(12), 2u * 4u);
        });
}

TEST_F(BatteryTwoSites, SarOffsetAndSlopeOnBothSites)
{
    // The key's EEPROM layout (ROM 0xA00F) is known only by its calibration
    // flag and device name, so the catalogue places none of the items 6021,
    // 6025 and 6026 for it (no address is known for them in any layout):
    // item 1510 fails its length check (97) before it switches the supply or
    // reads the DUT, and item 1520 passes that failure on. Their measurement
    // and EEPROM work are shown on located DUTs (test_sar_battery_items.cpp).
    const std::string length = "1510-97 E2P_PMU_SAR_BATTERY_OFFSET define length";
    const std::map<std::uint32_t, std::string> script = {
        {10, "CODETYPE 0 IOVOLTAGE 1"},
        {1510, "LIMIT_MIN_SAR0 500 LIMIT_MAX_SAR0 700 LIMIT_MIN_DELTA 5 LIMIT_MAX_DELTA 20 RETRY 0 ALGORITHM 0"},
        {1520, "MIN42 700 MAX42 900 MIN30 500 MAX30 700 AVETIMES 0 RETRY 0 ALGORITHM 0"},
    };
    run_sites(
        offset_product, script, [](int site, f::site_fixture& physics) { sar_inputs(site, physics); }, sar_laws,
        {{length, length}, {length, length}},
        [](int, std::map<std::string, std::string>& columns, zvsim::vdut::chip_state& chip,
           const std::function<std::uint16_t(int)>&, br::tester&) {
            EXPECT_EQ(columns.count("151014:SAR0_3V"), 0u);
            EXPECT_EQ(columns.count("151034:SAR_DELTA"), 0u);
            EXPECT_EQ(chip.sar.conversions(9), 0u);
            EXPECT_EQ(chip.sar.conversions(12), 0u);
        });
}

TEST_F(BatteryTwoSites, SarSlopeOnItsOwnRunRefusesItsUnplacedItems)
{
    // Item 1520 alone: each site measures its own points (channel 9 at 4.2
    // and 3.0 V: 850 and 610, site 2 854 and 614), then the items 6025 and
    // 6026, which the key's layout does not place, refuse the store (3).
    const std::string refused = "1520-03 ";
    const std::map<std::uint32_t, std::string> script = {
        {10, "CODETYPE 0 IOVOLTAGE 1"},
        {1520, "MIN42 700 MAX42 900 MIN30 500 MAX30 700 AVETIMES 0 RETRY 0 ALGORITHM 0"},
    };
    run_sites(
        offset_product, script, [](int site, f::site_fixture& physics) { sar_inputs(site, physics); }, sar_laws,
        {{refused}, {refused}},
        [](int i, std::map<std::string, std::string>& columns, zvsim::vdut::chip_state&,
           const std::function<std::uint16_t(int)>& at, br::tester&) {
            EXPECT_EQ(columns["152005:HMAX"], i == 0 ? "850" : "854");
            EXPECT_EQ(columns["152015:LMAX"], i == 0 ? "610" : "614");
            EXPECT_EQ(at(6025), 0xFFFF);
            EXPECT_EQ(at(6026), 0xFFFF);
        });
}

}  // namespace
