// The search calibration items from a script on the two-site rig, on the
// real hooks and drivers: each DUT wired to its site's board through its
// own fixture (its own crystal, power and gain-peaking law), the MT8852B
// hearing both fixtures, each site's golden unit (model 2.5 on both sites)
// hearing its own DUT's test link or LE transmitter test. Both kw6301-line
// DUTs calibrate their crystal on the meter (2580) and with the golden unit
// (2581), their open-loop TX power with the golden unit (2641) and on the
// meter (2640), gain peaking (2590), and read their thermal value (2550)
// and band-pass filter (2525); then kw6303-line DUTs calibrate their power
// levels (2680) and, with the LE golden unit, their carrier offset (2671)
// and level (2681). Each trim ends inside its window in the simulated
// carrier and is what the DUT keeps; no two carriers collide. With model 1
// on site 1 the LE items fail there with 95. The script's items run in item
// order. The kw6303 runs open the DUT in place of the embedded-flash
// connect step, whose baud-rate change over the maker's debug protocol the
// rig's DUT link does not carry.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/shared_resource_lock.h"
#include "benchrun/core/tester_fixture.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/rig_run_scope.h"
#include "benchrun/support/site_clock_pauses.h"
#include "benchrun/support/site_rig.h"
#include "sim/fixture/trim_fields.h"
#include "support/device_keys.h"
#include "zvbttool/chips/fw_line_hooks.h"

namespace br = zvbttool::benchrun;
namespace fx = zvsim::fixture;
using zvbttool::handle;
using zvsim::board::board_model;

namespace test_rf_cal_rig_run {

const std::set<std::uint32_t> real_steps = {10,      30,      10100,   39050,   2079100, 2079200,
                                            2999200, 1499200, 1499300, 9999200, 9999500, 9999600};

constexpr std::uint32_t kw6301_key = zv_test::kw6301_001_key;
constexpr std::uint32_t kw6303_key = 0x07C0A01C;

// The kw6303-line DUT as the rig states it, so the connect step's baud-rate change reaches it.
zvsim::vdut::chip_identity kw6303_identity()
{
    return zvsim::vdut::chip_identity{kw6303_key, "ZV8710", 0x0102, 0x01, 0, 16};
}

using site_item = std::pair<int, std::uint32_t>;
site_item at(int site, std::uint32_t item) { return {site, item}; }

struct item_view {
    std::mutex lock;
    std::map<std::pair<int, std::uint32_t>, std::string> code;
    std::map<std::pair<int, std::uint32_t>, std::string> message;
    std::map<std::pair<int, std::uint32_t>, bool> held;
};

class RfCalRigRun : public zv_test::tester_test {
protected:
    br::registry_hook hook(item_view& seen, zv_test::station_rig& rig, const std::vector<std::uint32_t>& items)
    {
        const auto stubs = stub_hook();
        return [stubs, &seen, &rig, items](br::tester& owner, br::step_map& registry) {
            const br::step_map built = registry;
            stubs(owner, registry);
            for (const std::uint32_t key : real_steps)
                registry[key] = built.at(key);
            // The embedded-flash line's connect changes the link's baud rate over the maker's
            // debug protocol, which the rig's DUT link does not carry: the DUT is opened as it stands.
            const br::step_function connect = built.at(39050);
            registry[39050] = [&owner, connect](std::uint32_t n, const std::string& params,
                                                const br::errline_type& in) {
                if (owner.settings.device_key != kw6303_key)
                    return connect(n, params, in);
                if (!in.failed && !owner.instruments.dut->open())
                    return br::errline_type(0, 1, "connect DUT");
                return in;
            };
            for (const std::uint32_t item : items) {
                const br::step_function step = built.at(item * 1000);
                registry[item * 1000] = [&seen, &owner, &rig, step, item](std::uint32_t n, const std::string& params,
                                                                          const br::errline_type& in) {
                    zv_test::site_clock_pauses::bind_this_thread(&rig.fixture(owner.site));
                    const br::errline_type out = step(n, params, in);
                    const std::lock_guard<std::mutex> guard(seen.lock);
                    seen.held[{owner.site, item}] = br::rf_meter_mutex().held_by(&owner);
                    seen.code[{owner.site, item}] = br::errline_code_text(out);
                    seen.message[{owner.site, item}] = out.message;
                    return out;
                };
            }
        };
    }

