// Power-level TX power calibration: 2680 against the MT8852B hearing a
// kw6303-line DUT's carrier, whose power follows the PA code (RF 0x36 bits
// 5..2) under the power level in 0x0B bits 14..12, driven through the
// line's own hooks; 2681 and 2671 with the model 2.5 board's LE golden unit
// hearing the DUT's LE transmitter test. The one-second settling of the
// line's auto calibration runs on a frozen tick its message pump moves.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "benchrun/items/rf/rf_level_cal.h"
#include "golden_unit_site.h"
#include "rf_item_rig.h"
#include "sim/fixture/site_fixture.h"
#include "sim/fixture/trim_fields.h"
#include "support/vdut_link.h"
#include "zvbttool/platform/message_pump.h"

namespace test_rf_level_cal {

using zv_test::rf_kind;
namespace br = zvbttool::benchrun;
namespace fx = zvsim::fixture;

constexpr std::uint32_t kw6303_key = 0x07C0A01C;

// -20 dBm at PA code 0, 1 dB a code, and 0.5 dB more per power level.
fx::radio_law pa_law(double p0 = -20.0, double gu_loss = 0.0)
{
    fx::radio_law law;
    law.power_code = fx::kw6303_radio::pa_code;
    law.p0_dbm = p0;
    law.db_per_step = 1.0;
    law.power_terms = {{fx::kw6303_radio::power_level, {0.0, 0.5, 1.0, 1.5, 2.0, 2.5}}};
    law.carrier_keys = {fx::kw6303_radio::rf_function_on, fx::kw6303_radio::tx_carrier};
    law.carrier_channel = fx::kw6303_radio::carrier_channel;
    law.gu_loss_db = gu_loss;
    return law;
}

// The kw6303 firmware ends an idle LE test without complaint.
void le_end_when_idle(zvsim::vdut::chip_state& s) { s.le_end_when_idle = true; }

// The tick stands still but for the thread's message pump, which moves it 50 ms a turn.
struct pumped_tick {
    zv_test::tick_control ticks;
    zvbttool::platform::scoped_message_pump pump{[this] {
        ticks.advance(50);
        return zvbttool::platform::pump_result::pump_result_idle;
    }};
};

TEST(LevelColumns, OneFormatterForEveryLevel)
{
    EXPECT_EQ(br::level_column(2680, 0, 0, "LimMin"), "268010:PL0LimMin");
    EXPECT_EQ(br::level_column(2680, 0, 3, "dFineStep"), "268013:PL0dFineStep");
    EXPECT_EQ(br::level_column(2681, 5, 2, "TxPower"), "268162:PL5TxPower");
}

class RfLevelCal : public zv_test::rf_item_test {
protected:
    ~RfLevelCal() override { unhear(); }

    void make_on_air(const fx::radio_law& law, int start_code)
    {
        tick.reset();
        make(kw6303_key, rf_kind::mt8852, true, true);
        // After the instrument's bench, whose tick it replaces while it lives.
        tick.emplace();
        physics = std::make_unique<fx::site_fixture>(&device->hci(), 1);
        physics->set_radio(law);
        mt->program([this](zvsim::rfinst::mt885x_model& m) {
            m.cw_input = [this](long long hz) {
                std::vector<zvsim::rfinst::cw_carrier> heard;
                if (const auto c = physics->cw_carrier(static_cast<int>(hz / 1000000)))
                    heard.push_back({c->power_dbm, c->offset_hz});
                return heard;
            };
        });
        with_chip([start_code](zvsim::vdut::chip_state& s) {
            s.rf_registers[0x36] = static_cast<std::uint16_t>(start_code << 2);
            s.rf_registers[0x0B] = 0x0000;
        });
        device->hci().clear_host_packets();
    }
    void unhear()
    {
        if (mt)
            mt->program([](zvsim::rfinst::mt885x_model& m) { m.cw_input = nullptr; });
    }
    std::size_t power_readings()
    {
        const auto log = mt->core.log();
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), "CWRESULT POWER")) / 2;
    }
    int reg(std::uint16_t address)
    {
        int value = 0;
        with_chip([&](zvsim::vdut::chip_state& s) { value = s.rf_registers[address]; });
        return value;
    }

    std::optional<pumped_tick> tick;
    std::unique_ptr<fx::site_fixture> physics;
};

