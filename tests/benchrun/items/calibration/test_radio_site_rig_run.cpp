// The radio calibrations on the station's two-site rig: each DUT wired to its
// board through its own fixture with its own crystal and power law, the
// MT8852B hearing both fixtures, each site's golden unit (site 1 model 1 on
// USB, site 2 model 2.5) hearing its own DUT's packets through the fixture.
// From one script whose RF keys the registry hook binds to steps calling the
// routines, both sites run the fixed steps with the real drivers, take the
// RF lock, trim the crystal on the meter and calibrate it on the golden unit
// (the two-point estimate on site 2), trim the TX power on the meter and on
// the golden unit's RSSI and verify both ways, and measure BER on three
// channels, the DUT's counters moved by its own site's pauses only; each
// DUT's EEPROM keeps its own values.

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <set>

#include "benchrun/core/shared_resource_lock.h"
#include "benchrun/core/tester_fixture.h"
#include "benchrun/items/calibration/ber_test.h"
#include "benchrun/items/calibration/crystal_trim.h"
#include "benchrun/items/calibration/gu_frequency_calibration.h"
#include "benchrun/items/calibration/tx_power_trim.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/rig_run_scope.h"
#include "benchrun/support/site_clock_pauses.h"
#include "benchrun/support/radio_station.h"
#include "benchrun/support/site_rig.h"

namespace br = zvbttool::benchrun;
using zvbttool::handle;

