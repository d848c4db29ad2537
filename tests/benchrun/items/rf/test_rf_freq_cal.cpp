// Frequency calibration items: 2580 against the MT8852B hearing the DUT's
// carrier by the site fixture's crystal law (3 kHz a step of RF 0x14, a
// higher step a lower offset), driven through the kw6301 line's own hooks;
// 2581 and 2671 with the golden unit of the board simulators.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "benchrun/items/rf/rf_golden_unit.h"
#include "golden_unit_site.h"
#include "rf_item_rig.h"
#include "sim/fixture/site_fixture.h"
#include "support/device_keys.h"

namespace test_rf_freq_cal {

using zv_test::rf_kind;
namespace br = zvbttool::benchrun;

constexpr std::uint32_t kw6301_key = zv_test::kw6301_001_key;

class RfFreqCal : public zv_test::rf_item_test {
protected:
    ~RfFreqCal() override { unhear(); }

    // A kw6301-line site whose carrier offset is hz_per_step x (centre - crystal field).
    void make_on_air(double centre, double hz_per_step, std::uint16_t start_field = 16)
    {
        make(kw6301_key, rf_kind::mt8852, true, true);
        physics = std::make_unique<zvsim::fixture::site_fixture>(&device->hci(), 1);
        zvsim::fixture::radio_law law;
        law.centre_field = centre;
        law.hz_per_step = hz_per_step;
        physics->set_radio(law);
        mt->program([this](zvsim::rfinst::mt885x_model& m) {
            m.cw_input = [this](long long hz) {
                std::vector<zvsim::rfinst::cw_carrier> heard;
                if (const auto c = physics->cw_carrier(static_cast<int>(hz / 1000000)))
                    heard.push_back({c->power_dbm, c->offset_hz});
                return heard;
            };
        });
        with_chip([start_field](zvsim::vdut::chip_state& s) { s.rf_registers[0x14] = start_field; });
    }
    void unhear()
    {
        if (mt)
            mt->program([](zvsim::rfinst::mt885x_model& m) { m.cw_input = nullptr; });
    }
    // Offset readings on the MT8852B (two queries a reading).
    std::size_t offset_readings()
    {
        const auto log = mt->core.log();
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), "CWRESULT FREQOFF")) / 2;
    }
    int crystal_field()
    {
        int field = 0;
        with_chip([&](zvsim::vdut::chip_state& s) { field = s.rf_registers[0x14] & 0x1F; });
        return field;
    }

    std::unique_ptr<zvsim::fixture::site_fixture> physics;
};

