// The PMU trim items on the station's two-site rig, from scripts: each DUT
// wired to its board through its own fixture (site 2 reads 20 mV higher, so
// it trims to other settings), one product per run. Both sites trim the PMU
// SPI outputs (1025, 1030, 1200, 1250 by either algorithm, 1300) of a
// product whose catalogue places the PMU trim items, then the 0xFC36 outputs
// (1050, 1100, 1150) of a product whose catalogue places item 6005; each DUT
// keeps its own settings and EEPROM bytes.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <set>

#include "benchrun/items/pmu/pmu_rig_run.h"
#include "benchrun/support/pmu_spi_rig.h"

namespace br = zvbttool::benchrun;
namespace rails = zv_test::pmu_rails;
using zvbttool::handle;

namespace test_pmu_trim_two_sites {

class PmuTrimTwoSites : public zv_test::pmu_rig_test {};

constexpr std::uint32_t spi_product = 0x02108011;   // ROM 0x8011: PMU trim items placed
constexpr std::uint32_t output_product = 0x01408A01; // item 6005 placed

TEST_F(PmuTrimTwoSites, PmuSpiOutputsOnBothSites)
{
    const std::map<std::uint32_t, std::string> script = {
        {10, "CODETYPE 0 IOVOLTAGE 1"},
        {1025, "MIN 1.78 MAX 1.90 RETRY 0"},
        {1030, "MIN 2.75 MAX 2.90 RETRY 0"},
        {1200, "MIN 1.78 MAX 1.90 RETRY 0"},
        {1250, "ALGORITHM 1 RETRY 0"},
        {1300, "MIN 3.28 MAX 3.40 RETRY 0"},
    };
    const auto physics = [](zvsim::fixture::site_fixture& f) {
        rails::add_ldo_rails(f);
        rails::add_buck_rails(f, false, 1.9005, 1.9505, 0.030, 0.010, true);
    };
    // The boards read about 1 mV under the law. Site 1: PMU 1.8 V code 2 (1.80 V), boost 4 (2.76 V),
    // LDO 1.8 V 2 (1.78 V reads 1.779), LDO 3.3 V 3 (3.30 V); site 2 reads 20 mV higher: LDO 1.8 V
    // code 1 (1.80 V), the others the same codes.
    const int pmu18[2] = {2, 2};
    const int boost[2] = {4, 4};
    const int ldo18[2] = {2, 1};
    const int ldo33[2] = {3, 3};
    run(spi_product, script, physics,
        [&](int i, std::map<std::string, std::string>& columns, zvsim::vdut::chip_state& chip,
            const std::function<std::uint16_t(int)>& at) {
            EXPECT_EQ(columns["102506:TRIMVALUE"], std::to_string(pmu18[i]));
            EXPECT_EQ(columns["103006:TRIMVALUE"], std::to_string(boost[i]));
            EXPECT_EQ(columns["120006:TRIMVALUE"], std::to_string(ldo18[i]));
            EXPECT_EQ(columns["130006:TRIMVALUE"], std::to_string(ldo33[i]));
            EXPECT_EQ(chip.pmu_registers[0x0C] & 3, pmu18[i]);
            EXPECT_EQ(chip.pmu_registers[0x0B] & 7, boost[i]);
            EXPECT_EQ(chip.eeprom[at(6006)], pmu18[i]);
            EXPECT_EQ(chip.eeprom[at(6012)], boost[i]);
            EXPECT_EQ(chip.eeprom[at(6011)], ((ldo33[i] << 12 | 0x80FF) >> 8));
            EXPECT_EQ(std::to_string(chip.eeprom[at(6008)]),
                      columns["125045:PWMVALUE"]);
            EXPECT_NE(columns["125040:PWMSVOLTAGE"], "-1.0000");
        });
}

TEST_F(PmuTrimTwoSites, BuckAlgorithmZeroOnBothSites)
{
    const std::map<std::uint32_t, std::string> script = {
        {10, "CODETYPE 0 IOVOLTAGE 1"},
        {1250, "ALGORITHM 0 MIN 1.78 MAX 1.90 POSLIM 30 NEGLIM 40 PWMOFFSET 0 PFMOFFSET 50 RETRY 0"},
    };
    run(spi_product, script, [](zvsim::fixture::site_fixture& f) { rails::add_buck_rails(f, false); },
        [](int, std::map<std::string, std::string>& columns, zvsim::vdut::chip_state& chip,
           const std::function<std::uint16_t(int)>& at) {
            EXPECT_EQ(std::to_string(chip.eeprom[at(6010)]),
                      columns["125040:PFMVALUE"]);
            EXPECT_NE(columns["125020:PFMVOLTAGE"], "0.0000");
        });
}

TEST_F(PmuTrimTwoSites, FirmwareOutputTrimsOnBothSites)
{
    const std::map<std::uint32_t, std::string> script = {
        {10, "CODETYPE 0 IOVOLTAGE 1"},
        {1050, "MAX 1.85 MIN 1.78 RETRY 0 ALGORITHM 0"},
        {1100, "MAX 1.85 MIN 1.78 RETRY 0 ALGORITHM 0"},
        {1150, "MAXHV 1.85 MINHV 1.78 MAXLV 1.80 MINLV 1.70 RETRY 0 ALGORITHM 0"},
    };
    // PWM 1.70005 V + 12.5 mV an index: site 1 ends at 7 (1.7875), site 2 (20 mV higher) at 5 (1.7825).
    const int pwm[2] = {7, 5};
    run(output_product, script, [](zvsim::fixture::site_fixture& f) { rails::add_output_rails(f); },
        [&](int i, std::map<std::string, std::string>& columns, zvsim::vdut::chip_state& chip,
            const std::function<std::uint16_t(int)>&) {
            EXPECT_EQ(columns["105020:TRIMVALUE"], std::to_string(pwm[i]));
            EXPECT_EQ(columns["110020:TRIMVALUE"], std::to_string(pwm[i]));
            EXPECT_EQ(columns["115020:PWMTRIMVALUE"], std::to_string(pwm[i]));
            EXPECT_EQ(chip.pmu.pwm.index, pwm[i]);
            EXPECT_EQ(chip.xmem[0xA4E7] & 0x02, 0);
        });
}

}  // namespace
