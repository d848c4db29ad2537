// The RF group's golden-unit routines on the board simulators: the offset
// measurement by board model and the clean-ups the golden-unit items arm.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "benchrun/items/rf/rf_golden_unit.h"
#include "benchrun/support/board_double.h"
#include "golden_unit_site.h"
#include "support/vdut_link.h"

namespace test_rf_golden_unit {

using zvsim::board::board_model;
namespace br = zvbttool::benchrun;

constexpr std::uint16_t leave_rx = 0xFC71;
constexpr std::uint16_t leave_tx = 0xFC73;

class RfGoldenUnit : public zv_test::golden_unit_site {
protected:
    std::size_t board_commands(std::uint16_t opcode)
    {
        const auto opcodes = take_board_opcodes();
        return static_cast<std::size_t>(std::count(opcodes.begin(), opcodes.end(), opcode));
    }
};

// The golden unit's calibrated range (the simulator's default block):
// measured -38000..42000 Hz; a reading outside takes the rough offset 1500.
// Each offset byte reads 4 kHz.
TEST_F(RfGoldenUnit, SerialBoardsMeasureAgainWhenTheFirstIsInRange)
{
    struct offset_case {
        const char* name;
        board_model model;
        std::vector<std::uint8_t> bytes;   // the golden unit's offset readings, three a measurement
        float hz;
    } cases[] = {
        {"2.5, first out of range: one measurement", board_model::model2_5, {20, 20, 20, 2, 2, 2}, 81500.0f},
        {"2.5, first in range: the second, out of range, kept", board_model::model2_5, {2, 2, 2, 20, 20, 20},
         81500.0f},
        {"2, first out of range", board_model::model2, {-10 & 0xFF, -10 & 0xFF, -10 & 0xFF, 2, 2, 2}, -38500.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make(c.model);
        with_dut_chip([](zvsim::vdut::chip_state& s) { s.rf_registers[0x14] = 0x0013; });
        sim_board().program_gu_frequency_offset(c.bytes);
        float hz = 0.0f;
        ASSERT_TRUE(br::gu_measure_freqoffs(*group, hz));
        EXPECT_EQ(hz, c.hz);
        EXPECT_TRUE(traces.contains("RF Reg 0x0014: 0x0013"));
        EXPECT_EQ(group->last_status, 0);
    }
}

TEST_F(RfGoldenUnit, ModelOneTakesItsSixteenReadMeasurement)
{
    // A fresh model 1 site whose golden unit counts a packet a read and
    // reads each offset higher than the last, so the mean tells how many
    // readings were taken.
    const auto fresh_site = [this] {
        make(board_model::model1);
        ASSERT_TRUE(board->start_rx(2441));
        {
            boost::lock_guard<boost::recursive_mutex> guard(board_sim->hci().mutex());
            board_sim->hci().chip().rf.total_step = 1;
        }
        std::vector<std::array<std::uint8_t, 2>> pairs;
        for (int i = 0; i < 40; ++i)
            pairs.push_back({static_cast<std::uint8_t>(0x10 + 4 * i), 0x00});
        sim_board().program_frequency_offset(pairs);
    };
    const auto direct = [&](int reads) {
        fresh_site();
        int hz = 0;
        bool in_range = true;
        EXPECT_EQ(board->measure_freq_offset(reads, hz, in_range), 0);
        return hz;
    };
    const int sixteen = direct(16);
    EXPECT_NE(sixteen, direct(3));
    fresh_site();
    float hz = 0.0f;
    ASSERT_TRUE(br::gu_measure_freqoffs(*group, hz));
    EXPECT_EQ(hz, static_cast<float>(sixteen));
}

TEST_F(RfGoldenUnit, MeasurementFailures)
{
    // A failed register read: no board command.
    make(board_model::model2_5);
    zvsim::vdut::fault refused_read = zv_test::make_fault(zvsim::vdut::fault_kind::fault_kind_status, 0xFC2F);
    refused_read.value = 0x0C;
    device->hci().inject(refused_read);
    float hz = 5.0f;
    EXPECT_FALSE(br::gu_measure_freqoffs(*group, hz));
    EXPECT_TRUE(take_board_opcodes().empty());
    EXPECT_EQ(hz, 5.0f);

    // A golden unit that hears no packet fails its measurement.
    make(board_model::model2);
    {
        boost::lock_guard<boost::recursive_mutex> guard(board_sim->hci().mutex());
        board_sim->hci().chip().rf.total_step = 0;
    }
    EXPECT_FALSE(br::gu_measure_freqoffs(*group, hz));

    // A board of another model: no measurement.
    make(board_model::model2_5);
    const zvbttool::handle<zv_test::board_double> other(new zv_test::board_double(7));
    group = br::make_rf_type(owner.get(), 1, dut, zvbttool::handle<zvbttool::zvbtdev::test_board_type>(other.get()), {});
    EXPECT_FALSE(br::gu_measure_freqoffs(*group, hz));
    EXPECT_EQ(hz, 5.0f);
}

TEST_F(RfGoldenUnit, StopLeavesReceiveThenTransmitWhateverEitherGives)
{
    make(board_model::model2_5);
    group->stop_gu_rx_tx();
    const auto opcodes = take_board_opcodes();
    ASSERT_FALSE(opcodes.empty());
    EXPECT_EQ(opcodes.front(), leave_rx);
    EXPECT_EQ(opcodes.back(), leave_tx);
    EXPECT_TRUE(traces.lines().empty());

    // A refused receive stop is traced; the transmit stop still goes out.
    zvsim::vdut::fault refused = zv_test::make_fault(zvsim::vdut::fault_kind::fault_kind_status, leave_rx);
    refused.value = 0x0C;
    board_sim->hci().inject(refused);
    group->stop_gu_rx_tx();
    EXPECT_TRUE(traces.contains("[ERROR] rf_stop_rx Failed!"));
    EXPECT_FALSE(traces.contains("[ERROR] rf_stop_tx Failed!"));
    EXPECT_GE(board_commands(leave_tx), 1u);
}

TEST_F(RfGoldenUnit, BleEndOnlyOnAModel25Board)
{
    make(board_model::model2);
    group->end_gu_ble_test();
    EXPECT_EQ(traces.lines(), (std::vector<std::string>{"[ERROR] Only GU 2.5 supported this test!",
                                                         "[ERROR] Casting GU2.5 Failed!"}));
    EXPECT_TRUE(take_board_opcodes().empty());

    make(board_model::model2_5);
    group->end_gu_ble_test();
    EXPECT_FALSE(take_board_opcodes().empty());
    EXPECT_FALSE(traces.contains("[ERROR] Casting GU2.5 Failed!"));
}

}  // namespace