TEST_F(RfLevelCal, EachLevelEndsInItsWindowAndTheFirstIsStored)
{
    // Level 0 at code 8 is -12 dBm: the window [-9.5, -8.5] needs code 11.
    // Level 1 (0.5 dB up) into [-14, -13]: code 6 gives -13.5.
    make_on_air(pa_law(), 8);
    const auto r = run(2680, "PL0_EN 1 PL0_MIN -9.5 PL0_MAX -8.5 PL1_EN 1 PL1_MIN -14 PL1_MAX -13 PL2_EN 0 PL3_EN 0 "
                             "PL4_EN 0 PL5_EN 0 RETRY 0 ALGORITHM 0");
    EXPECT_EQ(br::errline_code_text(r), "") << r.message;
    EXPECT_EQ(result("268003:Channel"), "2441");   // the station's setting
    EXPECT_EQ(result("268010:PL0LimMin"), "-9.50");
    EXPECT_EQ(result("268011:PL0LimMax"), "-8.50");
    EXPECT_EQ(result("268013:PL0dFineStep"), "11");
    EXPECT_EQ(result("268012:PL0TxPower"), "-9.00");
    EXPECT_EQ(result("268023:PL1dFineStep"), "6");
    EXPECT_EQ(result("268022:PL1TxPower"), "-13.50");
    EXPECT_FALSE(has_result("268030:PL2LimMin"));
    EXPECT_TRUE(has_result("268099:TIME"));
    // The finish hook keeps level 0 at its step (the first record's).
    EXPECT_EQ((reg(0x36) >> 2) & 0xF, 11);
    EXPECT_EQ((reg(0x0B) >> 12) & 0x7, 0);
    // A 4-bit range: each level within five readings.
    EXPECT_LE(power_readings(), 10u);
}

TEST_F(RfLevelCal, Pl1AloneIsWhatTheFinishHookStores)
{
    make_on_air(pa_law(), 3);
    const auto r = run(2680, "PL0_EN 0 PL1_EN 1 PL1_MIN -11 PL1_MAX -10 PL2_EN 0 PL3_EN 0 PL4_EN 0 PL5_EN 0 "
                             "RETRY 0 ALGORITHM 0");
    EXPECT_EQ(br::errline_code_text(r), "") << r.message;
    const int step = std::stoi(result("268023:PL1dFineStep"));
    EXPECT_EQ((reg(0x36) >> 2) & 0xF, step);
    EXPECT_EQ((reg(0x0B) >> 12) & 0x7, 1);
    const double power = std::stod(result("268022:PL1TxPower"));
    EXPECT_GE(power, -11.0);
    EXPECT_LE(power, -10.0);
}

TEST_F(RfLevelCal, AStartStepInItsWindowNeedsOneReadingAndNoTrim)
{
    // Code 10 at level 0 is -10 dBm, exactly MAX.
    make_on_air(pa_law(), 10);
    const auto r = run(2680, "PL0_EN 1 PL0_MIN -11 PL0_MAX -10 PL1_EN 0 PL2_EN 0 PL3_EN 0 PL4_EN 0 PL5_EN 0 "
                             "RETRY 0 ALGORITHM 0");
    EXPECT_EQ(br::errline_code_text(r), "") << r.message;
    EXPECT_EQ(power_readings(), 1u);
    EXPECT_EQ(result("268013:PL0dFineStep"), "10");
    EXPECT_FALSE(last_output().empty());
}

TEST_F(RfLevelCal, ParametersAndInstrumentBeforeTheDut)
{
    make_on_air(pa_law(), 8);
    // PL3_EN missing: 98 with the limits of levels 0 to 2 written.
    const auto missing = run(2680, "PL0_EN 1 PL0_MIN -10 PL0_MAX -9 PL1_EN 1 PL1_MIN -8 PL1_MAX -7 PL2_EN 1 PL2_MIN -6 "
                                   "PL2_MAX -5 PL4_EN 0 PL5_EN 0 RETRY 0 ALGORITHM 0");
    EXPECT_EQ(br::errline_code_text(missing), "2680-98");
    EXPECT_EQ(missing.message, "");
    EXPECT_EQ(result("268010:PL0LimMin"), "-10.00");
    EXPECT_EQ(result("268021:PL1LimMax"), "-7.00");
    EXPECT_EQ(result("268031:PL2LimMax"), "-5.00");
    EXPECT_TRUE(take_opcodes().empty());
    // No level enabled: 98 before the DUT.
    const auto none = run(2680, "PL0_EN 0 PL1_EN 0 PL2_EN 0 PL3_EN 0 PL4_EN 0 PL5_EN 0 RETRY 0 ALGORITHM 0");
    EXPECT_EQ(br::errline_code_text(none), "2680-98");
    EXPECT_TRUE(take_opcodes().empty());
    // No RF instrument: 97 before the DUT.
    tick.reset();
    make(kw6303_key, rf_kind::none, true, true);
    const auto r97 = run(2680, "PL0_EN 1 PL0_MIN -10 PL0_MAX -9 PL1_EN 0 PL2_EN 0 PL3_EN 0 PL4_EN 0 PL5_EN 0 "
                               "RETRY 0 ALGORITHM 0");
    EXPECT_EQ(br::errline_code_text(r97), "2680-97");
    EXPECT_EQ(r97.message, "instrument point");
    EXPECT_TRUE(take_opcodes().empty());
}

