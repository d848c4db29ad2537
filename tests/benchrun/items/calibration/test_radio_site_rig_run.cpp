// The radio calibrations on the station's two-site rig: each DUT wired to its
// board through its own fixture with its own crystal and power law, the
// MT8852B hearing both fixtures. From one script whose RF keys the registry
// hook binds to steps calling the routines, both sites run the fixed steps
// with the real drivers, take the RF lock, trim the crystal and the TX power
// and verify it; each DUT's EEPROM keeps its own values.

#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "benchrun/core/shared_resource_lock.h"
#include "benchrun/core/tester_fixture.h"
#include "benchrun/items/calibration/crystal_trim.h"
#include "benchrun/items/calibration/tx_power_trim.h"
#include "benchrun/support/rig_run_scope.h"
#include "benchrun/support/site_rig.h"

namespace br = zvbttool::benchrun;
using zvbttool::handle;

namespace {

// A build whose EEPROM layout places the radio items (3005 at 0x35, 3006 at 0x202), with a stated identity.
constexpr std::uint32_t radio_key = 0x02908A03;

const std::set<std::uint32_t> real_steps = {10,      30,      10100,   39050,   2079100, 2079200,
                                            2999200, 1499200, 1499300, 9999200, 9999500, 9999600};

struct radio_view {
    std::mutex lock;
    std::vector<std::string> results[2];
    bool held[2] = {true, true};
    std::uint8_t crystal[2] = {0, 0};
    std::uint8_t power_byte[2] = {0, 0};
    float verified[2] = {0.0f, 0.0f};
};

class RadioSiteRigRun : public zv_test::tester_test {
protected:
    br::tester::registry_hook hook(radio_view& seen)
    {
        const auto stubs = stub_hook();
        return [stubs, &seen](br::tester& owner, br::step_map& registry) {
            const br::step_map built = registry;
            stubs(owner, registry);
            for (const std::uint32_t key : real_steps)
                if (built.count(key) != 0)
                    registry[key] = built.at(key);
            const auto bind = [&](std::uint32_t item, std::function<bool(br::tester&, int)> routine) {
                registry[item * 1000] = [routine, item, &seen, &owner](std::uint32_t, const std::string&,
                                                                        const br::errline_type& in) {
                    if (in.failed)
                        return in;
                    const int i = owner.site - 1;
                    const bool passed = routine(owner, i);
                    const std::lock_guard<std::mutex> guard(seen.lock);
                    seen.held[i] = seen.held[i] && br::rf_meter_mutex().held_by(&owner);
                    seen.results[i].push_back(std::to_string(item) + (passed ? " pass" : " fail ") +
                                              (passed ? "" : std::to_string(owner.calibration.last_error.code)));
                    return passed ? in : br::errline_type(item, owner.calibration.last_error.code, "");
                };
            };
            bind(2080, [&seen](br::tester& t, int i) {
                float highest = -99.0f;
                float offset = 0.0f;
                br::trim_trace trace;
                return br::frequency_trim(t.calibration, 1000, 2441, 0, seen.crystal[i], highest, offset, trace);
            });
            bind(2100, [&seen](br::tester& t, int i) {
                float power = 0.0f;
                return br::tx_power_trim(t.calibration, 4, -11.0f, -12.0f, 2441, 0, seen.power_byte[i], power);
            });
            bind(2200, [&seen](br::tester& t, int i) {
                std::uint8_t byte = 0;
                return br::_TxPowerVerify(t.calibration, -12.0f, 2441, byte, seen.verified[i]);
            });
        };
    }
};

zvsim::fixture::radio_law law(double centre, double p0)
{
    zvsim::fixture::radio_law l;
    l.centre_field = centre;
    l.hz_per_step = 3000.0;
    l.p0_dbm = p0;
    l.noise_hz = 150.0;
    l.noise_db = 0.02;
    return l;
}

TEST_F(RadioSiteRigRun, BothSitesTrimTheirRadiosOnTheSharedMt8852b)
{
    zv_test::rig_run_scope scope;
    zvsim::vdut::chip_identity identity{radio_key, "radio_test", 0x2010, 0, 0x0100, 21};
    zv_test::station_rig rig(radio_key, identity);
    rig.fixture(1).set_radio(law(20, -30.0));
    rig.fixture(2).set_radio(law(9, -34.25));
    rig.hear_fixture_radios();
    for (auto& dut : rig.duts) {
        boost::lock_guard<boost::recursive_mutex> guard(dut->hci().mutex());
        auto& chip = dut->hci().chip();
        chip.eeprom[0x0202] = 0x00;   // crystal trim (item 3006) 0x0010
        chip.eeprom[0x0203] = 0x10;
        chip.eeprom[0x0035] = 16;     // TX power level 4 (item 3005)
        chip.rf_registers[0x0B] = 0x0010;   // a carrier above the power gate
    }

    ASSERT_TRUE(rig.attach_sites());
    ASSERT_TRUE(rig.create_devices());
    ASSERT_TRUE(rig.publish_instruments());
    zvbttool::dc_set_size(br::DEVICE_ID, rig.device_key);
    zvbttool::dc_set_string(br::STRI_SBOX_TYPE, "PKX_SBOX");
    // The laws give the powers at the instrument: no cable loss to add back.
    zvbttool::dc_set_double(br::DOUB_SITE1_CABLE_LOSS, 0.0);
    zvbttool::dc_set_double(br::DOUB_SITE2_CABLE_LOSS, 0.0);
    load_script({{10, "CODETYPE 0 IOVOLTAGE 1"}, {2080, ""}, {2100, ""}, {2200, ""}}, "2001");

    radio_view seen;
    handle<br::tester> sites[2];
    for (int site = 1; site <= 2; ++site)
        sites[site - 1] = start(hook(seen), zv_test::station_rig::instruments(site), site);
    for (auto& t : sites)
        t->join();

    const std::uint8_t crystal[2] = {20, 9};
    const std::uint8_t power_byte[2] = {37, 46};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i + 1);
        const std::lock_guard<std::mutex> guard(seen.lock);
        EXPECT_EQ(seen.results[i], (std::vector<std::string>{"2080 pass", "2100 pass", "2200 pass"}));
        EXPECT_TRUE(seen.held[i]);
        EXPECT_EQ(seen.crystal[i], crystal[i]);
        EXPECT_EQ(seen.power_byte[i], power_byte[i]);
        boost::lock_guard<boost::recursive_mutex> chip_guard(rig.duts[i]->hci().mutex());
        const auto& eeprom = rig.duts[i]->hci().chip().eeprom;
        EXPECT_EQ(eeprom[0x0203], crystal[i]);
        EXPECT_EQ(eeprom[0x0035], power_byte[i]);
    }
    {
        boost::lock_guard<boost::mutex> hold(rig.rf_core.mutex());
        EXPECT_EQ(rig.rf_model.collisions, 0);
    }
    scope.show_traces_if(HasFailure());
    sites[0].reset();
    sites[1].reset();
    br::release_site_objects();
}

}  // namespace
