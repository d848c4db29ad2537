// The site fixture read through the board simulators by the station's own
// board drivers: a DUT's trim code becomes the board's SAR code through the
// board's calibration (model 2's SAR rows, model 1's SAR points), so the
// voltage the driver reports lies within one SAR step of the rail's law;
// refusals fail the measurement; channels without a source keep the
// programmed series; the board's lines reach the fixture.

#include <gtest/gtest.h>

#include <cmath>

#include "benchrun/instruments/board_fixture.h"
#include "benchrun/instruments/gu_calibration.h"
#include "benchrun/instruments/serial_board_fixture.h"
#include "benchrun/support/trim_rails.h"

namespace {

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

}  // namespace