TEST_F(RfLevelCal, AWindowBetweenTwoCodesExhaustsTheSearch)
{
    // 1 dB a code: nothing lands in [-9.8, -9.2].
    make_on_air(pa_law(), 8);
    const auto r = run(2680, "PL0_EN 1 PL0_MIN -9.8 PL0_MAX -9.2 PL1_EN 0 PL2_EN 0 PL3_EN 0 PL4_EN 0 PL5_EN 0 "
                             "RETRY 0 ALGORITHM 0");
    EXPECT_EQ(br::errline_code_text(r), "2680-60");
    EXPECT_EQ(r.message.rfind("binary_search out of range max:11, min:10, current:", 0), 0u) << r.message;
    EXPECT_EQ(r.message.substr(r.message.size() - 5), " PL:0");
    EXPECT_FALSE(has_result("268099:TIME"));
}

using zvsim::board::board_model;

class RfLeGoldenUnit : public zv_test::golden_unit_site {
protected:
    pumped_tick tick;
};

TEST_F(RfLeGoldenUnit, LeItemsNeedAModel25Board)
{
    for (const board_model model : {board_model::model1, board_model::model2}) {
        SCOPED_TRACE(static_cast<int>(model));
        make(model, kw6303_key);
        const auto r = group->run_item(2681, "PL0_EN 1 PL0_MIN -10 PL0_MAX -9 PL1_EN 0 PL2_EN 0 PL3_EN 0 PL4_EN 0 "
                                             "PL5_EN 0 RETRY 0 ALGORITHM 0",
                                       {});
        EXPECT_EQ(br::errline_code_text(r), "2681-95");
        EXPECT_EQ(r.message, "[ERROR] Casting_GU 2.5 Failed!");
        EXPECT_TRUE(traces.contains("[ERROR] Only GU 2.5 supported this test!"));
        EXPECT_TRUE(traces.contains("[ERROR] Casting GU2.5 Failed!"));
        EXPECT_EQ(owner->results["268103:Channel"], "2441");
    }
}

// The kw6303-line DUT's LE transmitter test heard by the LE golden unit:
// the level calibrates (2681) and so does the carrier offset (2671).
TEST_F(RfLeGoldenUnit, AGoodDutCalibratesLevelAndOffset)
{
    make(board_model::model2_5, kw6303_key);
    fx::radio_law law = pa_law(-40.0, 2.0);
    law.centre_field = 20;
    hear_through(law);
    board->set_gu_cable_loss(2.0);
    with_dut_chip([](zvsim::vdut::chip_state& s) {
        le_end_when_idle(s);
        s.rf_registers[0x36] = 4 << 2;
        s.rf_registers[0x14] = 14;   // +18 kHz
    });
    auto r = group->run_item(2681, "PL0_EN 1 PL0_MIN -31 PL0_MAX -29 PL1_EN 0 PL2_EN 0 PL3_EN 0 PL4_EN 0 PL5_EN 0 "
                                   "RETRY 0 ALGORITHM 0",
                             {});
    EXPECT_EQ(br::errline_code_text(r), "") << r.message;
    // -30 dBm at code 10; the LE reading is within a dB.
    int code = 0;
    with_dut_chip([&code](zvsim::vdut::chip_state& s) { code = (s.rf_registers[0x36] >> 2) & 0xF; });
    EXPECT_NEAR(code, 10, 1);
    EXPECT_EQ(std::to_string(code), owner->results["268113:PL0dFineStep"]);
    EXPECT_EQ(owner->results.count("268199:TIME"), 1u);

    r = group->run_item(2671, "TOLERANCE 5000 RETRY 0 ALGORITHM 0", {});
    EXPECT_EQ(br::errline_code_text(r), "") << r.message;
    EXPECT_LE(std::abs(std::stod(owner->results["267120:FreqOffs"])), 5000.0);
    int field = 0;
    with_dut_chip([&field](zvsim::vdut::chip_state& s) { field = s.rf_registers[0x14] & 0x1F; });
    EXPECT_NEAR(field, 20, 1);
}

TEST_F(RfLeGoldenUnit, AFailedLeReadingIs80)
{
    // -105 dBm lies below the block's LE rows: the reading fails (-1).
    make(board_model::model2_5, kw6303_key);
    hear_through(pa_law(-105.0));
    with_dut_chip(le_end_when_idle);
    const auto r = group->run_item(2681, "PL0_EN 1 PL0_MIN -10 PL0_MAX -9 PL1_EN 0 PL2_EN 0 PL3_EN 0 PL4_EN 0 "
                                         "PL5_EN 0 RETRY 0 ALGORITHM 0",
                                   {});
    EXPECT_EQ(br::errline_code_text(r), "2681-80");
    EXPECT_EQ(r.message, "[ERROR] GU meas_rf_RSSI -1");
}

}  // namespace
