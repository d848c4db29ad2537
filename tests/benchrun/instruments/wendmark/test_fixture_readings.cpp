// The site fixture read through the board simulators by the station's own
// board drivers: a DUT's trim code becomes the board's SAR code through the
// board's calibration (model 2's SAR rows, model 1's SAR points), so the
// voltage the driver reports lies within one SAR step of the rail's law;
// refusals fail the measurement; channels without a source keep the
// programmed series; the board's lines reach the fixture. The golden unit
// hears the DUT's packets through the fixture's radio: the driver's offset
// and RSSI readings give back the DUT's carrier to the registers'
// resolution, and nothing while the DUT sends elsewhere.

#include <gtest/gtest.h>

#include <cmath>

#include "benchrun/instruments/wendmark/board_fixture.h"
#include "benchrun/instruments/wendmark/gu_calibration.h"
#include "benchrun/instruments/wendmark/serial_board_fixture.h"
#include "benchrun/support/trim_rails.h"

namespace test_fixture_readings {

namespace fx = zvsim::fixture;

// The buck of an audio-line DUT: 1.80 V at code 8, 12.5 mV a code.
fx::rail buck_rail() { return zv_test::linear_rail(fx::audio_line::buck_pwm, 1.80, 8, 0.0125); }

double law(int code) { return 1.80 + 0.0125 * (code - 8); }

void set_code(zvsim::vdut::controller& dut, int code)
{
    boost::lock_guard<boost::recursive_mutex> guard(dut.mutex());
    dut.chip().pmu_registers[0x03] = static_cast<std::uint16_t>(code);
}

class FixtureOnModel2 : public board_test::serial_board {
public:
    FixtureOnModel2() : serial_board(board_test::board_model::model2) {}
    // The DUT and fixture go before the board: unwired first.
    ~FixtureOnModel2() override { sim_board().wire_dut(nullptr); }
    void SetUp() override
    {
        ASSERT_TRUE(open_new_board());
        sim_board().wire_dut(&dut, &physics);
        physics.add_rail(1, buck_rail());
        ASSERT_TRUE(board->SetVoltageMode(1));
    }
    zvsim::vdut::controller dut;
    fx::site_fixture physics;
};

TEST_F(FixtureOnModel2, ARailReadsWithinOneSarStepOfItsLaw)
{
    const zvbttool::zvbtdev::gu_calibration& cal = board->calibration();
    for (int code = 0; code <= 15; ++code) {
        SCOPED_TRACE(code);
        set_code(dut, code);
        double volts = 0.0;
        ASSERT_TRUE(board->GetVoltage(volts));
        // The SAR step around the law's voltage, by the station's own conversion.
        int sar = 0;
        double below = 0.0;
        double above = 0.0;
        while (zvbttool::zvbtdev::sar_to_voltage(cal, sar + 1, above) && above <= law(code))
            ++sar;
        ASSERT_TRUE(zvbttool::zvbtdev::sar_to_voltage(cal, sar, below));
        EXPECT_LE(std::abs(volts - law(code)), above - below);
    }
    EXPECT_EQ(physics.readings(), 16u * 5u);
}

TEST_F(FixtureOnModel2, RefusalsSeriesAndLines)
{
    physics.refuse_reading(2);
    double volts = 0.0;
    EXPECT_FALSE(board->GetVoltage(volts));
    EXPECT_EQ(volts, -99.99);
    EXPECT_TRUE(board->GetVoltage(volts));

    // A channel without a source reads the programmed series.
    ASSERT_TRUE(board->SetVoltageMode(0));
    sim_board().program_supply_sar({250});
    ASSERT_TRUE(board->GetVoltageOnce(volts));
    EXPECT_NEAR(volts, 1.0 + 150 * 1.0 / 3000, 1e-9);

    // Modes 1 and 2 drive the same pins: both read channel 1.
    ASSERT_TRUE(board->SetVoltageMode(2));
    EXPECT_EQ(sim_board().voltage_channel(), 1);

    ASSERT_TRUE(board->PowerOnCB(true, false));
    ASSERT_TRUE(board->PowerControl(2, true));
    ASSERT_TRUE(board->SetControlBit30(true));
    const fx::board_lines lines = physics.lines();
    EXPECT_TRUE(lines.powered);
    EXPECT_EQ(lines.supply_type, 2);
    EXPECT_TRUE(lines.mfb);
    EXPECT_FALSE(lines.adapter);
}

class FixtureOnModel1 : public board_test::wendmark_on_board {
public:
    ~FixtureOnModel1() override { sim_board().wire_dut(nullptr); }
    void SetUp() override
    {
        wendmark_on_board::SetUp();
        sim_board().wire_dut(&dut, &physics);
        physics.add_rail(1, buck_rail());
        ASSERT_TRUE(board->SetVoltageMode(1));
    }
    zvsim::vdut::controller dut;
    fx::site_fixture physics;
};

TEST_F(FixtureOnModel1, ARailReadsWithinOneSarStepOfItsLaw)
{
    // The default SAR points: 1.80 V at code 200, 3.30 V at 500: 5 mV a code.
    for (const int code : {0, 5, 8, 15}) {
        SCOPED_TRACE(code);
        set_code(dut, code);
        double volts = 0.0;
        ASSERT_TRUE(board->GetVoltage(volts));
        EXPECT_LE(std::abs(volts - law(code)), 0.005 + 1e-6);
    }
    physics.refuse_reading(0);
    double volts = 0.0;
    EXPECT_FALSE(board->GetVoltage(volts));
}

// ---- the golden unit hearing the DUT --------------------------------------------------------

constexpr std::uint32_t sync_word = 0x5A3C96E1;
constexpr int gu_mhz = 2441;

// The DUT sends packets on a channel with a sync word, its crystal field and TX power byte set.
void dut_sends(zvsim::vdut::controller& dut, int mhz, std::uint32_t word, int field, int power_byte)
{
    boost::lock_guard<boost::recursive_mutex> guard(dut.mutex());
    auto& chip = dut.chip();
    chip.xmem[0xBA23] = 0x81;
    chip.xmem[0xBC22] = static_cast<std::uint8_t>(mhz + 30);
    for (int i = 0; i < 4; ++i)
        chip.xmem[0xB810 + i] = static_cast<std::uint8_t>(word >> (8 * i));
    chip.rf_registers[0x14] = static_cast<std::uint16_t>(0x0300 | field);
    chip.rf_registers[0x0B] = static_cast<std::uint16_t>(power_byte);
}

void dut_stops(zvsim::vdut::controller& dut)
{
    boost::lock_guard<boost::recursive_mutex> guard(dut.mutex());
    dut.chip().xmem[0xBA23] = 0x01;
}

// The DUT in its golden-unit test link (0xFC02 mode 4) with the word on the channel index.
void dut_in_test_link(zvsim::vdut::controller& dut, int index, std::uint32_t word)
{
    boost::lock_guard<boost::recursive_mutex> guard(dut.mutex());
    auto& chip = dut.chip();
    chip.xmem[0xBA23] = 0x01;
    chip.rf.test_mode = zvbttool::byte_vector(21, 0x00);
    chip.rf.test_mode[2] = 4;
    chip.rf.test_mode[4] = static_cast<std::uint8_t>(index);
    for (int i = 0; i < 4; ++i)
        chip.rf.test_mode[13 + i] = static_cast<std::uint8_t>(word >> (24 - 8 * i));
    chip.rf.test_mode_running = true;
    chip.rf_registers[0x14] = 12;   // +12 kHz
    chip.rf_registers[0x0B] = 20;   // -20 dBm
}

// The golden unit hears the DUT's test link on its own word and channel only.
void check_golden_unit_hears_test_link(zvbttool::zvbtdev::test_board_type& board, zvsim::vdut::controller& dut,
                                       double hz_resolution)
{
    board.set_gu_cable_loss(2.0);
    ASSERT_TRUE(board.init_rx(sync_word));
    ASSERT_TRUE(board.start_rx(gu_mhz));
    dut_in_test_link(dut, gu_mhz - 2402, sync_word);
    int hz = 0;
    bool in_range = false;
    ASSERT_EQ(board.measure_freq_offset(8, hz, in_range), 0);
    EXPECT_NEAR(hz, 12000.0, hz_resolution);
    double dbm = 0.0;
    ASSERT_EQ(board.Get_RSSI(1, dbm), 0);
    EXPECT_NEAR(dbm, -20.0, 0.6);
    dut_in_test_link(dut, gu_mhz - 2402, sync_word ^ 0x100);
    EXPECT_EQ(board.Get_RSSI(1, dbm), -4);
    EXPECT_EQ(board.measure_freq_offset(8, hz, in_range), -1);
    dut_in_test_link(dut, gu_mhz - 2403, sync_word);
    EXPECT_EQ(board.Get_RSSI(1, dbm), -4);
}

// 3 kHz a field step below field 16; -30 dBm at byte 0, 0.5 dB a step; 2 dB to the golden unit.
fx::radio_law gu_law()
{
    fx::radio_law l;
    l.gu_loss_db = 2.0;
    return l;
}

struct heard_case {
    int field;
    int power_byte;
    double offset_hz;    // what the station should read
    double dbm;
    bool in_range;       // models 2 and 2.5
};
constexpr heard_case heard_cases[] = {
    {12, 20, 12000.0, -20.0, true},
    {20, 40, -12000.0, -10.0, true},
    // Beyond the block's measured range the rough offset is added back: no in-range flag.
    {0, 0, 48000.0, -30.0, false},
};

// The golden unit's readings of the DUT, within the registers' resolution;
// none once the DUT sends another word or stops.
void check_golden_unit_hears(zvbttool::zvbtdev::test_board_type& board, zvsim::vdut::controller& dut, bool model1,
                             double hz_resolution, double db_resolution)
{
    board.set_gu_cable_loss(2.0);
    ASSERT_TRUE(board.init_rx(sync_word));
    ASSERT_TRUE(board.start_rx(gu_mhz));
    for (const heard_case& c : heard_cases) {
        SCOPED_TRACE(c.field);
        dut_sends(dut, gu_mhz, sync_word, c.field, c.power_byte);
        int hz = 0;
        bool in_range = true;
        ASSERT_EQ(board.measure_freq_offset(8, hz, in_range), 0);
        EXPECT_NEAR(hz, c.offset_hz, hz_resolution);
        EXPECT_EQ(in_range, !model1 && c.in_range);
        double dbm = 0.0;
        ASSERT_EQ(board.Get_RSSI(1, dbm), 0);
        EXPECT_NEAR(dbm, c.dbm, db_resolution);
    }
    int hz = 0;
    bool in_range = false;
    double dbm = 0.0;
    dut_sends(dut, gu_mhz, sync_word ^ 1, 12, 20);
    EXPECT_EQ(board.Get_RSSI(1, dbm), -4);
    EXPECT_EQ(board.measure_freq_offset(8, hz, in_range), -1);
    dut_sends(dut, gu_mhz + 1, sync_word, 12, 20);
    EXPECT_EQ(board.Get_RSSI(1, dbm), -4);
    dut_sends(dut, gu_mhz, sync_word, 12, 20);
    dut_stops(dut);
    EXPECT_EQ(board.Get_RSSI(1, dbm), -4);
}

TEST_F(FixtureOnModel1, TheGoldenUnitHearsTheDutsPacketsThroughTheFixture)
{
    physics.set_radio(gu_law());
    // The offset register's step is about 161 Hz; the gain is whole dB.
    check_golden_unit_hears(*board, dut, true, 161.0, 0.5);
}

TEST_F(FixtureOnModel2, TheGoldenUnitHearsTheDutsPacketsThroughTheFixture)
{
    physics.set_radio(gu_law());
    // The offset register's step is 4 kHz; the gain is whole dB, mapped through the RSSI rows.
    check_golden_unit_hears(*board, dut, false, 2000.0, 0.6);
}

TEST_F(FixtureOnModel1, TheGoldenUnitHearsTheDutsTestLinkOnItsWordAndChannel)
{
    physics.set_radio(gu_law());
    check_golden_unit_hears_test_link(*board, dut, 161.0);
}

TEST_F(FixtureOnModel2, TheGoldenUnitHearsTheDutsTestLinkOnItsWordAndChannel)
{
    physics.set_radio(gu_law());
    check_golden_unit_hears_test_link(*board, dut, 2000.0);
}

class FixtureOnModel2_5 : public board_test::serial_board {
public:
    FixtureOnModel2_5() : serial_board(board_test::board_model::model2_5) {}
    ~FixtureOnModel2_5() override { sim_board().wire_dut(nullptr); }
    void SetUp() override
    {
        ASSERT_TRUE(open_new_board());
        sim_board().wire_dut(&dut, &physics);
        physics.set_radio(gu_law());
    }
    zvsim::vdut::controller dut;
    fx::site_fixture physics;
};

TEST_F(FixtureOnModel2_5, TheGoldenUnitHearsTheDutsPacketsThroughTheFixture)
{
    check_golden_unit_hears(*board, dut, false, 2000.0, 0.6);
}

TEST_F(FixtureOnModel2_5, TheGoldenUnitHearsTheDutsTestLinkOnItsWordAndChannel)
{
    check_golden_unit_hears_test_link(*board, dut, 2000.0);
}

// The LE receiver test hears the DUT's LE transmitter test on its channel:
// the level through the block's LE rows, the offset as in a test link.
TEST_F(FixtureOnModel2_5, TheLeReceiverHearsTheDutsLeTransmitterTest)
{
    board->set_gu_cable_loss(2.0);
    const auto dut_le_test = [this](std::uint8_t test, std::uint8_t channel) {
        boost::lock_guard<boost::recursive_mutex> guard(dut.mutex());
        dut.chip().le_test = test;
        dut.chip().le_channel = channel;
        dut.chip().rf_registers[0x14] = 20;   // -12 kHz
        dut.chip().rf_registers[0x0B] = 30;   // -15 dBm
    };
    auto& two_five = board25();
    ASSERT_TRUE(two_five.start_ble_rx_test(19, 1000));
    dut_le_test(1, 19);
    double dbm = 0.0;
    ASSERT_EQ(board->Get_RSSI(2, dbm), 0);
    EXPECT_NEAR(dbm, -15.0, 0.6);
    int hz = 0;
    bool in_range = false;
    ASSERT_EQ(board->measure_freq_offset(3, hz, in_range), 0);
    EXPECT_NEAR(hz, -12000.0, 2000.0);
    dut_le_test(1, 20);
    EXPECT_EQ(board->Get_RSSI(2, dbm), -4);
    dut_le_test(1, 19);
    std::uint16_t packets = 0;
    ASSERT_TRUE(two_five.end_ble_test(packets, 1000));
    EXPECT_EQ(board->Get_RSSI(2, dbm), -4);
}

}  // namespace
