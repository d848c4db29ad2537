// The RF items from a script on the two-site rig: both sites' testers run
// 2025 and 2298, and on a product with the older EEPROM layout 2050 and
// 2180, with the MT8852B (RFINDEVICE 2001), then 2298 and 2320 with
// the LitePoint tester on its simulator in its place (RFINDEVICE 2501),
// the instrument's items inside the RF lock the plan takes (2025, which
// needs the DUT alone, comes before it), and each site's results. The
// instrument hears each DUT's carrier by its site's fixture (a power law per
// site), so a reading taken while both sites sent would collide: none does.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "benchrun/core/shared_resource_lock.h"
#include "benchrun/core/tester_fixture.h"
#include "benchrun/instruments/lpiq/lpiq_tester.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/sites/site_binding.h"
#include "benchrun/support/rig_run_scope.h"
#include "benchrun/support/site_rig.h"
#include "sim/iqtester/iqtester_sim.h"
#include "support/vdut_link.h"
#include "zvbttool/catalogue/item_location.h"

namespace br = zvbttool::benchrun;
using zvbttool::handle;

namespace test_rf_rig_run {

// The fixed steps the run keeps as built; every other fixed step is a stub.
const std::set<std::uint32_t> real_steps = {10,      30,      10100,   39050,   39200,   2079100, 2079200,
                                            2999200, 1499200, 1499300, 9999200, 9999500, 9999600};
const std::uint32_t rf_item_keys[] = {2025000, 2050000, 2180000, 2298000, 2320000};

// Per site and item: whether the site held the RF lock while the item ran, and its result.
struct item_view {
    std::mutex lock;
    std::map<std::pair<int, std::uint32_t>, bool> held;
    std::map<std::pair<int, std::uint32_t>, std::string> code;
    std::map<int, br::result_record> row;   // per site: its result columns after its last RF item
    // Per site and item: the LitePoint tester's external attenuation when the
    // item ended, inside the RF lock; the sites in the order their items ended.
    std::map<std::pair<int, std::uint32_t>, double> attenuation;
    std::vector<int> ended;
};

// Site 1's radio: -20 dBm at TX power byte 0, 0.25 dB a step.
zvsim::fixture::radio_law linear_law()
{
    zvsim::fixture::radio_law law;
    law.p0_dbm = -20.0;
    law.db_per_step = 0.25;
    return law;
}

// Site 2's radio: a per-code table, 2 dB below site 1's law, with a fall of
// 0.25 dB between the sweep's codes 0x38 and 0x40 (the shape check allows it).
zvsim::fixture::radio_law table_law()
{
    zvsim::fixture::radio_law law;
    law.power_table.resize(0x80);
    for (std::size_t code = 0; code < law.power_table.size(); ++code)
        law.power_table[code] = -22.0 + 0.25 * static_cast<double>(code);
    law.power_table[0x40] = law.power_table[0x38] - 0.25;
    return law;
}

double law_power(const zvsim::fixture::radio_law& law, std::uint8_t code)
{
    if (!law.power_table.empty())
        return law.power_table[code];
    return law.p0_dbm + law.db_per_step * code;
}

const std::uint8_t sweep_codes[] = {0x00, 0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38, 0x40, 0x50, 0x60, 0x7F};

class RfRigRun : public zv_test::tester_test {
protected:
    br::registry_hook rig_hook(item_view& seen, const std::set<std::uint32_t>& real)
    {
        const auto stubs = stub_hook();
        return [stubs, &seen, real](br::tester& owner, br::step_map& registry) {
            br::step_map built = registry;
            stubs(owner, registry);
            for (const std::uint32_t key : real)
                registry[key] = built.at(key);
            for (const std::uint32_t key : rf_item_keys) {
                const br::step_function item = built.at(key);
                registry[key] = [&seen, &owner, item, key](std::uint32_t number, const std::string& params,
                                                           const br::errline_type& in) {
                    const bool held = br::rf_meter_mutex().held_by(&owner);
                    const br::errline_type out = item(number, params, in);
                    const std::lock_guard<std::mutex> guard(seen.lock);
                    if (auto* iq = dynamic_cast<zvbttool::zvbtdev::LPIQtester*>(owner.instruments.rf.get()))
                        seen.attenuation[{owner.site, key}] = iq->external_attenuation();
                    seen.ended.push_back(owner.site);
                    seen.held[{owner.site, key}] = held;
                    seen.code[{owner.site, key}] = br::errline_code_text(out);
                    seen.row[owner.site] = owner.results;
                    return out;
                };
            }
        };
    }

    // Both sites run the script at once; true when both passed.
    void run_both(item_view& seen, const std::set<std::uint32_t>& real = real_steps)
    {
        handle<br::tester> sites[2];
        for (int site = 1; site <= 2; ++site)
            sites[site - 1] = start(rig_hook(seen, real), zv_test::station_rig::instruments(site), site);
        for (auto& t : sites)
            t->join();
        EXPECT_TRUE(br::rf_meter_mutex().is_free());
    }

