// Items 2590 (gain peaking by the MT8852B's powers), 2550 (thermal value)
// and 2525 (band-pass filter self-measurements) through the kw6301 line's
// own hooks on a virtual DUT.

#include <gtest/gtest.h>

#include "rf_item_rig.h"
#include "support/device_keys.h"
#include "support/vdut_link.h"

namespace test_rf_block_items {

using zv_test::rf_kind;
namespace br = zvbttool::benchrun;

constexpr std::uint32_t kw6301_key = zv_test::kw6301_001_key;
// Both opcodes lie in the HCI vendor-specific range (0xFC00 and up). The tests use them to pick
// which register access the virtual DUT refuses.
constexpr std::uint16_t write_rf = 0xFC2E;
constexpr std::uint16_t read_rf = 0xFC2F;

class RfBlockItems : public zv_test::rf_item_test {
protected:
    // Makes the virtual DUT answer a later command of this opcode with an error status. The first
    // `skip` matches still succeed, so 0 refuses the very next one and 2 refuses the third.
    void refuse(std::uint16_t opcode, std::size_t skip = 0)
    {
        zvsim::vdut::fault f = zv_test::make_fault(zvsim::vdut::fault_kind::fault_kind_status, opcode, 0, skip);
        f.value = 0x0C;
        device->hci().inject(f);
    }
    // Reads the first byte of the chip's RF test state. An empty state gives -1, which keeps it
    // apart from mode 0, the value expected once the carrier has ended.
    int rf_test_mode()
    {
        int mode = -1;
        with_chip([&](zvsim::vdut::chip_state& s) { mode = s.rf_test.empty() ? -1 : s.rf_test[0]; });
        return mode;
    }
};

TEST_F(RfBlockItems, GainPeakingKeepsTheHigherLevelOfEqualPowers)
{
    make(kw6301_key, rf_kind::mt8852, true, true);
    zvbttool::dc_set_size(br::SIZE_RF_FREQ_CH_PRIMARY, 2402);   // not used: gain peaking is measured at 2441
    // The position in the list is the gain-peaking level. Levels 2 and 4 tie at -5, and the
    // expected 0004 means a later equal power replaces the earlier one; a strict comparison would
    // give 0002.
    program_powers({-10, -9, -5, -7, -5, -8, -9, -10});
    const auto r = run(2590, "ALGORITHM 0");
    EXPECT_EQ(br::errline_code_text(r), "");
    EXPECT_EQ(result("259010:Channel"), "2441");
    EXPECT_EQ(result("259020:MaxPwr"), "-5.00");
    EXPECT_EQ(result("259030:MaxPwrVal(HHLL)"), "0004");
    EXPECT_EQ(result("259040:All(LV:PWR)"),
              "L0:P-10.00 L1:P-9.00 L2:P-5.00 L3:P-7.00 L4:P-5.00 L5:P-8.00 L6:P-9.00 L7:P-10.00 ");
    EXPECT_TRUE(has_result("259099:TIME"));
    // Checks the meter's own tuning in Hz, so a correct Channel column alone is not enough to
    // pass.
    mt->program([](zvsim::rfinst::mt885x_model& m) { EXPECT_EQ(m.cw_frequency_hz, 2441000000LL); });
    EXPECT_EQ(rf_test_mode(), 0);   // the finish hook ended the carrier
}

TEST_F(RfBlockItems, GainPeakingStopsAtAFailedSettingAndStoresNothing)
{
    make(kw6301_key, rf_kind::mt8852, true, true);
    program_powers({-10, -9, -5, -7, -5, -8, -9, -10});
    refuse(write_rf, 2);   // the third level's register write
    const auto r = run(2590, "ALGORITHM 0");
    EXPECT_EQ(br::errline_code_text(r), "2590-01");
    // The number in the message is the zero-based level: levels 0 and 1 were set, level 2 was
    // refused.
    EXPECT_EQ(r.message, "[ERROR] gpk_cal_set 2");
    EXPECT_EQ(rf_test_mode(), 2);   // no finish hook: the carrier still runs
    // Two levels had already been set by then, yet no maximum may be reported from a partial
    // sweep.
    EXPECT_FALSE(has_result("259020:MaxPwr"));
    EXPECT_FALSE(has_result("259099:TIME"));

    // Without a meter the item must fail before it sends the DUT anything, hence the empty opcode
    // list.
    make(kw6301_key, rf_kind::none, true, true);
    EXPECT_EQ(br::errline_code_text(run(2590, "ALGORITHM 0")), "2590-97");
    EXPECT_TRUE(take_opcodes().empty());
}

TEST_F(RfBlockItems, ThermalValueInHexAndDecimal)
{
    make(kw6301_key, rf_kind::none, true, true);
    // The thermal value is the register's top four bits: 0xC123 >> 12 = 0xC, stored as hex 000C
    // and printed as decimal 12.
    with_chip([](zvsim::vdut::chip_state& s) { s.rf_registers[0x11] = 0xC123; });
    EXPECT_EQ(br::errline_code_text(run(2550, "RETRY 0 ALGORITHM 0")), "");
    EXPECT_EQ(result("255010:ThermalVal"), "000C");
    // The elapsed time varies from run to run, so the expected text takes it from the stored
    // result.
    EXPECT_EQ(last_output(), "'Thermal Value:12''time:" + result("255099:TIME") + " msec'");

    // The device is not rebuilt here; the same register is still programmed, and only the refused
    // read makes the item fail.
    refuse(read_rf);
    const auto r = run(2550, "RETRY 0 ALGORITHM 0");
    EXPECT_EQ(br::errline_code_text(r), "2550-99");
    EXPECT_EQ(r.message, "read thermal Failed");
}

// Builds item 2525's parameter text. A group's loop count and limit are written only when the
// group is enabled, so a disabled DAAD adds just "ENABLE_DAAD 0". The synthesizer groups have no
// limit key.
std::string bpf_params(bool s2400, bool s2480, bool daad, bool analog, bool rf, double daad_limit = -10,
                       double rf_limit = -10)
{
    std::string text = zvbttool::format_string("ENABLE_SYNZ_2400MHz %d ", s2400);
    if (s2400)
        text += "SYNZ_2400MHz_MEASURE_LOOP 2 ";
    text += zvbttool::format_string("ENABLE_SYNZ_2480MHz %d ", s2480);
    if (s2480)
        text += "SYNZ_2480MHz_MEASURE_LOOP 2 ";
    text += zvbttool::format_string("ENABLE_DAAD %d ", daad);
    if (daad)
        text += zvbttool::format_string("DAAD_MEASURE_LOOP 1 LIMIT_DAAD_THR %.1f ", daad_limit);
    text += zvbttool::format_string("ENABLE_Analog %d ", analog);
    if (analog)
        text += "ANALOG_MEASURE_LOOP 1 LIMIT_ANALOG_THR -10 ";
    text += zvbttool::format_string("ENABLE_RF %d ", rf);
    if (rf)
        text += zvbttool::format_string("RF_MEASURE_LOOP 1 LIMIT_RF_THR %.1f ", rf_limit);
    // These closing keys are present for every combination of groups; a test of missing keys has
    // to write its text by hand.
    return text + "MEASURE_LOOP 3 RETRY 0 ALGORITHM 0";
}

// Each case calls make again before programming its readings, so that it starts from its own
// device setup.
TEST_F(RfBlockItems, BandPassFilterGroups)
{
    // All off: no hook, only ITEM NO, Measure_Loop and TIME.
    make(kw6301_key, rf_kind::none, true, true);
    EXPECT_EQ(br::errline_code_text(run(2525, bpf_params(false, false, false, false, false))), "");
    EXPECT_TRUE(take_opcodes().empty());
    EXPECT_EQ(result("252550:Measure_Loop"), "3.00");
    EXPECT_TRUE(has_result("252599:TIME"));
    EXPECT_FALSE(has_result("252540:RF_DEVM"));

    // Analog off, RF on: only the RF columns (DEVM code 12 reads -12.00, under -10).
    make(kw6301_key, rf_kind::none, true, true);
    with_chip([](zvsim::vdut::chip_state& s) { s.readings.program_devm({12}); });
    EXPECT_EQ(br::errline_code_text(run(2525, bpf_params(false, false, false, false, true))), "");
    EXPECT_EQ(result("252540:RF_DEVM"), "-12.00");
    EXPECT_EQ(result("252545:RF_THRESH"), "-10.00");
    EXPECT_FALSE(has_result("252530:Analog_DEVM"));
    EXPECT_FALSE(has_result("252520:DAAD_DEVM"));

    // DAAD and RF both over their limits: DAAD reported, both written.
    make(kw6301_key, rf_kind::none, true, true);
    with_chip([](zvsim::vdut::chip_state& s) { s.readings.program_devm({4, 3}); });   // RF first, then DAAD
    // Codes 4 and 3 read as -4.00 and -3.00, both above -10 and so both failures. DAAD is measured
    // second but reported first: the error follows the order of the checks, not of the
    // measurements.
    const auto r = run(2525, bpf_params(false, false, true, false, true, -10, -10));
    EXPECT_EQ(br::errline_code_text(r), "2525-00");
    EXPECT_EQ(r.message, "[ERROR] DAAD DEVM -3.00 > (-10.00)");
    EXPECT_EQ(result("252540:RF_DEVM"), "-4.00");
    EXPECT_EQ(result("252520:DAAD_DEVM"), "-3.00");

    // A DEVM at its limit passes; an unlocked synthesizer fails after it.
    make(kw6301_key, rf_kind::none, true, true);
    // Code 10 reads -10.00, and since only a value greater than the limit fails, RF passes. The
    // two zero detector readings match the synthesizer's loop count of 2.
    with_chip([](zvsim::vdut::chip_state& s) {
        s.readings.program_devm({10});
        s.readings.program_detector({0, 0});
    });
    const auto synz = run(2525, bpf_params(true, false, false, false, true, -10, -10));
    EXPECT_EQ(br::errline_code_text(synz), "2525-00");
    EXPECT_EQ(synz.message, "[ERROR] SYNZ 2400MHz is Fail = 0");
    EXPECT_EQ(result("252510:SYNZ_2400MHz"), "0");
}

TEST_F(RfBlockItems, BandPassColumnsJoinAlsoWhenAKeyIsMissing)
{
    make(kw6301_key, rf_kind::none, true, true);
    // The RF group is complete, but MEASURE_LOOP, RETRY and ALGORITHM are left out, which gives
    // code 98.
    const auto r = run(2525, "ENABLE_SYNZ_2400MHz 0 ENABLE_SYNZ_2480MHz 0 ENABLE_DAAD 0 ENABLE_Analog 0 ENABLE_RF 1 "
                             "RF_MEASURE_LOOP 1 LIMIT_RF_THR -10");
    EXPECT_EQ(br::errline_code_text(r), "2525-98");
    // The threshold comes from the parameters, so it is reported although nothing was measured.
    EXPECT_EQ(result("252545:RF_THRESH"), "-10.00");
    // Only the column's presence is checked, because no command reached the DUT to give it a
    // reading.
    EXPECT_NE(owner->columns.count("252540:RF_DEVM"), 0u);
    EXPECT_TRUE(take_opcodes().empty());
}

}  // namespace
