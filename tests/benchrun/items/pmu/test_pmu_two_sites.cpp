// The regulator trims on the station's two-site rig: site 1 a model 1 board
// on the USB driver, site 2 a model 2.5 board on a paced pseudo-terminal,
// each DUT wired to its board through its own fixture (other trim laws, noise
// seeded apart). From one script both sites run the fixed steps with the real
// drivers and trim the buck (Close, PWM and PFM), the RF LDO (Binary) and the
// CLDO (All_step) at once; each DUT commits its own codes.

#include <gtest/gtest.h>

#include <iostream>
#include <mutex>
#include <set>

#include "benchrun/core/tester_fixture.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/rig_run_scope.h"
#include "benchrun/support/site_item_record.h"
#include "benchrun/support/site_rig.h"
#include "benchrun/support/trim_rails.h"
#include "zvbttool/catalogue/eeprom_items.h"
#include "zvbttool/chips/dut_factory.h"

namespace br = zvbttool::benchrun;
using zvbttool::handle;

namespace test_pmu_two_sites {

// The fixed steps the run keeps as built (power, connection, power off); every other fixed step is a stub.
const std::set<std::uint32_t> real_steps = {10, 30, 10100, 39050, 39200, 1499200, 1499300, 9999200, 9999500};

const std::map<std::uint32_t, std::string> trim_script = {
    {10, "CODETYPE 0 IOVOLTAGE 1"},
    {1185, "PWM_MAX 1.83 PWM_MIN 1.77 BUCK_PFM_EN on PFM_MAX 1.78 PFM_MIN 1.72 RETRY 0 ALGORITHM 0 "
           "TEST_MODE Close TEST_CH 1V8_BUCK TRIM_UP 0"},
    {1375, "LIMIT_MAX 1.23 LIMIT_MIN 1.17 RETRY 0 ALGORITHM 0 TEST_MODE Binary TEST_CH VOL1 TRIM_UP 0"},
    {1370, "LIMIT_MAX 1.27 LIMIT_MIN 1.18 RETRY 0 ALGORITHM 0 TEST_MODE All_step TEST_CH VOL2 TRIM_UP 1"},
};

class PmuTwoSites : public zv_test::tester_test {
protected:
    br::registry_hook hook(zv_test::site_item_record& seen)
    {
        const auto stubs = stub_hook();
        return [stubs, &seen](br::tester& owner, br::step_map& registry) {
            const br::step_map built = registry;
            stubs(owner, registry);
            for (const std::uint32_t key : real_steps)
                registry[key] = built.at(key);
            zv_test::record_items(owner, built, registry, {1185u, 1375u, 1370u}, seen);
        };
    }
};

TEST_F(PmuTwoSites, BothSitesTrimAtOnceAndCommitTheirOwnCodes)
{
    zv_test::rig_run_scope scope;
    zv_test::station_rig rig(zv_test::audio_line_key);
    // Site 2's laws sit two codes higher, with a CLDO table of its own.
    zv_test::add_audio_line_rails(rig.fixture(1));
    zv_test::add_audio_line_rails(rig.fixture(2), 2, {1.22, 1.29, 1.24, 1.10});
    rig.fixture(1).set_noise(0.001);
    rig.fixture(2).set_noise(0.001);

    ASSERT_TRUE(rig.attach_sites());
    ASSERT_TRUE(rig.create_devices());
    ASSERT_TRUE(rig.publish_instruments());
    zvbttool::dc_set_size(br::DEVICE_ID, rig.device_key);
    zvbttool::dc_set_string(br::STRI_SBOX_TYPE, "PKX_SBOX");
    load_script(trim_script, "2001");

    zv_test::site_item_record seen;
    handle<br::tester> sites[2];
    for (int site = 1; site <= 2; ++site)
        sites[site - 1] = start(hook(seen), zv_test::station_rig::instruments(site), site);
    for (auto& t : sites)
        t->join();

    struct expected {
        const char* pwm_step;
        const char* pfm_step;
        const char* rfldo_step;
        const char* cldo_step;
        std::uint8_t pmu_03_high;   // PFM code in bits 15..12, PWM code in 3..0
        std::uint8_t pmu_03_low;
    } wanted[2] = {{"7", "6", "3", "5", 0x60, 0x07}, {"9", "8", "5", "6", 0x80, 0x09}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i + 1);
        const std::lock_guard<std::mutex> guard(seen.lock);
        EXPECT_EQ(seen.codes[i], (std::vector<std::string>{" ", " ", " "}));
        auto& columns = seen.columns[i];
        EXPECT_EQ(columns["118525:PWM_STEP"], wanted[i].pwm_step);
        EXPECT_EQ(columns["118550:PFM_STEP"], wanted[i].pfm_step);
        EXPECT_EQ(columns["137525:STEP"], wanted[i].rfldo_step);
        EXPECT_EQ(columns["137025:STEP"], wanted[i].cldo_step);
        // The DUT's EEPROM: PMU register 3 in item 6022, the RF LDO and CLDO codes in item 6024.
        zvsim::vdut::controller& chip = rig.duts[i]->hci();
        const auto dut = zvbttool::zvbtdev::create_dut_by_key(L"", rig.device_key);
        const auto pmu_03 = dut->eeprom_item_location(zvbttool::zvbtdev::eeprom_item::pmu_03);
        const auto ldo_codes = dut->eeprom_item_location(zvbttool::zvbtdev::eeprom_item::ldo_codes);
        boost::lock_guard<boost::recursive_mutex> chip_guard(chip.mutex());
        const std::vector<std::uint8_t>& eeprom = chip.chip().eeprom;
        EXPECT_EQ(eeprom[pmu_03.address], wanted[i].pmu_03_high);
        EXPECT_EQ(eeprom[pmu_03.address + 1], wanted[i].pmu_03_low);
        EXPECT_EQ((eeprom[ldo_codes.address] >> 4) & 7, std::stoi(wanted[i].rfldo_step));
        EXPECT_EQ(eeprom[ldo_codes.address] & 7, std::stoi(wanted[i].cldo_step));
    }
    const std::vector<br::ui_info> results = notes.results();
    EXPECT_EQ(results.size(), 2u);
    for (const auto& info : results)
        EXPECT_TRUE(info.pass_flag) << info.text;
    scope.show_traces_if(HasFailure());
    sites[0].reset();
    sites[1].reset();
}

}  // namespace
