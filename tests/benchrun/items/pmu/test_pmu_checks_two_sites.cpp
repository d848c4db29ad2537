// The PMU checks and the kw6102 items on the station's two-site rig, from
// scripts run on both sites at once, one product per run (pmu_rig_run.h):
// each DUT wired to its board through its own fixture (site 2 reads 20 mV
// higher, so it trims to other steps), each site's EEPROM keeping its own
// values and its run's error-code suffix its own tags. On the station's
// boards voltage modes 1 and 2 read the same pins, so the system power of
// items 55 and 1460 is the buck's channel.

#include <gtest/gtest.h>

#include "benchrun/items/pmu/pmu_rig_run.h"
#include "benchrun/support/pmu_rails.h"
#include "sim/fixture/trim_fields.h"

namespace br = zvbttool::benchrun;
namespace f = zvsim::fixture;

namespace test_pmu_checks_two_sites {

constexpr std::uint32_t kw6102_product = 0x05C18A17;   // ROM 0x8A17: items 1027, 1037, 6018 to 6020 placed
constexpr std::uint32_t kw6105_product = 0x01F08011;   // ROM 0x8011: item 6008 placed

class PmuChecksTwoSites : public zv_test::pmu_rig_test {};

// The kw6102 buck field on channel 1 (1.80005 V at field 3, 25 mV a field,
// 20 mV lower while MFB is held high), the firmware stepping it.
void kw6102_buck(f::site_fixture& physics)
{
    f::rail buck = zv_test::linear_rail(f::kw6102_line::buck, 1.80005, 3, 0.025, -1);
    buck.mfb_load = 0.020;
    physics.add_rail(1, buck);
}

void kw6102_chip(zvsim::vdut::chip_state& chip, const std::function<std::uint16_t(int)>& at)
{
    chip.pmu.kw6102_field = true;
    chip.pmu.kw6102_pwm_eeprom = at(6020);
    chip.pmu.kw6102_pfm_eeprom = at(6019);
    chip.xmem[0xA503] = 0x04;
    chip.xmem[0xA4F6] = 0x50;
    chip.xmem[0xA4F7] = 0x02;
    chip.eeprom[at(1027)] = 0xFE;   // the 3.1 V range
    chip.eeprom[at(1037)] = 0x00;   // the 2.7 V range
    chip.eeprom[at(6018)] = 0x00;
}

std::uint16_t kw6102_at(int item) { return zvbttool::zvbtdev::eeprom_item_location(item, kw6102_product).address; }

TEST_F(PmuChecksTwoSites, Kw6102ItemsOnBothSites)
{
    const std::map<std::uint32_t, std::string> script = {
        {10, "CODETYPE 0 IOVOLTAGE 1"},
        {1160, "PWM_MAX 1.9 PWM_MIN 1.81 PFM_MAX 1.9 PFM_MIN 1.81 RETRY 0 ALGORITHM 0"},
        {1310, "MIN3V1 3.07 MAX3V1 3.2 MIN1V8 1.8 MAX1V8 1.85 RETRY 0 ALGORITHM 0"},
        {1330, "MIN2V7 2.81 MAX2V7 2.95 MIN1V8 1.8 MAX1V8 1.85 RETRY 0 ALGORITHM 0"},
        {1460, "LIMIT_MAX 1.9 LIMIT_MIN 1.7 LIMIT_REGULATION 25 RETRY 0 ALGORITHM 0"},
    };
    // The power-on step leaves MFB high, so the buck reads 20 mV low until
    // item 1460 lets it go. Site 1: the buck ends on field 1 (1.83 V - 20 mV),
    // LDO31 (3.30005 V - 40 mV a step) on 5, the 1330 LDO31 (3.00005 V -
    // 50 mV) on 3; site 2, 20 mV higher: field 2, 6, 4.
    const int buck[2] = {1, 2};
    const int ldo31[2] = {5, 6};
    const int ldo31_ctrl[2] = {3, 4};
    run_sites(
        kw6102_product, script,
        [](int, f::site_fixture& physics) {
            kw6102_buck(physics);
            zv_test::pmu_rails::add_ldo31_rails(physics);
            f::rail high = zv_test::linear_rail(f::kw6102_line::ldo31, 3.00005, 0, 0.050, -1);
            high.selector = f::kw6102_line::ldo31_range;
            high.selector_value = 0;
            physics.add_rail(7, high);
        },
        [](int, zvsim::vdut::chip_state& chip) { kw6102_chip(chip, kw6102_at); }, {},
        [&](int i, std::map<std::string, std::string>& columns, zvsim::vdut::chip_state& chip,
            const std::function<std::uint16_t(int)>& at, br::tester&) {
            EXPECT_EQ(columns["116025:PWM_TRIM_VALUE"], std::to_string(buck[i]));
            EXPECT_EQ(chip.eeprom[at(6020)] & 0x07, buck[i]);
            EXPECT_EQ(columns["131035:TRIM_VALUE"], std::to_string(ldo31[i]));
            EXPECT_EQ(columns["131005:MODE3V1"], "1");
            EXPECT_EQ(columns["133035:TRIM_VALUE"], std::to_string(ldo31_ctrl[i]));
            EXPECT_EQ(chip.eeprom[at(6018)], ldo31[i] << 4 | ldo31_ctrl[i]);
            const int regulation = std::stoi(columns["146040:RES_REGULATION(mV)"]);
            EXPECT_NEAR(regulation, 20, 2);
        });
}

TEST_F(PmuChecksTwoSites, Kw6102VddIoOnBothSites)
{
    // VDD_IO (3.60005 V - 50 mV a code) rises from code 10 to the last one
    // not above MAX, stored at EEPROM 0x02B5: site 1's board reads code 6
    // about 1 mV under its 3.30005 V, site 2 (20 mV higher) ends on 7.
    const std::map<std::uint32_t, std::string> script = {
        {10, "CODETYPE 0 IOVOLTAGE 1"},
        {1320, "MAX 3.3 MIN 3.15 RETRY 0"},
    };
    run_sites(
        kw6102_product, script, [](int, f::site_fixture& physics) { physics.add_rail(4, zv_test::pmu_rails::vdd_io_rail()); },
        [](int, zvsim::vdut::chip_state& chip) { chip.xmem[0xA4F7] = 0x0A; }, {},
        [](int i, std::map<std::string, std::string>& columns, zvsim::vdut::chip_state& chip,
           const std::function<std::uint16_t(int)>&, br::tester&) {
            const int code[2] = {6, 7};
            EXPECT_EQ(columns["132020:EEPVAL"], std::to_string(code[i]));
            EXPECT_EQ(chip.eeprom[0x02B5], code[i]);
        });
}

TEST_F(PmuChecksTwoSites, Kw6105ChecksOnBothSites)
{
    // The buck (1.9005 V - 30 mV a code of register 1, 10 mV lower while
    // receiving, 5 mV lower on 3.0 V, 10 mV lower on 2.2 V), the stored trim
    // code 3 (1.8005 V idle on 4.2 V); the boost at 2.8 V; the battery SAR
    // 0x0400. 1410 reads 3.0 V against 2.2 V: 5 mV apart.
    const std::map<std::uint32_t, std::string> script = {
        {10, "CODETYPE 0 IOVOLTAGE 1"},
        {55, "BOOST 2.7 SYSPWR 1.7 BATLIMIT 1000 RETRY 0 ALGORITHM 0"},
        {1400, "TYPE 2 RAVG 3 TARGET 1.7 LOAD 0.05 LINE 0.05 RETRY 0 ALGORITHM 0"},
        {1410, "RAVG 2 TARGETVOL 1.8 LOADDLTLIM 15 RETRY 0 ALGORITHM 0"},
        {1450, "SYSPWR 1 RETRY 0 ALGORITHM 0"},
    };
    run_sites(
        kw6105_product, script,
        [](int, f::site_fixture& physics) {
            f::rail buck = zv_test::linear_rail(f::pmu_spi::buck_pwm, 1.9005, 0, 0.030, -1);
            buck.rx_drop = 0.010;
            buck.line_volts[2] = -0.005;
            buck.line_volts[3] = -0.010;
            physics.add_rail(1, buck);
            f::rail boost;
            boost.stuck = 2.8;
            physics.add_rail(3, boost);
        },
        [](int, zvsim::vdut::chip_state& chip) {
            chip.pmu_registers[0x01] = 0x0003;
            chip.eeprom[zvbttool::zvbtdev::eeprom_item_location(6008, kw6105_product).address] = 0x03;
            chip.sar.program(12, {0x0400});
        },
        {},
        [](int i, std::map<std::string, std::string>& columns, zvsim::vdut::chip_state&,
           const std::function<std::uint16_t(int)>&, br::tester& owner) {
            EXPECT_NEAR(std::stod(columns["140040:LOAD_RET"]), 0.010, 0.002);
            EXPECT_NEAR(std::stod(columns["140050:LINE_RET"]), 0.005, 0.002);
            EXPECT_NEAR(std::stod(columns["140015:HV_HL"]), 1.8005 + 0.020 * i, 0.003);
            EXPECT_NEAR(std::stoi(columns["141030:LOADDELA_mV"]), 5, 2);
            EXPECT_EQ(columns["005530:BATRET"], "1024");
            EXPECT_EQ(owner.error_detail, "");
        });
}

TEST_F(PmuChecksTwoSites, Item55TagsEachSitesOwnRun)
{
    // Site 2's battery reads under BATLIMIT: its run fails item 55 with ":21", site 1's passes.
    const std::map<std::uint32_t, std::string> script = {
        {10, "CODETYPE 0 IOVOLTAGE 1"},
        {55, "BOOST 2.7 SYSPWR 1.7 BATLIMIT 1000 RETRY 0 ALGORITHM 0"},
    };
    run_sites(
        kw6105_product, script,
        [](int, f::site_fixture& physics) {
            f::rail buck;
            buck.stuck = 1.8;
            physics.add_rail(1, buck);
            f::rail boost;
            boost.stuck = 2.8;
            physics.add_rail(3, boost);
        },
        [](int i, zvsim::vdut::chip_state& chip) { chip.sar.program(12, {static_cast<std::uint16_t>(i == 0 ? 0x0400 : 0x0300)}); },
        {{" "}, {"55-00 "}},
        [](int i, std::map<std::string, std::string>& columns, zvsim::vdut::chip_state&,
           const std::function<std::uint16_t(int)>&, br::tester& owner) {
            EXPECT_EQ(owner.error_detail, i == 0 ? "" : ":21");
            EXPECT_EQ(columns["005530:BATRET"], i == 0 ? "1024" : "768");
        });
}

}  // namespace