namespace test_radio_site_rig_run {

const std::set<std::uint32_t> real_steps = {10,      30,      10100,   39050,   2079100, 2079200,
                                            2999200, 1499200, 1499300, 9999200, 9999500, 9999600};

// The golden units' cable losses, which the station's loss step gives the boards.
constexpr double gu_loss[2] = {1.5, 2.0};
constexpr int ber_channels[3] = {2402, 2441, 2480};

struct radio_view {
    std::mutex lock;
    std::vector<std::string> results[2];
    bool held[2] = {true, true};
    std::uint8_t crystal[2] = {0, 0};
    std::uint8_t power_byte[2] = {0, 0};
    float verified[2] = {0.0f, 0.0f};
    std::uint8_t gu_crystal[2] = {0, 0};
    float gu_offset[2] = {0.0f, 0.0f};
    br::trim_trace gu_trace[2];
    std::uint8_t rssi_byte[2] = {0, 0};
    double rssi[2] = {0.0, 0.0};
    double gt_rssi[2][2] = {{0.0, 0.0}, {0.0, 0.0}};
    br::rx_verify_result ber[2][3];
};

class RadioSiteRigRun : public zv_test::tester_test {
protected:
    br::registry_hook hook(radio_view& seen, zv_test::station_rig& rig)
    {
        const auto stubs = stub_hook();
        return [stubs, &seen, &rig](br::tester& owner, br::step_map& registry) {
            const br::step_map built = registry;
            stubs(owner, registry);
            for (const std::uint32_t key : real_steps)
                if (built.count(key) != 0)
                    registry[key] = built.at(key);
            const auto bind = [&](std::uint32_t item, std::function<bool(br::tester&, int)> routine) {
                registry[item * 1000] = [routine, item, &seen, &owner, &rig](std::uint32_t, const std::string&,
                                                                              const br::errline_type& in) {
                    if (in.failed)
                        return in;
                    const int i = owner.site - 1;
                    // This site thread's pauses move its own fixture's clock.
                    zv_test::site_clock_pauses::bind_this_thread(&rig.fixture(owner.site));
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
            // The golden-unit calibration: bisection on site 1 (model 1 flags no reading in
            // range), the two-point estimate on site 2's model 2.5.
            bind(2081, [&seen](br::tester& t, int i) {
                t.calibration.board->set_gu_cable_loss(gu_loss[i]);
                return br::frequency_calibration_two_point(t.calibration, 5000, 2441, 0, false, 0, seen.gu_crystal[i],
                                                           seen.gu_offset[i], seen.gu_trace[i]);
            });
            // Level 4 on the golden unit's RSSI, which leaves the pre-read behind.
            bind(2101, [&seen](br::tester& t, int i) {
                return br::tx_power_rssi_search(t.calibration, 4, -10.0f, -13.0f, 2441, false, 0, seen.rssi_byte[i],
                                                seen.rssi[i]);
            });
            // The verify through the golden unit: the pre-read consumed, then a reading.
            bind(2201, [&seen](br::tester& t, int i) {
                std::uint8_t byte = 0;
                return br::_GT_TxPowerVerify(t.calibration, -14.0f, 2441, byte, seen.gt_rssi[i][0]) &&
                       br::_GT_TxPowerVerify(t.calibration, -14.0f, 2441, byte, seen.gt_rssi[i][1]);
            });
            bind(2301, [&seen](br::tester& t, int i) {
                for (int c = 0; c < 3; ++c) {
                    br::rx_verify_result& record = seen.ber[i][c];
                    record = br::rx_verify_result_init();
                    record.test_name = "2DH5";
                    record.frequency = ber_channels[c];
                    if (!br::ber_test(t.calibration, record, c == 0))
                        return false;
                }
                return true;
            });
        };
    }
};

zvsim::fixture::radio_law law(double centre, double p0, double loss)
{
    zvsim::fixture::radio_law l;
    l.centre_field = centre;
    l.hz_per_step = 3000.0;
    l.p0_dbm = p0;
    l.noise_hz = 150.0;
    l.noise_db = 0.02;
    l.gu_loss_db = loss;
    return l;
}

// Each site's receiver hears its golden unit with its own error ratios.
zvsim::fixture::receive_link link(double ber, double fer)
{
    zvsim::fixture::receive_link l;
    l.bit_error_ratio = ber;
    l.packet_error_ratio = fer;
    return l;
}

TEST_F(RadioSiteRigRun, BothSitesTrimTheirRadiosOnTheSharedMt8852b)
{
    zv_test::rig_run_scope scope;
    zv_test::site_clock_pauses site_clocks;
    zv_test::station_rig rig(zv_test::radio_key, zv_test::radio_identity());
    rig.fixture(1).set_radio(law(20, -30.0, gu_loss[0]));
    rig.fixture(2).set_radio(law(9, -34.25, gu_loss[1]));
    rig.fixture(1).set_receive_link(link(0.0001, 0.0));
    rig.fixture(2).set_receive_link(link(0.0005, 0.05));
    rig.hear_fixture_radios();
    ASSERT_TRUE(zv_test::start_radio_station(rig));
    load_script({{10, "CODETYPE 0 IOVOLTAGE 1"},
                 {2080, ""},
                 {2081, ""},
                 {2100, ""},
                 {2101, ""},
                 {2200, ""},
                 {2201, ""},
                 {2301, ""}},
                "2001");

    radio_view seen;
    handle<br::tester> sites[2];
    for (int site = 1; site <= 2; ++site)
        sites[site - 1] = start(hook(seen, rig), zv_test::station_rig::instruments(site), site);
    for (auto& t : sites)
        t->join();

    const std::uint8_t crystal[2] = {20, 9};
    const std::uint8_t power_byte[2] = {37, 46};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i + 1);
        const std::lock_guard<std::mutex> guard(seen.lock);
        EXPECT_EQ(seen.results[i], (std::vector<std::string>{"2080 pass", "2081 pass", "2100 pass", "2101 pass",
                                                             "2200 pass", "2201 pass", "2301 pass"}));
        EXPECT_TRUE(seen.held[i]);
        EXPECT_EQ(seen.crystal[i], crystal[i]);
        EXPECT_EQ(seen.power_byte[i], power_byte[i]);
        boost::lock_guard<boost::recursive_mutex> chip_guard(rig.duts[i]->hci().mutex());
        const auto& eeprom = rig.duts[i]->hci().chip().eeprom;
        // The golden unit's calibration ends beside the centre and stores it (item 3006).
        EXPECT_NEAR(seen.gu_crystal[i], crystal[i], 1);
        EXPECT_EQ(eeprom[0x0203], seen.gu_crystal[i]);
        EXPECT_LT(std::abs(seen.gu_offset[i]), 5000.0f);
        // The RSSI search ends inside its window; the trim is stored (item 3005).
        EXPECT_GE(seen.rssi[i], -13.0);
        EXPECT_LE(seen.rssi[i], -10.0);
        EXPECT_EQ(eeprom[0x0035], seen.rssi_byte[i]);
        EXPECT_EQ(seen.gt_rssi[i][0], seen.rssi[i]);
        EXPECT_NEAR(seen.gt_rssi[i][1], seen.rssi[i], 1.0);
    }
    // Site 2 flags its readings in range: at most four in range after the first, beside those before.
    EXPECT_GE(seen.gu_trace[1].size(), 4u);
    // BER by each site's own link over its own 150 ms: 210000 bits, 21 or 105 in error.
    const double ber[2] = {0.01, 0.05};
    for (int i = 0; i < 2; ++i)
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE(testing::Message() << "site " << i + 1 << " at " << ber_channels[c]);
            const br::rx_verify_result& r = seen.ber[i][c];
            EXPECT_EQ(r.bit_count, 210000);
            EXPECT_NEAR(r.ber, ber[i], 1e-9);
            EXPECT_GE(r.packet_count, 39);
            EXPECT_LE(r.packet_count, 40);
        }
    EXPECT_EQ(rig.rf_collisions(), 0);
    scope.show_traces_if(HasFailure());
    sites[0].reset();
    sites[1].reset();
    br::release_site_objects();
}

}  // namespace
