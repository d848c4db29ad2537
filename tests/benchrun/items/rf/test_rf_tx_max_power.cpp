// TX maximum-power calibration: the close-to-lower search as a pure table,
// then items 2640 (the MT8852B hearing the DUT's carrier) and 2641 (the
// golden unit hearing the DUT's test link) on a kw6301-line DUT driven
// through its own open-loop hooks; the site fixture's power follows the
// open-loop code in RF 0x62 bits 4..0, here given per trim index.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "benchrun/items/rf/rf_tx_max_power.h"
#include "golden_unit_site.h"
#include "rf_item_rig.h"
#include "sim/fixture/site_fixture.h"
#include "sim/fixture/trim_fields.h"
#include "support/device_keys.h"
#include "zvbttool/chips/fw_line_hooks.h"

namespace test_rf_tx_max_power {

using zv_test::rf_kind;
namespace br = zvbttool::benchrun;
namespace fx = zvsim::fixture;

constexpr std::uint32_t kw6301_key = zv_test::kw6301_001_key;

TEST(CloseToLowerSearch, OneStepAtATime)
{
    struct row {
        const char* name;
        int step;
        bool fine;
        int smax;
        int smin;
        int last;
        double value;
        double lo;
        double hi;
        // expected
        bool ok;
        int next;
        bool fine_after;
        bool done;
        bool bound;
        int last_after;
        double result;
    } rows[] = {
        {"smin equal to smax", 5, false, 5, 5, -1, -9.0, -10.0, -8.0, false, 5, false, false, false, -1, 0.0},
        {"smin -1 compared unsigned", 5, false, 12, -1, -1, -9.0, -10.0, -8.0, false, 5, false, false, false, -1, 0.0},
        {"lo equal to hi", 5, false, 12, 0, -1, -9.0, -9.0, -9.0, false, 5, false, false, false, -1, 0.0},
        {"above the window", 5, false, 12, 0, -1, -7.0, -10.0, -8.0, true, 4, false, false, false, -1, 0.0},
        {"below the window", 5, false, 12, 0, -1, -11.0, -10.0, -8.0, true, 6, false, false, false, -1, 0.0},
        {"below up to smax", 11, false, 12, 0, -1, -11.0, -10.0, -8.0, true, 12, false, false, true, -1, 0.0},
        {"above down to smin - 1", 0, false, 12, 0, -1, -7.0, -10.0, -8.0, true, -1, false, false, true, -1, 0.0},
        {"into the window", 5, false, 12, 0, -1, -9.0, -10.0, -8.0, true, 4, true, false, false, 5, 0.0},
        {"on MIN", 5, false, 12, 0, -1, -10.0, -10.0, -8.0, true, 4, true, false, false, 5, 0.0},
        {"on MAX", 5, false, 12, 0, -1, -8.0, -10.0, -8.0, true, 4, true, false, false, 5, 0.0},
        {"into the window at smin", 0, false, 12, 0, -1, -9.0, -10.0, -8.0, true, 0, true, false, false, 0, 0.0},
        {"fine, still inside", 4, true, 12, 0, 5, -9.5, -10.0, -8.0, true, 3, true, false, false, 4, 0.0},
        {"fine, out below", 3, true, 12, 0, 4, -10.5, -10.0, -8.0, true, 4, true, true, false, 4, 0.0},
        {"fine, inside at smin", 0, true, 12, 0, 0, -9.9, -10.0, -8.0, true, 0, true, true, false, 0, -9.9},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        int step = r.step;
        bool fine = r.fine;
        bool done = false;
        bool bound = true;   // cleared on every call
        int last = r.last;
        double result = 0.0;
        EXPECT_EQ(br::rf_kw6301_close_to_lower_search(step, fine, r.smax, done, bound, r.smin, last, result, r.value,
                                                      r.lo, r.hi),
                  r.ok);
        EXPECT_EQ(step, r.next);
        EXPECT_EQ(fine, r.fine_after);
        EXPECT_EQ(done, r.done);
        EXPECT_FALSE(bound && !r.bound);
        EXPECT_EQ(bound, r.bound);
        EXPECT_EQ(last, r.last_after);
        EXPECT_DOUBLE_EQ(result, r.result);
    }
}

// The power at each open-loop index, as a per-code table of RF 0x62's field.
fx::radio_law power_by_index(const std::vector<double>& dbm_per_index, double gu_loss = 0.0)
{
    fx::radio_law law;
    law.power_code = fx::kw6301_radio::open_loop_power;
    law.power_table.assign(32, -60.0);
    for (std::size_t i = 0; i < dbm_per_index.size(); ++i)
        law.power_table[zvbttool::zvbtdev::open_loop_power_codes[i]] = dbm_per_index[i];
    law.gu_loss_db = gu_loss;
    return law;
}

// 12 indices rising 1 dB a step from -16 dBm: -16 at 0 ... -5 at 11.
std::vector<double> rising() { return {-16, -15, -14, -13, -12, -11, -10, -9, -8, -7, -6, -5}; }

int open_loop_index(int code)
{
    const auto* codes = zvbttool::zvbtdev::open_loop_power_codes;
    const auto* end = codes + std::size(zvbttool::zvbtdev::open_loop_power_codes);
    return static_cast<int>(std::find(codes, end, code) - codes);
}

class RfTxMaxPower : public zv_test::rf_item_test {
protected:
    ~RfTxMaxPower() override { unhear(); }