    // Both sites attached with their devices and the MT8852B; no cable loss.
    static bool start_station(zv_test::station_rig& rig)
    {
        if (!rig.attach_sites() || !rig.create_devices() || !rig.publish_instruments())
            return false;
        zvbttool::dc_set_size(br::DEVICE_ID, rig.device_key);
        zvbttool::dc_set_string(br::STRI_SBOX_TYPE, "PKX_SBOX");
        zvbttool::dc_set_double(br::DOUB_SITE1_CABLE_LOSS, 0.0);
        zvbttool::dc_set_double(br::DOUB_SITE2_CABLE_LOSS, 0.0);
        return true;
    }

    // Runs the script on both sites to the end.
    void run_both(zv_test::station_rig& rig, item_view& seen, const std::vector<std::uint32_t>& items,
                  handle<br::tester> (&sites)[2])
    {
        for (int site = 1; site <= 2; ++site)
            sites[site - 1] = start(hook(seen, rig, items), zv_test::station_rig::instruments(site), site);
        for (auto& t : sites)
            t->join();
    }

    static std::string value(const br::tester& t, const char* key)
    {
        const auto found = t.results.find(key);
        return found == t.results.end() ? std::string("(none)") : found->second;
    }

    // Whether the DUT's EEPROM holds the bytes in a row (a stored RF record).
    static bool eeprom_has(zv_test::station_rig& rig, int site, const std::vector<std::uint8_t>& bytes)
    {
        boost::lock_guard<boost::recursive_mutex> guard(rig.firmware(site).mutex());
        const auto& eeprom = rig.firmware(site).chip().eeprom;
        return std::search(eeprom.begin(), eeprom.end(), bytes.begin(), bytes.end()) != eeprom.end();
    }