TEST_F(RfFreqCal, InstrumentSearchEndsInItsWindow)
{
    struct cal_case {
        const char* name;
        const char* params;
        double centre;
        double hz_per_step;
        const char* code;
        const char* offset;   // the last measured
        int step;             // the last measured step
    } cases[] = {
        // 16: +12 kHz, 23: -9 kHz, 19: +3 kHz, on the window's edge.
        {"edge of the window", "TOLERANCE 3000 RETRY 0 ALGORITHM 0", 20, 3000, "", "3000.00", 19},
        {"lower edge", "TOLERANCE 3000 RETRY 0 ALGORITHM 0", 18, 3000, "", "-3000.00", 19},
        // 8 kHz a step: +4 kHz at 20, -4 kHz at 21; the search stops between them.
        {"ALGORITHM 1 accepts a stuck search inside TOLERANCE", "TOLERANCE 5000 RETRY 0 ALGORITHM 1", 20.5, 8000, "",
         "4000.00", 20},
        {"ALGORITHM 0 does not", "TOLERANCE 3000 RETRY 0 ALGORITHM 0", 20.5, 8000, "2580-60", "4000.00", 20},
        {"ALGORITHM 1 outside TOLERANCE", "TOLERANCE 3500 RETRY 0 ALGORITHM 1", 20.5, 8000, "2580-60", "4000.00", 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make_on_air(c.centre, c.hz_per_step);
        const auto r = run(2580, c.params);
        EXPECT_EQ(br::errline_code_text(r), c.code) << r.message;
        EXPECT_EQ(result("258020:FreqOffs"), c.offset);
        EXPECT_EQ(result("258030:FineStep"), std::to_string(c.step));
        EXPECT_EQ(result("258010:Channel"), "2441");
        EXPECT_EQ(crystal_field(), c.step);
        // A 5-bit range converges in at most 6 readings.
        EXPECT_LE(offset_readings(), 6u);
        EXPECT_EQ(has_result("258099:TIME"), std::string(c.code).empty());
        if (!std::string(c.code).empty()) {
            EXPECT_EQ(r.message, "[ERROR] binary_search out of range max:21, min:20, current:20");
        }
        unhear();
    }
}

TEST_F(RfFreqCal, NarrowWindowWithAlgorithmOne)
{
    // TOLERANCE 5000 with ALGORITHM 1 aims at +-3000 Hz: 4.5 kHz at step 19
    // is not taken while the search can still move.
    make_on_air(20.5, 3000);
    EXPECT_EQ(br::errline_code_text(run(2580, "TOLERANCE 5000 RETRY 0 ALGORITHM 1")), "");
    EXPECT_EQ(result("258015:FOLimit"), "5000");
    const double offset = std::stod(result("258020:FreqOffs"));
    EXPECT_LE(std::abs(offset), 3000.0);
}

TEST_F(RfFreqCal, NothingMeasuredBeforeTheChecks)
{
    // A failed previous result comes back unchanged; the DUT is not touched.
    make_on_air(20, 3000);
    const br::errline_type previous(2000, 5, "earlier");
    const auto r = run(2580, "TOLERANCE 3000 RETRY 0 ALGORITHM 0", previous);
    EXPECT_EQ(br::errline_code_text(r), "2000-05");
    EXPECT_EQ(r.message, "earlier");
    EXPECT_TRUE(take_opcodes().empty());

    // A missing key: 98 with an empty text, FOLimit already written.
    const auto missing = run(2580, "TOLERANCE 3000 RETRY 0");
    EXPECT_EQ(br::errline_code_text(missing), "2580-98");
    EXPECT_EQ(missing.message, "");
    EXPECT_EQ(result("258015:FOLimit"), "3000");

    // No RF instrument: 97 before any DUT command.
    make(kw6301_key, rf_kind::none, true, true);
    const auto r97 = run(2580, "TOLERANCE 3000 RETRY 0 ALGORITHM 0");
    EXPECT_EQ(br::errline_code_text(r97), "2580-97");
    EXPECT_EQ(r97.message, "instrument point");
    EXPECT_TRUE(take_opcodes().empty());
}

using zvsim::board::board_model;

class RfFreqCalGoldenUnit : public zv_test::golden_unit_site {};

TEST_F(RfFreqCalGoldenUnit, LeCalibrationNeedsAModel25Board)
{
    for (const board_model model : {board_model::model1, board_model::model2}) {
        make(model, kw6301_key);
        const auto r = group->run_item(2671, "TOLERANCE 3000 RETRY 0 ALGORITHM 0", {});
        EXPECT_EQ(br::errline_code_text(r), "2671-95");
        EXPECT_EQ(r.message, "Casting GU 2.5 Failed!");
        // The LE clean-up ran and said so.
        EXPECT_TRUE(traces.contains("[ERROR] Only GU 2.5 supported this test!"));
        EXPECT_TRUE(traces.contains("[ERROR] Casting GU2.5 Failed!"));
        EXPECT_EQ(owner->results["267110:Channel"], "2441");
    }
}

TEST_F(RfFreqCalGoldenUnit, LinkWordInTheDutsTestModeAndCleanUpAfterAFailedMeasurement)
{
    make(board_model::model2_5, kw6301_key);
    const std::uint32_t word = (board->get_random_key() & 0xFFFFFF00u) | 0xAAu;
    {
        // The golden unit hears nothing.
        boost::lock_guard<boost::recursive_mutex> guard(board_sim->hci().mutex());
        board_sim->hci().chip().rf.total_step = 0;
    }
    const auto r = group->run_item(2581, "TOLERANCE 3000 RETRY 0 ALGORITHM 0", {});
    EXPECT_EQ(br::errline_code_text(r), "2581-80");
    EXPECT_EQ(r.message, "GU gu_measure_freqoffs Failed");
    EXPECT_EQ(owner->results["258110:Channel"], "2441");
    EXPECT_EQ(owner->results.count("258199:TIME"), 0u);
    // The DUT entered its test link with the golden unit's word.
    with_dut_chip([word](zvsim::vdut::chip_state& s) {
        const zvbttool::byte_vector expected = {static_cast<std::uint8_t>(word >> 24),
                                                static_cast<std::uint8_t>(word >> 16),
                                                static_cast<std::uint8_t>(word >> 8), 0xAA};
        EXPECT_NE(std::search(s.rf.test_mode.begin(), s.rf.test_mode.end(), expected.begin(), expected.end()),
                  s.rf.test_mode.end());
    });
    // The golden unit received on that word and was stopped afterwards.
    EXPECT_EQ(sim_board().test_modes().address_word, word);
    const auto opcodes = take_board_opcodes();
    ASSERT_GE(opcodes.size(), 2u);
    EXPECT_NE(std::find(opcodes.begin(), opcodes.end(), 0xFC71), opcodes.end());
    EXPECT_EQ(opcodes.back(), 0xFC73);
    EXPECT_FALSE(sim_board().test_modes().receiving);
}

// The DUT's carrier as the golden unit hears it: 0 Hz at crystal field 20,
// 3 kHz a step; the DUT starts at field 16 (+12 kHz).
zvsim::fixture::radio_law gu_crystal_law()
{
    zvsim::fixture::radio_law law;
    law.centre_field = 20;
    law.hz_per_step = 3000;
    law.gu_loss_db = 2.0;
    return law;
}

// A good kw6301-line DUT in its test link with the golden unit calibrates on
// every board model: the offset ends in the window and the finish hook
// stores the crystal field (RF 0x14's record in the DUT's EEPROM).
TEST_F(RfFreqCalGoldenUnit, AGoodDutCalibratesThroughTheGoldenUnitOnEveryModel)
{
    for (const board_model model : {board_model::model1, board_model::model2, board_model::model2_5}) {
        SCOPED_TRACE(static_cast<int>(model));
        make(model, kw6301_key);
        hear_through(gu_crystal_law());
        with_dut_chip([](zvsim::vdut::chip_state& s) { s.rf_registers[0x14] = 0x0310; });
        const auto r = group->run_item(2581, "TOLERANCE 5000 RETRY 0 ALGORITHM 0", {});
        EXPECT_EQ(br::errline_code_text(r), "") << r.message;
        const double offset = std::stod(owner->results["258120:FreqOffs"]);
        EXPECT_LE(std::abs(offset), 5000.0);
        EXPECT_EQ(owner->results.count("258199:TIME"), 1u);
        int field = 0;
        with_dut_chip([&field](zvsim::vdut::chip_state& s) { field = s.rf_registers[0x14] & 0x1F; });
        EXPECT_EQ(std::to_string(field), owner->results["258130:FineStep"]);
        EXPECT_NEAR(field, 20, 1);
        // The golden unit was stopped at the end.
        EXPECT_FALSE(sim_board().test_modes().receiving);
    }
}

// A DUT whose test link carries another word than the golden unit's: the
// golden unit hears nothing and the first measurement fails with 80.
TEST_F(RfFreqCalGoldenUnit, AGoldenUnitOnAnotherWordHearsNothing)
{
    make(board_model::model2_5, kw6301_key);
    hear_through(gu_crystal_law());
    const auto test_mode = device->hci().handler(0xFC02);
    device->hci().set_handler(0xFC02, [test_mode](zvsim::vdut::controller& c, const zvsim::vdut::hci_command& cmd) {
        zvsim::vdut::hci_command other = cmd;
        if (other.parameters.size() == 21)
            other.parameters[14] ^= 0x01;   // the word's second byte
        return test_mode(c, other);
    });
    const auto r = group->run_item(2581, "TOLERANCE 5000 RETRY 0 ALGORITHM 0", {});
    EXPECT_EQ(br::errline_code_text(r), "2581-80");
    EXPECT_EQ(r.message, "GU gu_measure_freqoffs Failed");
    EXPECT_EQ(owner->results.count("258120:FreqOffs"), 0u);
}

TEST_F(RfFreqCalGoldenUnit, PreviousFailureKeepsTheChannelWritten)
{
    make(board_model::model2_5, kw6301_key);
    const br::errline_type previous(2000, 5, "earlier");
    const auto r = group->run_item(2581, "TOLERANCE 3000", previous);
    EXPECT_EQ(br::errline_code_text(r), "2000-05");
    EXPECT_EQ(owner->results["258110:Channel"], "2441");
    EXPECT_TRUE(take_board_opcodes().empty());
}

}  // namespace