    void prepare_sites(std::uint32_t key = zv_test::station_rig::default_device_key,
                       std::optional<zvsim::vdut::chip_identity> identity = std::nullopt)
    {
        rig = std::make_unique<zv_test::station_rig>(key, identity);
        ASSERT_TRUE(rig->attach_sites());
        ASSERT_TRUE(rig->create_devices());
        ASSERT_TRUE(rig->publish_instruments());
        zvbttool::dc_set_size(br::DEVICE_ID, rig->device_key);
        zvbttool::dc_set_string(br::STRI_SBOX_TYPE, "PKX_SBOX");
        zvbttool::dc_set_string(br::STRI_RF_IQTESTER_CABLE_PORT, "LEFT(RF1)");
        zvbttool::dc_set_double(br::DOUB_SITE1_CABLE_LOSS, 1.5);
        zvbttool::dc_set_double(br::DOUB_SITE2_CABLE_LOSS, 2.5);
        for (auto& dut : rig->duts) {
            boost::lock_guard<boost::recursive_mutex> guard(dut->hci().mutex());
            dut->hci().chip().rf.register_series[0x2D] = {0x03, 0x03, 0x03, 0x03, 0x03};
        }
        rig->fixture(1).set_radio(linear_law());
        rig->fixture(2).set_radio(table_law());
    }

    // Each site's sweep columns of the channel (its name and first column) read its law.
    void expect_sweep_on_laws(item_view& seen, const char* channel, int first_column)
    {
        const zvsim::fixture::radio_law laws[2] = {linear_law(), table_law()};
        for (int site = 1; site <= 2; ++site)
            for (std::size_t i = 0; i < std::size(sweep_codes); ++i) {
                const std::string key = zvbttool::format_string("%d:%s_PWR_0x%02X", first_column + static_cast<int>(i),
                                                                channel, static_cast<unsigned>(sweep_codes[i]));
                EXPECT_EQ(seen.row[site][key], zvbttool::format_string("%.2f", law_power(laws[site - 1], sweep_codes[i])))
                    << site << " " << key;
            }
    }

    int mt8852_collisions() { return rig->rf_collisions(); }

    // Each item passed; those after the lock step (2079100) ran inside the lock.
    void expect_passed(item_view& seen, const std::vector<std::uint32_t>& keys)
    {
        int results = 0;
        for (const auto& info : notes.posts())
            if (info.kind == br::ui_info::kind_result) {
                ++results;
                EXPECT_TRUE(info.pass_flag) << info.text;
            }
        EXPECT_EQ(results, 2);
        for (int site = 1; site <= 2; ++site)
            for (const std::uint32_t key : keys) {
                SCOPED_TRACE(site * 10000000 + key);
                const std::pair<int, std::uint32_t> at(site, key);
                EXPECT_EQ(seen.held[at], key > 2079100);
                EXPECT_EQ(seen.code[at], "");
            }
        scope.show_traces_if(HasFailure());
    }

    // At real time, the links' time-outs lengthened for a slow machine (see rig_run_scope.h).
    zv_test::rig_run_scope scope;
    std::unique_ptr<zv_test::station_rig> rig;
};

TEST_F(RfRigRun, BandPassAndSweepOnBothSitesWithTheMt8852)
{
    prepare_sites();
    rig->hear_fixture_radios();
    load_script({{10, "CODETYPE 0 IOVOLTAGE 1"},
                 {2025, "MEASURE 5 RETRY 0 ALGORITHM 0"},
                 {2298, "PARAM_PCHSEL 1 PARAM_PFREQ 2441 PARAM_SCHSEL 0 PARAM_SFREQ 2402 PARAM_TCHSEL 0 "
                        "PARAM_TFREQ 2480"}},
                "2001");
    // No cable loss: the columns are the laws themselves.
    zvbttool::dc_set_double(br::DOUB_SITE1_CABLE_LOSS, 0.0);
    zvbttool::dc_set_double(br::DOUB_SITE2_CABLE_LOSS, 0.0);
    item_view seen;
    run_both(seen);
    expect_passed(seen, {2025000, 2298000});
    expect_sweep_on_laws(seen, "PCH", 229811);
    EXPECT_EQ(mt8852_collisions(), 0);
    // Both sites' sweeps were read on the one instrument: 12 readings each, two queries a reading.
    const auto log = rig->rf_core.log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "CWRESULT POWER"), 2 * 12 * 2);
}