    // A kw6301-line site whose carrier power follows the open-loop index; the DUT starts at index start.
    void make_on_air(const std::vector<double>& dbm_per_index, int start)
    {
        make(kw6301_key, rf_kind::mt8852, true, true);
        physics = std::make_unique<fx::site_fixture>(&device->hci(), 1);
        physics->set_radio(power_by_index(dbm_per_index));
        mt->program([this](zvsim::rfinst::mt885x_model& m) {
            m.cw_input = [this](long long hz) {
                std::vector<zvsim::rfinst::cw_carrier> heard;
                if (const auto c = physics->cw_carrier(static_cast<int>(hz / 1000000)))
                    heard.push_back({c->power_dbm, c->offset_hz});
                return heard;
            };
        });
        const int code = zvbttool::zvbtdev::open_loop_power_codes[start];
        with_chip([code](zvsim::vdut::chip_state& s) { s.rf_registers[0x62] = static_cast<std::uint16_t>(0x00E0 | code); });
        device->hci().clear_host_packets();
    }
    void unhear()
    {
        if (mt)
            mt->program([](zvsim::rfinst::mt885x_model& m) { m.cw_input = nullptr; });
    }
    // Power readings on the MT8852B (two queries a reading).
    std::size_t power_readings()
    {
        const auto log = mt->core.log();
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), "CWRESULT POWER")) / 2;
    }
    int dut_index()
    {
        int code = 0;
        with_chip([&](zvsim::vdut::chip_state& s) { code = s.rf_registers[0x62] & 0x1F; });
        return open_loop_index(code);
    }
    // The open-loop record the finish hook stores at EEPROM 0x0200 (register, value high, low).
    std::vector<std::uint8_t> stored_record()
    {
        std::vector<std::uint8_t> record;
        with_chip([&](zvsim::vdut::chip_state& s) { record.assign(s.eeprom.begin() + 0x200, s.eeprom.begin() + 0x203); });
        return record;
    }

    std::unique_ptr<fx::site_fixture> physics;
};

TEST_F(RfTxMaxPower, TheSearchesEdgesThroughItem2640)
{
    struct edge {
        const char* name;
        std::vector<double> powers;
        int start;
        const char* params;
        const char* code;
        const char* message;
        std::size_t readings;
        int final_index;      // the DUT's index at the end
        const char* power;    // TxPower at the end
        const char* step;
    } edges[] = {
        {"MIN above MAX: 97 after one reading", rising(), 5, "MAX -12 MIN -10 RETRY 0 ALGORITHM 0", "2640-97", "", 1, 5,
         "-11.00", "5"},
        // Index 5 in [-11.5, -10.5]; 4 below: back at 5 with its power.
        {"a start step in the window", rising(), 5, "MAX -10.5 MIN -11.5 RETRY 0 ALGORITHM 0", "", "", 2, 5,
         "-11.0000", "5"},
        // -16..-5 all inside [-20, -4]: down to index 0, measured twice there.
        {"in the window down to smin", rising(), 3, "MAX -4 MIN -20 RETRY 0 ALGORITHM 0", "", "", 4, 0, "-16.0000",
         "0"},
        {"above MAX at every step", rising(), 4, "MAX -17 MIN -18 RETRY 0 ALGORITHM 0", "2640-60",
         "[ERROR] close_to_lower_search out of range max:12, min:0, current:-1", 5, 0, "-16.00", "0"},
        // Index 5 above the window, 4 below it: the rough phase swings between them.
        {"thirteen rounds", {-16, -15, -14, -13, -12, -9, -10, -9, -8, -7, -6, -5}, 5,
         "MAX -10.5 MIN -11.5 RETRY 0 ALGORITHM 0", "2640-96", "[ERROR] txpower_cal trim to max counter", 13, 4,
         "-9.00", "5"},
        // From above: -10 (MAX, inclusive) at 6, -11 (MIN) at 5, -12 at 4 out: back at 5.
        {"MIN and MAX inclusive", rising(), 7, "MAX -10 MIN -11 RETRY 0 ALGORITHM 0", "", "", 4, 5, "-11.0000", "5"},
    };
    for (const edge& e : edges) {
        SCOPED_TRACE(e.name);
        make_on_air(e.powers, e.start);
        const auto r = run(2640, e.params);
        EXPECT_EQ(br::errline_code_text(r), e.code) << r.message;
        EXPECT_EQ(r.message, e.message);
        EXPECT_EQ(power_readings(), e.readings);
        EXPECT_EQ(dut_index(), e.final_index);
        EXPECT_EQ(result("264020:TxPower"), e.power);
        EXPECT_EQ(result("264030:FineStep"), e.step);
        EXPECT_EQ(result("264010:Channel"), "2441");
        EXPECT_EQ(has_result("264099:TIME"), std::string(e.code).empty());
        if (std::string(e.code).empty()) {
            // The finish hook stored the chosen code.
            const int code = zvbttool::zvbtdev::open_loop_power_codes[e.final_index];
            EXPECT_EQ(stored_record(), (std::vector<std::uint8_t>{0x62, 0x00, static_cast<std::uint8_t>(0xE0 | code)}));
        }
        unhear();
    }
}