    static int reg(zv_test::station_rig& rig, int site, std::uint16_t address)
    {
        boost::lock_guard<boost::recursive_mutex> guard(rig.firmware(site).mutex());
        return rig.firmware(site).chip().rf_registers[address];
    }
};

// The kw6301 line's radio on a site: 0 Hz at crystal field `centre`, 3 kHz a
// step; p0 + 0.5 dB per open-loop code; gain peaking best at `peak`.
fx::radio_law kw6301_law(double centre, double p0, unsigned peak)
{
    fx::radio_law law;
    law.centre_field = centre;
    law.hz_per_step = 3000.0;
    law.power_code = fx::kw6301_radio::open_loop_power;
    law.p0_dbm = p0;
    law.db_per_step = 0.5;
    std::vector<double> peaking(8);
    for (unsigned level = 0; level < peaking.size(); ++level)
        peaking[level] = -0.25 * std::abs(static_cast<int>(level) - static_cast<int>(peak));
    law.power_terms = {{fx::kw6301_radio::gain_peaking, peaking}};
    law.noise_hz = 150.0;
    law.noise_db = 0.02;
    return law;
}

// The kw6303 line's: its register-keyed carrier, p0 + 1 dB per PA code, 0.5 dB a power level.
fx::radio_law kw6303_law(double centre, double p0)
{
    fx::radio_law law;
    law.centre_field = centre;
    law.hz_per_step = 3000.0;
    law.power_code = fx::kw6303_radio::pa_code;
    law.p0_dbm = p0;
    law.db_per_step = 1.0;
    law.power_terms = {{fx::kw6303_radio::power_level, {0.0, 0.5, 1.0, 1.5, 2.0, 2.5}}};
    law.carrier_keys = {fx::kw6303_radio::rf_function_on, fx::kw6303_radio::tx_carrier};
    law.carrier_channel = fx::kw6303_radio::carrier_channel;
    law.noise_hz = 150.0;
    law.noise_db = 0.02;
    return law;
}

TEST_F(RfCalRigRun, BothSitesCalibrateTheirKw6301Radios)
{
    zv_test::rig_run_scope scope;
    zv_test::site_clock_pauses site_clocks;
    zv_test::station_rig rig(kw6301_key, std::nullopt, zv_test::rig_chips::plain, board_model::model2_5);
    const double centre[2] = {20, 12};
    const double p0[2] = {-30.0, -32.2};
    const unsigned peak[2] = {5, 2};
    for (int site = 1; site <= 2; ++site) {
        rig.fixture(site).set_radio(kw6301_law(centre[site - 1], p0[site - 1], peak[site - 1]));
        boost::lock_guard<boost::recursive_mutex> guard(rig.firmware(site).mutex());
        auto& chip = rig.firmware(site).chip();
        chip.rf_registers[0x14] = 0x0310;   // crystal field 16
        chip.rf_registers[0x62] = 0x00E0 | 19;   // open-loop code 19 (index 11)
        chip.rf_registers[0x11] = 0xC123;   // thermal 12
        chip.readings.program_devm({12});   // the band-pass filter's RF DEVM
    }
    rig.hear_fixture_radios();
    ASSERT_TRUE(start_station(rig));
    const std::vector<std::uint32_t> items = {2580, 2581, 2641, 2640, 2590, 2550, 2525};
    load_script({{10, "CODETYPE 0 IOVOLTAGE 1"},
                 {2580, "TOLERANCE 3000 RETRY 0 ALGORITHM 0"},
                 {2581, "TOLERANCE 5000 RETRY 0 ALGORITHM 0"},
                 {2641, "MAX -24 MIN -28 RETRY 0 ALGORITHM 0"},
                 {2640, "MAX -25 MIN -27 RETRY 0 ALGORITHM 0"},
                 {2590, "ALGORITHM 0"},
                 {2550, "RETRY 0 ALGORITHM 0"},
                 {2525, "ENABLE_SYNZ_2400MHz 0 ENABLE_SYNZ_2480MHz 0 ENABLE_DAAD 0 ENABLE_Analog 0 ENABLE_RF 1 "
                        "RF_MEASURE_LOOP 1 LIMIT_RF_THR -10 MEASURE_LOOP 3 RETRY 0 ALGORITHM 0"}},
                "2001");
    item_view seen;
    handle<br::tester> sites[2];
    run_both(rig, seen, items, sites);

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i + 1);
        const int site = i + 1;
        const br::tester& t = *sites[i];
        {
            const std::lock_guard<std::mutex> guard(seen.lock);
            for (const std::uint32_t item : items)
                EXPECT_EQ(seen.code[at(site, item)], "") << item << " " << seen.message[at(site, item)];
            for (const std::uint32_t item : {2580u, 2640u, 2590u})
                EXPECT_TRUE(seen.held[at(site, item)]) << item;
        }
        // The crystal: the golden unit's search (2581) after the meter's, what the DUT keeps.
        const int field = reg(rig, site, 0x14) & 0x1F;
        EXPECT_EQ(value(t, "258130:FineStep"), std::to_string(field));
        EXPECT_NEAR(field, centre[i], 1);
        EXPECT_LE(std::abs(std::atof(value(t, "258020:FreqOffs").c_str())), 3000.0);
        // The open-loop power: the golden unit's search (2641) runs last, and its finish hook
        // stores its step's code (RF 0x62's record at EEPROM 0x0200); each at the lowest step
        // meeting its MIN.
        const auto* codes = zvbttool::zvbtdev::open_loop_power_codes;
        const int code = codes[std::atoi(value(t, "264130:FineStep").c_str())];
        EXPECT_TRUE(eeprom_has(rig, site, {0x62, 0x00, static_cast<std::uint8_t>(0xE0 | code)})) << code;
        EXPECT_EQ(reg(rig, site, 0x62) & 0x1F, code);
        const double power = std::atof(value(t, "264020:TxPower").c_str());
        EXPECT_GE(power, -27.0 - 0.1);
        EXPECT_LE(power, -25.0 + 0.1);
        const double gu_power = std::atof(value(t, "264120:TxPower").c_str());
        EXPECT_GE(gu_power, -28.0 - 1.0);
        EXPECT_LE(gu_power, -24.0 + 1.0);
        // Gain peaking: the site's best level, stored as RF 0x20's record (bits 8..6).
        EXPECT_EQ(value(t, "259030:MaxPwrVal(HHLL)"), zvbttool::format_string("%04X", peak[i]));
        EXPECT_TRUE(eeprom_has(rig, site, {0x20, static_cast<std::uint8_t>(peak[i] >> 2),
                                           static_cast<std::uint8_t>((peak[i] << 6) & 0xFF)}));
        EXPECT_EQ(value(t, "255010:ThermalVal"), "000C");
        EXPECT_EQ(value(t, "252540:RF_DEVM"), "-12.00");
    }
    EXPECT_EQ(rig.rf_collisions(), 0);
    scope.show_traces_if(HasFailure());
    sites[0].reset();
    sites[1].reset();
    br::release_site_objects();
}

const std::string level_params = "PL0_EN 1 PL0_MIN -10.5 PL0_MAX -9.5 PL1_EN 1 PL1_MIN -14 PL1_MAX -13 PL2_EN 0 "
                                 "PL3_EN 0 PL4_EN 0 PL5_EN 0 RETRY 0 ALGORITHM 0";
const std::string le_level_params = "PL0_EN 1 PL0_MIN -21 PL0_MAX -19 PL1_EN 0 PL2_EN 0 PL3_EN 0 PL4_EN 0 PL5_EN 0 "
                                    "RETRY 0 ALGORITHM 0";

