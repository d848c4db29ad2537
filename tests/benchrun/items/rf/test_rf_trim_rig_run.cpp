// The tester's frequency and TX power items from a script on the two-site
// rig, on the real calibration algorithms and drivers: each DUT wired to its
// board through its own fixture (its own crystal and power law), the
// MT8852B hearing both fixtures, each site's golden unit (site 1 model 1 on
// USB, site 2 model 2.5) hearing its own DUT. Both sites trim the crystal on
// the meter (2080) and with the golden unit, measuring two more channels
// (2081), trim the TX power on the meter (2140) and on the golden unit
// (2141), and verify both ways (2200, 2201, which takes the channel powers
// 2081 stored); each DUT's EEPROM keeps its own values. Then each DUT's
// receiver on three channels (2301), counted on its own site's clock: site
// 2's receiver, programmed weak, fails its BER limit.

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <mutex>
#include <set>
#include <vector>

#include "benchrun/core/shared_resource_lock.h"
#include "benchrun/core/tester_fixture.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/rig_run_scope.h"
#include "benchrun/support/site_clock_pauses.h"
#include "benchrun/support/radio_station.h"
#include "benchrun/support/site_rig.h"

namespace br = zvbttool::benchrun;
using zvbttool::handle;

namespace test_rf_trim_rig_run {

const std::set<std::uint32_t> real_steps = {10,      30,      10100,   39050,   2079100, 2079200,
                                            2999200, 1499200, 1499300, 9999200, 9999500, 9999600};
const std::uint32_t trim_items[] = {2080, 2081, 2140, 2141, 2200, 2201, 2301};

struct item_view {
    std::mutex lock;
    std::map<std::pair<int, std::uint32_t>, std::string> code;
    std::map<std::pair<int, std::uint32_t>, bool> held;
};

class RfTrimRigRun : public zv_test::tester_test {
protected:
    br::registry_hook hook(item_view& seen, zv_test::station_rig& rig,
                                   std::vector<std::uint32_t> items = {std::begin(trim_items), std::end(trim_items)})
    {
        const auto stubs = stub_hook();
        return [stubs, &seen, &rig, items](br::tester& owner, br::step_map& registry) {
            const br::step_map built = registry;
            stubs(owner, registry);
            for (const std::uint32_t key : real_steps)
                registry[key] = built.at(key);
            for (const std::uint32_t item : items) {
                const br::step_function step = built.at(item * 1000);
                registry[item * 1000] = [&seen, &owner, &rig, step, item](std::uint32_t n, const std::string& params,
                                                                          const br::errline_type& in) {
                    // This site thread's pauses move its own fixture's clock.
                    zv_test::site_clock_pauses::bind_this_thread(&rig.fixture(owner.site));
                    const br::errline_type out = step(n, params, in);
                    const std::lock_guard<std::mutex> guard(seen.lock);
                    seen.held[{owner.site, item}] = br::rf_meter_mutex().held_by(&owner);
                    seen.code[{owner.site, item}] = br::errline_code_text(out);
                    return out;
                };
            }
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

TEST_F(RfTrimRigRun, BothSitesTrimAndVerifyTheirRadiosFromTheScript)
{
    zv_test::rig_run_scope scope;
    zv_test::site_clock_pauses site_clocks;
    zv_test::station_rig rig(zv_test::radio_key, zv_test::radio_identity());
    const double centre[2] = {20, 9};
    rig.fixture(1).set_radio(law(centre[0], -30.0));
    rig.fixture(2).set_radio(law(centre[1], -34.25));
    rig.hear_fixture_radios();
    zvsim::fixture::receive_link good;
    good.bit_error_ratio = 0.0001;
    zvsim::fixture::receive_link weak = good;
    weak.bit_error_ratio = 0.005;
    rig.fixture(1).set_receive_link(good);
    rig.fixture(2).set_receive_link(weak);
    ASSERT_TRUE(zv_test::start_radio_station(rig));
    const std::string channels = "PCHSEL on PFREQ 2441 SCHSEL on SFREQ 2402 TCHSEL on TFREQ 2480";
    load_script({{10, "CODETYPE 0 IOVOLTAGE 1"},
                 {2080, "TOLERANCE 1000 ALGORITHM 0 RETRY 1"},
                 {2081, "TOLERANCE 5000 RETRY 1 ALGORITHM 0 " + channels},
                 {2140, "MIN -12.0 MAX -11.0 ALGORITHM 0 RETRY 1"},
                 {2141, "MAX -10.0 MIN -13.0 RETRY 1 ALGORITHM 0"},
                 {2200, "LIMIT -13.5 RETRY 0 ALGORITHM 0"},
                 // The other channels' powers are what 2081 measured before the power trims.
                 {2201, "LIMIT -28.0 RETRY 0 ALGORITHM 0 " + channels},
                 {2301, "PKTTYPE 2DH5 FERLIM 5.0 BERLIM 0.1 " + channels}},
                "2001");

    item_view seen;
    handle<br::tester> sites[2];
    for (int site = 1; site <= 2; ++site)
        sites[site - 1] = start(hook(seen, rig), zv_test::station_rig::instruments(site), site);
    for (auto& t : sites)
        t->join();

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i + 1);
        const br::tester& t = *sites[i];
        {
            const std::lock_guard<std::mutex> guard(seen.lock);
            for (const std::uint32_t item : trim_items) {
                const std::pair<int, std::uint32_t> at{i + 1, item};
                // Site 2's weak receiver: 0.5 % of its bits in error against 0.1.
                EXPECT_EQ(seen.code[at], i == 1 && item == 2301 ? "2301-00" : "") << item;
                EXPECT_TRUE(seen.held[at]) << item;
            }
        }
        const auto value = [&t](const char* key) {
            const auto found = t.results.find(key);
            return found == t.results.end() ? std::string("(none)") : found->second;
        };
        // The golden unit's calibration ends beside the centre; it is what item 3006 holds.
        const int gu_trim = std::atoi(value("208120:TRIMVALUE").c_str());
        EXPECT_NEAR(gu_trim, centre[i], 1);
        EXPECT_EQ(std::atoi(value("208005:TRIMVALUE").c_str()), static_cast<int>(centre[i]));
        // The other channels' offsets within TOLERANCE, their powers stored for 2201.
        EXPECT_LT(std::abs(std::atoi(value("208155:SCHFREQOFFSET").c_str())), 5000);
        EXPECT_LT(std::abs(std::atoi(value("208165:TCHFREQOFFSET").c_str())), 5000);
        EXPECT_TRUE(t.golden_values_valid);
        EXPECT_EQ(value("220135:SCHPOWER"), zvbttool::format_string("%.4f", static_cast<double>(static_cast<float>(
                                                                               t.golden_values[0]))));
        // 2201's primary verify takes the pre-read the level 4 search left: its reading, no new one.
        EXPECT_EQ(value("220115:PCHPOWER"), value("214110:PCHTRIMPOWER"));
        const double rssi = std::atof(value("214110:PCHTRIMPOWER").c_str());
        EXPECT_GE(rssi, -13.0);
        EXPECT_LE(rssi, -10.0);
        boost::lock_guard<boost::recursive_mutex> chip_guard(rig.duts[i]->hci().mutex());
        const auto& eeprom = rig.duts[i]->hci().chip().eeprom;
        EXPECT_EQ(eeprom[0x0203], gu_trim);
        EXPECT_EQ(eeprom[0x0035], std::atoi(value("214120:TRIMVALUE").c_str()));
        // Each receiver's BER over its own 150 ms on every channel.
        for (const char* key : {"230125:PCHBER", "230140:SCHBER", "230155:TCHBER"})
            EXPECT_EQ(value(key), i == 0 ? "0.01" : "0.50") << key;
    }
    EXPECT_EQ(rig.rf_collisions(), 0);
    scope.show_traces_if(HasFailure());
    sites[0].reset();
    sites[1].reset();
    br::release_site_objects();
}

// Both sites on model 2.5 boards: the trims and verifications of the first
// run with the level 0 trims, then the golden-unit verifications, from one
// script. Site 1's DUT passes everything, its LE power heard by the golden
// unit's LE receiver; site 2's receiver, programmed weak, loses 30 % of the
// golden unit's bursts behind the attenuator, so 2801 fails after four
// attempts and 2911 passes that failure on without measuring.
TEST_F(RfTrimRigRun, BothModel25SitesVerifyAgainstTheirGoldenUnits)
{
    zv_test::rig_run_scope scope;
    zv_test::site_clock_pauses site_clocks;
    zv_test::station_rig rig(zv_test::radio_key, zv_test::radio_identity(), zv_test::rig_chips::plain,
                             zvsim::board::board_model::model2_5);
    const double centre[2] = {20, 9};
    rig.fixture(1).set_radio(law(centre[0], -30.0));
    rig.fixture(2).set_radio(law(centre[1], -34.25));
    rig.hear_fixture_radios();
    zvsim::fixture::receive_link good;
    good.bit_error_ratio = 0.0001;
    zvsim::fixture::receive_link weak = good;
    weak.lost_share = [](int, double) { return 0.3; };
    rig.fixture(1).set_receive_link(good);
    rig.fixture(2).set_receive_link(weak);
    for (auto& dut : rig.duts) {
        boost::lock_guard<boost::recursive_mutex> guard(dut->hci().mutex());
        dut->hci().chip().eeprom[0x002D] = 16;   // TX power level 0 (item 3001)
    }
    ASSERT_TRUE(zv_test::start_radio_station(rig));
    const std::string channels = "PCHSEL on PFREQ 2441 SCHSEL on SFREQ 2402 TCHSEL on TFREQ 2480";
    load_script({{10, "CODETYPE 0 IOVOLTAGE 1"},
                 {2080, "TOLERANCE 1000 ALGORITHM 0 RETRY 1"},
                 {2081, "TOLERANCE 5000 RETRY 1 ALGORITHM 0 " + channels},
                 {2100, "MIN -26.0 MAX -25.0 ALGORITHM 0 RETRY 1"},
                 {2101, "MAX -24.0 MIN -27.0 RETRY 1 ALGORITHM 0"},
                 {2140, "MIN -12.0 MAX -11.0 ALGORITHM 0 RETRY 1"},
                 {2200, "LIMIT -13.5 RETRY 0 ALGORITHM 0"},
                 {2201, "LIMIT -28.0 RETRY 0 ALGORITHM 0 " + channels},
                 {2301, "PKTTYPE 2DH5 FERLIM 5.0 BERLIM 0.1 " + channels},
                 {2701, "MAX 12.5 RETRY 0 ALGORITHM 0"},
                 {2801, "ATTENUATION 20 MAX 5.0 RETRY 0 ALGORITHM 0"},
                 {2911, "MIN -40.0 MAX 0.0 RETRY 0 ALGORITHM 0"}},
                "2001");
    const std::vector<std::uint32_t> items = {2080, 2081, 2100, 2101, 2140, 2200, 2201, 2301, 2701, 2801, 2911};

    item_view seen;
    handle<br::tester> sites[2];
    for (int site = 1; site <= 2; ++site)
        sites[site - 1] = start(hook(seen, rig, items), zv_test::station_rig::instruments(site), site);
    for (auto& t : sites)
        t->join();

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i + 1);
        const br::tester& t = *sites[i];
        {
            const std::lock_guard<std::mutex> guard(seen.lock);
            for (const std::uint32_t item : items) {
                const std::pair<int, std::uint32_t> at{i + 1, item};
                EXPECT_EQ(seen.code[at], i == 1 && item >= 2801 ? "2801-00" : "") << item;
            }
        }
        const auto value = [&t](const char* key) {
            const auto found = t.results.find(key);
            return found == t.results.end() ? std::string("(none)") : found->second;
        };
        // The trims in the carrier's window, stored in each DUT's EEPROM.
        const int gu_trim = std::atoi(value("208120:TRIMVALUE").c_str());
        EXPECT_NEAR(gu_trim, centre[i], 1);
        const double level0 = std::atof(value("210010:TRIMPOWER(CW)").c_str());
        EXPECT_GE(level0, -26.0);
        EXPECT_LE(level0, -25.0);
        {
            boost::lock_guard<boost::recursive_mutex> chip_guard(rig.duts[i]->hci().mutex());
            EXPECT_EQ(rig.duts[i]->hci().chip().eeprom[0x0203], gu_trim);
            EXPECT_EQ(rig.duts[i]->hci().chip().eeprom[0x002D], std::atoi(value("210120:TRIMVALUE").c_str()));
        }
        // The golden unit's verdicts: the DUTs' modulation by their laws, site 2's lossy receiver.
        EXPECT_EQ(value("270150:TxPeakDEVM"), "10.00");
        EXPECT_EQ(value("280145:TxSentPkt"), "1000");
        EXPECT_EQ(value("280150:Sensitivity"), i == 0 ? "0.000" : "30.000");
        EXPECT_EQ(value("291112:TxPower") != "(none)", i == 0);
    }
    EXPECT_EQ(rig.rf_collisions(), 0);
    scope.show_traces_if(HasFailure());
    sites[0].reset();
    sites[1].reset();
    br::release_site_objects();
}

}  // namespace