TEST_F(RfRigRun, ThermalTrimAndPowerTrimOnBothSitesWithTheMt8852)
{
    // A product whose EEPROM layout holds the thermal and power-level items;
    // its identity is stated, so the chip check stays a stub.
    prepare_sites(0x02908A03, zvsim::vdut::chip_identity{0x02908A03, "k8a03_SHS", 0x0100, 0, 0, 16});
    for (auto& dut : rig->duts) {
        boost::lock_guard<boost::recursive_mutex> guard(dut->hci().mutex());
        dut->hci().chip().rf.thermal.fitted = true;
        dut->hci().chip().rf.thermal.codes = {1, 1, 1, 1, 1, 0x0C, 1, 1};
    }
    rig->hear_fixture_radios();
    load_script({{10, "CODETYPE 0 IOVOLTAGE 1"},
                 {2050, "RETRY 0 ALGORITHM 0 PARAM_WEEP on"},
                 {2180, "PARAM_FREQ 2441 PARAM_BDR_L0 -15 PARAM_BDR_L1 -11 PARAM_BDR_L2 -7 PARAM_BDR_MAX -1 "
                        "PARAM_EDR_MAX -3 PARAM_MAX_VGA 127 LIMIT_LOW_THRESHOLD -30 ALGORITHM 0"}},
                "2001");
    // No cable loss, so both sites' curves are their laws.
    zvbttool::dc_set_double(br::DOUB_SITE1_CABLE_LOSS, 0.0);
    zvbttool::dc_set_double(br::DOUB_SITE2_CABLE_LOSS, 0.0);
    std::set<std::uint32_t> real = real_steps;
    real.erase(39200);
    item_view seen;
    run_both(seen, real);
    expect_passed(seen, {2050000, 2180000});
    // L0 (-15 dBm) and L1 (-11 dBm): the code after each site's law reaches them.
    const std::uint8_t levels[2][2] = {{21, 37}, {29, 45}};
    for (int i = 0; i < 2; ++i) {
        boost::lock_guard<boost::recursive_mutex> guard(rig->duts[i]->hci().mutex());
        const auto& eeprom = rig->duts[i]->hci().chip().eeprom;
        EXPECT_EQ(eeprom.at(zvbttool::zvbtdev::eeprom_item_location(3001, 0x02908A03).address), levels[i][0]) << i;
        EXPECT_EQ(eeprom.at(zvbttool::zvbtdev::eeprom_item_location(3002, 0x02908A03).address), levels[i][1]) << i;
    }
    EXPECT_EQ(mt8852_collisions(), 0);
}

TEST_F(RfRigRun, SweepAndReceiveVerifyWithTheLitePointTester)
{
    prepare_sites();
    zvsim::iqtester::iqtester_sim iq;
    iq.cw_input = [this](long long hz) { return rig->carriers_on_air(hz); };
    for (auto& dut : rig->duts)
        iq.receivers.push_back(&dut->hci());
    auto lp = zvbttool::zvbtdev::make_lpiq_tester();
    ASSERT_TRUE(lp->load_iqmeasure());
    zvbttool::zvbtdev::instrument_cfg_type cfg;
    cfg.kind = zvbttool::zvbtdev::instrument_cfg_type::kind_lan;
    cfg.address = "127.0.0.1";
    ASSERT_TRUE(lp->open(cfg));
    br::set_rf_instrument(handle<zvbttool::zvbtdev::CRfIn>(lp.get()));
    load_script({{10, "CODETYPE 0 IOVOLTAGE 1"},
                 {2298, "PARAM_PCHSEL 0 PARAM_PFREQ 2441 PARAM_SCHSEL 1 PARAM_SFREQ 2402 PARAM_TCHSEL 0 "
                        "PARAM_TFREQ 2480"},
                 {2320, "PKTTYPE 1DH5 PARAM_POWER_LEVEL -80 FERLIM 1 PCHSEL 1 PFREQ 2441 SCHSEL 0 SFREQ 2402 "
                        "TCHSEL 0 TFREQ 2480"}},
                "2501");
    item_view seen;
    run_both(seen);
    // Both DUTs hear the one generator: a burst while the other site's
    // receiver ran would count twice there and fail its FER.
    expect_passed(seen, {2298000, 2320000});
    // Each site's items ran with its own cable loss on the tester, whichever
    // site took the RF lock first; the tester keeps the last one's.
    for (const std::uint32_t key : {2298000u, 2320000u}) {
        const std::pair<int, std::uint32_t> site1(1, key);
        const std::pair<int, std::uint32_t> site2(2, key);
        EXPECT_DOUBLE_EQ(seen.attenuation[site1], 1.5) << key;
        EXPECT_DOUBLE_EQ(seen.attenuation[site2], 2.5) << key;
    }
    ASSERT_FALSE(seen.ended.empty());
    EXPECT_DOUBLE_EQ(lp->external_attenuation(), seen.ended.back() == 1 ? 1.5 : 2.5);
    expect_sweep_on_laws(seen, "SCH", 229841);
    {
        const std::lock_guard<std::mutex> guard(iq.lock());
        EXPECT_EQ(iq.collisions, 0);
        iq.cw_input = nullptr;
    }
    br::set_rf_instrument({});
    lp->close();
}

}  // namespace