TEST_F(RfCalRigRun, BothSitesCalibrateTheirKw6303RadiosWithTheLeGoldenUnit)
{
    zv_test::rig_run_scope scope;
    zv_test::site_clock_pauses site_clocks;
    zv_test::station_rig rig(kw6303_key, kw6303_identity(), zv_test::rig_chips::plain, board_model::model2_5);
    const double centre[2] = {18, 23};
    const double p0[2] = {-22.0, -24.0};
    for (int site = 1; site <= 2; ++site) {
        rig.fixture(site).set_radio(kw6303_law(centre[site - 1], p0[site - 1]));
        boost::lock_guard<boost::recursive_mutex> guard(rig.firmware(site).mutex());
        auto& chip = rig.firmware(site).chip();
        chip.le_end_when_idle = true;
        chip.rf_registers[0x14] = 16;
        chip.rf_registers[0x36] = 4 << 2;
    }
    rig.hear_fixture_radios();
    ASSERT_TRUE(start_station(rig));
    const std::vector<std::uint32_t> items = {2680, 2671, 2681};
    load_script({{10, "CODETYPE 0 IOVOLTAGE 1"},
                 {2680, level_params},
                 {2671, "TOLERANCE 5000 RETRY 0 ALGORITHM 0"},
                 {2681, le_level_params}},
                "2001");
    item_view seen;
    handle<br::tester> sites[2];
    run_both(rig, seen, items, sites);

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i + 1);
        const int site = i + 1;
        const br::tester& t = *sites[i];
        {
            const std::lock_guard<std::mutex> guard(seen.lock);
            for (const std::uint32_t item : items)
                EXPECT_EQ(seen.code[at(site, item)], "") << item << " " << seen.message[at(site, item)];
            EXPECT_TRUE(seen.held[at(site, 2680)]);
        }
        // Each level's power in its window on the meter.
        const struct {
            const char* key;
            double min;
            double max;
        } levels[] = {{"268012:PL0TxPower", -10.5, -9.5}, {"268022:PL1TxPower", -14.0, -13.0}};
        for (const auto& level : levels) {
            const double power = std::atof(value(t, level.key).c_str());
            EXPECT_GE(power, level.min) << level.key;
            EXPECT_LE(power, level.max) << level.key;
        }
        // The crystal by the LE golden unit.
        const int field = reg(rig, site, 0x14) & 0x1F;
        EXPECT_EQ(value(t, "267130:FineStep"), std::to_string(field));
        EXPECT_NEAR(field, centre[i], 1);
        // The LE level last: the PA code the DUT keeps is 2681's.
        EXPECT_EQ(value(t, "268113:PL0dFineStep"), std::to_string((reg(rig, site, 0x36) >> 2) & 0xF));
        const double le_power = std::atof(value(t, "268112:PL0TxPower").c_str());
        EXPECT_GE(le_power, -21.0);
        EXPECT_LE(le_power, -19.0);
    }
    EXPECT_EQ(rig.rf_collisions(), 0);
    scope.show_traces_if(HasFailure());
    sites[0].reset();
    sites[1].reset();
    br::release_site_objects();
}

TEST_F(RfCalRigRun, ModelOneOnSiteOneFailsTheLeItems)
{
    zv_test::rig_run_scope scope;
    zv_test::site_clock_pauses site_clocks;
    zv_test::station_rig rig(kw6303_key, kw6303_identity());
    for (int site = 1; site <= 2; ++site) {
        rig.fixture(site).set_radio(kw6303_law(20, -22.0));
        boost::lock_guard<boost::recursive_mutex> guard(rig.firmware(site).mutex());
        rig.firmware(site).chip().le_end_when_idle = true;
        rig.firmware(site).chip().rf_registers[0x36] = 4 << 2;
    }
    rig.hear_fixture_radios();
    ASSERT_TRUE(start_station(rig));
    const std::vector<std::uint32_t> items = {2671, 2681};
    load_script({{10, "CODETYPE 0 IOVOLTAGE 1"}, {2671, "TOLERANCE 5000 RETRY 0 ALGORITHM 0"}, {2681, le_level_params}},
                "2001");
    item_view seen;
    handle<br::tester> sites[2];
    run_both(rig, seen, items, sites);
    const std::lock_guard<std::mutex> guard(seen.lock);
    EXPECT_EQ(seen.code[at(1, 2671)], "2671-95");
    EXPECT_EQ(seen.message[at(1, 2671)], "Casting GU 2.5 Failed!");
    EXPECT_EQ(seen.code[at(2, 2671)], "");
    EXPECT_EQ(seen.code[at(2, 2681)], "") << seen.message[at(2, 2681)];
    scope.show_traces_if(HasFailure());
    sites[0].reset();
    sites[1].reset();
    br::release_site_objects();
}

}  // namespace