TEST_F(RfTxMaxPower, ChecksBeforeTheDut)
{
    make_on_air(rising(), 5);
    const br::errline_type previous(2000, 5, "earlier");
    const auto r = run(2640, "MAX -10 MIN -11 RETRY 0 ALGORITHM 0", previous);
    EXPECT_EQ(br::errline_code_text(r), "2000-05");
    EXPECT_EQ(result("264010:Channel"), "2441");   // written before the previous result is looked at
    EXPECT_TRUE(take_opcodes().empty());

    // MIN missing: 98 with LimMax written.
    make_on_air(rising(), 5);
    const auto missing = run(2640, "MAX -10 RETRY 0 ALGORITHM 0");
    EXPECT_EQ(br::errline_code_text(missing), "2640-98");
    EXPECT_EQ(result("264018:LimMax"), "-10.00");
    EXPECT_FALSE(has_result("264015:LimMin"));

    make(kw6301_key, rf_kind::none, true, true);
    const auto r97 = run(2640, "MAX -10 MIN -11 RETRY 0 ALGORITHM 0");
    EXPECT_EQ(br::errline_code_text(r97), "2640-97");
    EXPECT_EQ(r97.message, "instrument point");
    EXPECT_TRUE(take_opcodes().empty());
}

using zvsim::board::board_model;

class RfTxMaxPowerGoldenUnit : public zv_test::golden_unit_site {
protected:
    void start_at(int index)
    {
        const int code = zvbttool::zvbtdev::open_loop_power_codes[index];
        with_dut_chip([code](zvsim::vdut::chip_state& s) { s.rf_registers[0x62] = static_cast<std::uint16_t>(code); });
    }
};

// The golden unit hears the DUT's test link: the search ends at the lowest
// index meeting MIN on every board model, and the golden unit is stopped.
TEST_F(RfTxMaxPowerGoldenUnit, AGoodDutCalibratesOnEveryModel)
{
    for (const board_model model : {board_model::model1, board_model::model2, board_model::model2_5}) {
        SCOPED_TRACE(static_cast<int>(model));
        make(model, kw6301_key);
        hear_through(power_by_index({-40, -38, -36, -34, -32, -30, -28, -26, -24, -22, -20, -18}, 2.0));
        board->set_gu_cable_loss(2.0);
        start_at(9);
        const auto r = group->run_item(2641, "MAX -25 MIN -31 RETRY 0 ALGORITHM 0", {});
        EXPECT_EQ(br::errline_code_text(r), "") << r.message;
        // -30 dBm at index 5 is the lowest inside [-31, -25]; the golden unit reads within 1 dB.
        EXPECT_EQ(owner->results["264130:FineStep"], "5");
        EXPECT_NEAR(std::stod(owner->results["264120:TxPower"]), -30.0, 1.0);
        EXPECT_EQ(owner->results["264110:Channel"], "2441");
        EXPECT_EQ(owner->results.count("264199:TIME"), 1u);
        EXPECT_FALSE(sim_board().test_modes().receiving);
    }
}

TEST_F(RfTxMaxPowerGoldenUnit, NoPacketAndAFailedReading)
{
    // The golden unit on another word hears nothing: 40.
    make(board_model::model2_5, kw6301_key);
    hear_through(power_by_index(rising(), 2.0));
    const auto test_mode = device->hci().handler(0xFC02);
    device->hci().set_handler(0xFC02, [test_mode](zvsim::vdut::controller& c, const zvsim::vdut::hci_command& cmd) {
        zvsim::vdut::hci_command other = cmd;
        if (other.parameters.size() == 21)
            other.parameters[15] ^= 0x01;
        return test_mode(c, other);
    });
    auto r = group->run_item(2641, "MAX -10 MIN -11 RETRY 0 ALGORITHM 0", {});
    EXPECT_EQ(br::errline_code_text(r), "2641-40");
    EXPECT_EQ(r.message, "Receive Fail packet");
    EXPECT_FALSE(sim_board().test_modes().receiving);

    // Model 2 cannot map a level below its RSSI rows: -1, 80.
    make(board_model::model2, kw6301_key);
    hear_through(power_by_index({-95, -95, -95, -95, -95, -95, -95, -95, -95, -95, -95, -95}));
    r = group->run_item(2641, "MAX -10 MIN -11 RETRY 0 ALGORITHM 0", {});
    EXPECT_EQ(br::errline_code_text(r), "2641-80");
    EXPECT_EQ(r.message, "GU meas_rf_RSSI Failed");
}

}  // namespace
