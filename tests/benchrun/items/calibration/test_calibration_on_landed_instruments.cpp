// The calibrations on the station's own drivers: the crystal trim on the
// MT8852B driver over the simulated instrument's programmed CW readings, and
// the golden-unit calibration on board model 1's driver over the simulated
// board's programmed frequency-offset samples.

#include "benchrun/instruments/wendmark/board_fixture.h"
#include "benchrun/instruments/can885x/can885x.h"
#include "benchrun/instruments/mt885x_bench.h"
#include "benchrun/items/calibration/crystal_trim.h"
#include "benchrun/items/calibration/gu_frequency_calibration.h"
#include "benchrun/items/calibration/tx_power_trim.h"
#include "radio_rig.h"

namespace test_calibration_on_landed_instruments {

using radio_test::radio_dut;
using zvbttool::byte_vector;
using zvbttool::handle;
using zvbttool::benchrun::calibration_context;
using zvbttool::benchrun::trim_trace;

constexpr std::uint32_t key_8bit = 0x00018001;

// Runs the whole search against scripted answers. The start field 16 reads +12000 Hz, outside the
// 2000 Hz tolerance, so the field goes up to 23; -9000 Hz brings it back to 20, where the offset
// is 0.
TEST(calibration_on_landed_instruments, crystal_trim_on_the_mt8852b)
{
    zv_test::mt885x_bench bench;
    handle<zvbttool::zvbtdev::Can885x> meter = radio_test::open_mt8852b();
    ASSERT_TRUE(meter);
    // Each reading settles on two equal answers.
    bench.program([](auto& m) {
        m.powers = {"-10"};
        // Five answers serve three readings. The closing 0 stands once, so the simulated
        // instrument has to repeat its last answer for the third reading to settle.
        m.freq_offsets = {"12000", "12000", "-9000", "-9000", "0"};
    });

    zv_test::dut_on_vdut<radio_dut> dut(key_8bit);
    dut.with_chip([](zvsim::vdut::chip_state& s) {
        // The crystal value lies in the EEPROM high byte first, so these two bytes make 0x0010,
        // field 16.
        s.eeprom[0x50] = 0x00;
        s.eeprom[0x51] = 0x10;
    });
    calibration_context ctx;
    // The second device, the golden unit's board, stays empty because this trim measures with the
    // meter alone.
    ctx.set_devices(handle<zvbttool::zvbtdev::dutbase_type>(&dut.dut()), {}, meter);
    std::uint8_t trim = 0;
    float highest = -99.0f;
    float offset = 1.0f;
    trim_trace trace;
    ASSERT_TRUE(zvbttool::benchrun::frequency_trim(ctx, 2000, 2441, 0, trim, highest, offset, trace));
    EXPECT_EQ(trace.size(), 3u);
    EXPECT_EQ(trim, 0x14);
    // The start value of -99 lies far below the reading, so -10 here shows that the power was
    // really measured.
    EXPECT_FLOAT_EQ(highest, -10.0f);
    EXPECT_FLOAT_EQ(offset, 0.0f);
    bench.program([](auto& m) {
        EXPECT_EQ(m.mode, "CWMEAS");
        // The frequency is kept in Hz. 2441000000 does not fit a signed 32-bit integer, hence the
        // LL suffix.
        EXPECT_EQ(m.cw_frequency_hz, 2441000000LL);
    });
    dut.with_chip([](zvsim::vdut::chip_state& s) {
        EXPECT_EQ(s.eeprom[0x50], 0x00);
        EXPECT_EQ(s.eeprom[0x51], 0x14);
    });
    // Drops the context's handles while the DUT and the meter still exist; the DUT is a local
    // object that the handle merely points to.
    ctx.set_devices({}, {}, {});
    meter->close();
}

// The instrument's CW input hears the DUTs whose carrier runs on its frequency.
std::vector<zvsim::rfinst::cw_carrier> carriers_at(long long hz, const std::vector<zvsim::vdut::controller*>& duts,
                                                   const zv_test::dut_radio_law& law)
{
    std::vector<zvsim::rfinst::cw_carrier> heard;
    for (zvsim::vdut::controller* dut : duts) {
        const zv_test::dut_emission e = zv_test::dut_emits(*dut);
        // The match is exact to the hertz: channel 39 is heard at 2441000000 Hz and nowhere else.
        // A DUT without a carrier, or on another channel, adds nothing, so the list can be empty,
        // and two entries mean two carriers in one reading.
        if (e.carrier && hz == (2402LL + e.carrier_channel) * 1000000LL)
            heard.push_back({law.power_dbm(e.txpower), law.offset_hz(e.crystal)});
    }
    return heard;
}


// Repeats the crystal trim with readings that follow the DUT's registers instead of a script, then
// trims the power on the same connection.
TEST(calibration_on_landed_instruments, crystal_and_power_trims_on_the_mt8852b_hearing_the_dut)
{
    zv_test::mt885x_bench bench;
    zv_test::dut_on_vdut<radio_dut> dut(key_8bit);
    zv_test::dut_radio_law law;
    // Centre 20 and 3000 Hz a step give the scripted numbers of the test above: field 16 reads (20
    // - 16) x 3000 = +12000 Hz and field 23 reads -9000 Hz.
    law.centre_field = 20;
    law.hz_per_step = 3000;
    bench.program([&](auto& m) {
        // The instrument calls this for a reading, so a field written between two readings changes
        // the next answer. The law is copied, while the DUT is captured by reference and has to
        // outlive the last reading.
        m.cw_input = [&dut, law](long long hz) { return carriers_at(hz, {&dut.chip()}, law); };
    });
    handle<zvbttool::zvbtdev::Can885x> meter = radio_test::open_mt8852b();
    ASSERT_TRUE(meter);
    dut.with_chip([](zvsim::vdut::chip_state& s) {
        s.eeprom[0x50] = 0x00;
        s.eeprom[0x51] = 0x10;
        s.eeprom[0x40] = 16;   // TX power level 0: -22 dBm
        s.rf_registers[0x0B] = 0x5500;
    });
    calibration_context ctx;
    ctx.set_devices(handle<zvbttool::zvbtdev::dutbase_type>(&dut.dut()), {}, meter);
    std::uint8_t trim = 0;
    float highest = -99.0f;
    float offset = 1.0f;
    trim_trace trace;
    ASSERT_TRUE(zvbttool::benchrun::frequency_trim(ctx, 2000, 2441, 0, trim, highest, offset, trace));
    EXPECT_EQ(trace.size(), 3u);
    EXPECT_EQ(trim, 0x14);
    float power = 0.0f;
    // The target window runs from -12 to -11 dBm. From field 16 at -22 dBm to field 37 at -11.5
    // dBm is 21 steps of half a dB, which lands inside it. The crystal result in trim is
    // overwritten.
    ASSERT_TRUE(zvbttool::benchrun::tx_power_trim(ctx, 0, -11.0f, -12.0f, 2441, 0, trim, power));
    EXPECT_EQ(trim, 37);
    EXPECT_FLOAT_EQ(power, -11.5f);
    // With one DUT on the air, a collision would mean the carrier was counted twice.
    bench.program([](auto& m) { EXPECT_EQ(m.collisions, 0); });
    ctx.set_devices({}, {}, {});
    meter->close();
}

// Brings the carriers up one after the other and takes a reading at each stage: none, one, then
// both on the same channel.
TEST(calibration_on_landed_instruments, two_carriers_in_one_reading_collide)
{
    zv_test::mt885x_bench bench;
    zv_test::dut_on_vdut<radio_dut> first(key_8bit);
    zv_test::dut_on_vdut<radio_dut> second(key_8bit);
    zv_test::dut_radio_law law;
    // The two fields differ so that the offsets differ too; a reading that simply picked one of
    // the carriers could then be recognised.
    first.with_chip([](zvsim::vdut::chip_state& s) { s.rf_registers[0x14] = 10; });
    second.with_chip([](zvsim::vdut::chip_state& s) { s.rf_registers[0x14] = 20; });
    bench.program([&](auto& m) {
        m.cw_input = [&first, &second, law](long long hz) {
            return carriers_at(hz, {&first.chip(), &second.chip()}, law);
        };
    });
    handle<zvbttool::zvbtdev::Can885x> meter = radio_test::open_mt8852b();
    ASSERT_TRUE(meter);
    const zvbttool::zvbtdev::rf_param_map keys{{zvbttool::zvbtdev::_RfIn_Freq, 2441.0f},
                                               {zvbttool::zvbtdev::_RfIn_Cw_Gate, 1.0f}};
    float reading = 0.0f;
    ASSERT_TRUE(meter->GetPower(keys, reading));
    // With no carrier on the frequency, GetPower still succeeds and returns the no-signal level,
    // so a caller has to judge the value and not the return alone.
    EXPECT_FLOAT_EQ(reading, std::stof(bench.model.no_signal_power));

    // Starts the carrier on channel 39, which is 2402 + 39 = 2441 MHz, the frequency in the keys.
    ASSERT_EQ(first.dut().rf_test(2, 39, 3, 0), 0);
    ASSERT_TRUE(meter->GetFrequency(keys, reading));
    EXPECT_FLOAT_EQ(reading, static_cast<float>(law.offset_hz(10)));

    ASSERT_EQ(second.dut().rf_test(2, 39, 3, 0), 0);
    ASSERT_TRUE(meter->GetFrequency(keys, reading));
    // Neither DUT's own offset may come back once both transmit.
    EXPECT_NE(reading, static_cast<float>(law.offset_hz(10)));
    EXPECT_NE(reading, static_cast<float>(law.offset_hz(20)));
    bench.program([](auto& m) { EXPECT_GT(m.collisions, 0); });
    meter->close();
}

// An empty subclass gives these tests a suite name of their own while keeping the fixture's board
// and chip helpers.
class gu_calibration_on_model_1 : public board_test::wendmark_on_board {};

TEST_F(gu_calibration_on_model_1, two_point_calibration_by_bisection)
{
    using pair = std::array<std::uint8_t, 2>;
    with_chip([](zvsim::vdut::chip_state& s) { s.rf.total_step = 1; });
    // 16 samples a reading: raw 16 gives -1929 Hz, raw 28 gives -1 Hz.
    sim_board().program_frequency_offset(std::vector<pair>(16, pair{0x10, 0x00}));
    // Queued behind the first set, so the second reading gets these samples. There is no third
    // set: the search has to end after two readings.
    sim_board().program_frequency_offset(std::vector<pair>(16, pair{0x1C, 0x00}));

    zv_test::dut_on_vdut<radio_dut> dut(key_8bit);
    // The start field is placed in the RF register here, not in the EEPROM. A negative offset at
    // field 16 halves it to the 8 expected in the second trace entry.
    dut.with_chip([](zvsim::vdut::chip_state& s) { s.rf_registers[0x14] = 0x0010; });
    calibration_context ctx;
    // The board takes the meter's place: the golden unit measures the offset and the meter handle
    // stays empty.
    ctx.set_devices(handle<zvbttool::zvbtdev::dutbase_type>(&dut.dut()), board, {});
    std::uint8_t trim = 0;
    float offset = 0.0f;
    trim_trace trace;
    ASSERT_TRUE(zvbttool::benchrun::frequency_calibration_two_point(ctx, 1000, 2441, 0, false, 0, trim, offset,
                                                                    trace));
    ASSERT_EQ(trace.size(), 2u);
    // -1929 Hz is outside the 1000 Hz tolerance, which forces one step; -1 Hz then ends the
    // search.
    EXPECT_FLOAT_EQ(trace[0].offset, -1929.0f);
    EXPECT_EQ(trace[1].field, 8);
    EXPECT_FLOAT_EQ(offset, -1.0f);
    EXPECT_EQ(trim, 0x08);
    dut.with_chip([](zvsim::vdut::chip_state& s) {
        EXPECT_EQ(s.eeprom[0x50], 0x00);
        EXPECT_EQ(s.eeprom[0x51], 0x08);
    });
    // The golden unit received on the DUT's frequency with the board's sync word.
    const std::vector<std::string> writes = take_register_writes();
    // 0xA7 is 0x80 plus channel 39. The search covers the whole list, so the position of the write
    // does not matter.
    EXPECT_NE(std::find(writes.begin(), writes.end(), "BC22=A7"), writes.end());
    ctx.set_devices({}, {}, {});
}

}  // namespace
