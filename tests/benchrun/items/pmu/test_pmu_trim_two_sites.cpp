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

#include "benchrun/core/tester_fixture.h"
#include "benchrun/support/pmu_spi_rig.h"
#include "benchrun/support/rig_run_scope.h"
#include "benchrun/support/site_item_record.h"
#include "benchrun/support/site_rig.h"
#include "zvbttool/catalogue/item_location.h"

namespace br = zvbttool::benchrun;
namespace rails = zv_test::pmu_rails;
using zvbttool::handle;

namespace {

const std::set<std::uint32_t> real_steps = {10, 30, 10100, 39050, 1499200, 1499300, 9999200, 9999500};

class PmuTrimTwoSites : public zv_test::tester_test {
protected:
    br::tester::registry_hook hook(zv_test::site_item_record& seen, const std::vector<std::uint32_t>& items)
    {
        const auto stubs = stub_hook();
        return [stubs, &seen, items](br::tester& owner, br::step_map& registry) {
            const br::step_map built = registry;
            stubs(owner, registry);
            for (const std::uint32_t key : real_steps)
                registry[key] = built.at(key);
            zv_test::record_items(owner, built, registry, items, seen);
        };
    }

    // One run of a script on both sites of a fresh rig for the key.
    template <class Physics, class Check>
    void run(std::uint32_t key, const std::map<std::uint32_t, std::string>& script, Physics physics, Check check)
    {
        zv_test::rig_run_scope scope;
        zv_test::station_rig rig(key, zvsim::vdut::chip_identity{key, "ZV8710", 0x0102, 0x01, 0, 16});
        for (int site = 1; site <= 2; ++site) {
            physics(rig.fixture(site));
            rig.fixture(site).set_calibration_offset(site == 2 ? 0.020 : 0.0);
        }
        ASSERT_TRUE(rig.attach_sites());
        ASSERT_TRUE(rig.create_devices());
        ASSERT_TRUE(rig.publish_instruments());
        const auto at_6005 = zvbttool::zvbtdev::eeprom_item_location(6005, key);
        for (auto& device : rig.duts) {
            boost::lock_guard<boost::recursive_mutex> guard(device->hci().mutex());
            device->hci().chip().pmu.trim_eeprom_address = at_6005.has_address() ? at_6005.address : -1;
        }
        zvbttool::dc_set_size(br::DEVICE_ID, key);
        zvbttool::dc_set_string(br::STRI_SBOX_TYPE, "PKX_SBOX");
        load_script(script, "2001");
        std::vector<std::uint32_t> items;
        for (const auto& [item, text] : script)
            if (item >= 1000)
                items.push_back(item);
        zv_test::site_item_record seen;
        handle<br::tester> sites[2];
        for (int site = 1; site <= 2; ++site)
            sites[site - 1] = start(hook(seen, items), zv_test::station_rig::instruments(site), site);
        for (auto& t : sites)
            t->join();
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i + 1);
            const std::lock_guard<std::mutex> guard(seen.lock);
            EXPECT_EQ(seen.codes[i], std::vector<std::string>(items.size(), " "));
            zvsim::vdut::controller& chip = rig.duts[i]->hci();
            boost::lock_guard<boost::recursive_mutex> chip_guard(chip.mutex());
            check(i, seen.columns[i], chip.chip(), [key](int item) {
                return zvbttool::zvbtdev::eeprom_item_location(item, key).address;
            });
        }
        scope.show_traces_if(HasFailure());
        sites[0].reset();
        sites[1].reset();
    }
};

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
