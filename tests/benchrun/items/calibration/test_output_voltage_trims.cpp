// The output voltage trims on a virtual DUT: the firmware's output trim
// behind 0xFC36, the LDO31 and VDD_IO fields in XMemory, each read by the
// board through the site fixture (pmu_spi_rig.h).

#include <gtest/gtest.h>

#include "benchrun/items/calibration/output_voltage_trims.h"
#include "benchrun/support/pmu_spi_rig.h"

namespace br = zvbttool::benchrun;
namespace rails = zv_test::pmu_rails;

namespace test_output_voltage_trims {

constexpr std::uint32_t plain_key = 0x01008011;

class OutputVoltageTrims : public zv_test::pmu_spi_test {
protected:
    void output_at(int index, int low = 0, int high = 15)
    {
        with_chip([&](zvsim::vdut::chip_state& s) {
            s.pmu.pwm = {index, low, high};
            s.pmu.pfm = {index, low, high};
        });
    }
    int pwm_index()
    {
        int index = 0;
        with_chip([&](zvsim::vdut::chip_state& s) { index = s.pmu.pwm.index; });
        return index;
    }
    std::vector<std::uint8_t> step_types()
    {
        std::vector<std::uint8_t> types;
        for (const auto& p : take(0xFC36))
            types.push_back(p[0]);
        return types;
    }
};

TEST_F(OutputVoltageTrims, FromAboveOneStepBackAndTheReadingBeforeTheLastDown)
{
    make(plain_key);
    rails::add_output_rails(*physics);
    output_at(10);   // the start's up step: 11, 1.8375 V
    int value = -1;
    int voltage = -1;
    ASSERT_TRUE(br::output_voltage_trim(ctx(), 17800, value, voltage));
    // Down 10 (1.825), 9, 8 (1.800), 7 (1.7875), 6 (1.775 < 1.78); up to 7.
    EXPECT_EQ(step_types(), (std::vector<std::uint8_t>{1, 2, 2, 2, 2, 2, 1, 0}));
    EXPECT_EQ(pwm_index(), 7);
    EXPECT_EQ(voltage, 17875);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(eeprom(0x02C0), 7);
    EXPECT_EQ(take(0xFC24).back()[0], 0);   // receiver off at the end
}

TEST_F(OutputVoltageTrims, FromBelowEndsOnTheFirstReadingAtOrAbove)
{
    make(plain_key);
    rails::add_output_rails(*physics);
    output_at(2);
    int value = -1;
    int voltage = -1;
    ASSERT_TRUE(br::output_voltage_trim(ctx(), 17800, value, voltage));
    EXPECT_EQ(pwm_index(), 7);
    EXPECT_EQ(voltage, 17875);
    EXPECT_EQ(step_types().back(), 0);
}

TEST_F(OutputVoltageTrims, MinimumOnADownStepEndsWithoutTheUpStep)
{
    make(plain_key);
    rails::add_output_rails(*physics);
    output_at(5, 5, 15);   // start up to 6, down to 5, then the minimum
    int value = -1;
    int voltage = -1;
    ASSERT_TRUE(br::output_voltage_trim(ctx(), 10000, value, voltage));
    EXPECT_EQ(step_types(), (std::vector<std::uint8_t>{1, 2, 2, 0}));
    EXPECT_EQ(pwm_index(), 5);
    EXPECT_EQ(value, 5);
}

TEST_F(OutputVoltageTrims, SixtyFourStepsWithoutCrossingStillSucceed)
{
    make(plain_key);
    rails::add_output_rails(*physics, 0.00001);
    output_at(100, 0, 200);
    int value = -1;
    int voltage = -1;
    ASSERT_TRUE(br::output_voltage_trim(ctx(), 10000, value, voltage));
    const auto types = step_types();
    EXPECT_EQ(types.size(), 1u + 64u + 1u + 1u);
    EXPECT_EQ(value, 100 + 1 - 64 + 1);
}

TEST_F(OutputVoltageTrims, OlderChipsStepTheirOutputSetting)
{
    // 0x8005: the output setting at XMemory 0xA4E3, a lower setting a higher voltage.
    const std::uint32_t key = 0x05108005;
    make(key);
    physics->clear_rails(1);
    physics->add_rail(1, zv_test::linear_rail(zvsim::fixture::output_trim::setting_8005, 2.00005, 0, 0.0125, -1));
    set_xmem(0xA4E3, 8);   // 1.90 V; the start's up step: 7
    int value = -1;
    int voltage = -1;
    ASSERT_TRUE(br::output_voltage_trim(ctx(), 17800, value, voltage));
    // 1.9125 from 7, down 8 (1.90) .. 17 (1.7875), 18 (1.775): back to 17.
    EXPECT_EQ(xmem(0xA4E3), 17);
    EXPECT_EQ(voltage, 17875);
    EXPECT_EQ(value, 17);
    EXPECT_TRUE(take(0xFC36).empty());
}

TEST_F(OutputVoltageTrims, Kw6108PwmWithReceiverAndPfmExit)
{
    make(plain_key);
    rails::add_output_rails(*physics);
    output_at(2);
    ASSERT_TRUE(board->SetVoltageMode(1));   // the kw6108 trims read the channel as they find it
    int value = -1;
    int voltage = -1;
    ASSERT_TRUE(br::output_voltage_trim_kw6108(ctx(), 17800, true, true, value, voltage));
    EXPECT_EQ(voltage, 17875);
    EXPECT_FALSE(take(0xFC24).empty());
    device->hci().clear_host_packets();

    ASSERT_TRUE(br::output_voltage_trim_kw6108(ctx(), 17300, false, false, value, voltage));
    EXPECT_TRUE(take(0xFC24).empty());
    const auto types = step_types();
    EXPECT_EQ(types.front(), 9);
    EXPECT_EQ(types.back(), 0x40);
    EXPECT_EQ(voltage, 17375);   // PFM 1.65 + 7 x 12.5 mV
    EXPECT_EQ(xmem(0xA4E7) & 0x02, 0);
    EXPECT_EQ(take(0x0C03).size(), 1u);

    zvsim::vdut::fault longer;
    longer.kind = zvsim::vdut::fault_kind::fault_kind_long_reply;
    longer.opcode = 0xFC09;
    longer.length = 1;
    device->hci().inject(longer);
    EXPECT_FALSE(br::output_voltage_trim_kw6108(ctx(), 17300, false, false, value, voltage));
    EXPECT_NE(ctx().last_error.code, 0);
}

TEST_F(OutputVoltageTrims, Ldo31StepsTheHighNibble)
{
    struct row {
        const char* name;
        std::uint8_t ctrl;
        bool range_3v1;
        int settle;
        int target;
        bool ok;
        int initial;
        int final_step;
        int voltage;
    };
    const row rows[] = {
        // 3.1 V range: 3.30005 - 40 mV a step; from nibble 15 (step 10, 2.90 V) up to 3.10 V at step 5.
        {"from nibble 15 upwards", 0xF0, true, 0, 31000, true, 10, 5, 31000},
        // Step 0 below the target: the first reading ends it.
        {"step 0 below target", 0x00, true, 0, 34000, true, 0, 0, 33000},
        // Down from step 0 (3.30) to 3.18 at step 3 (< 3.20): back to step 2 (3.22).
        {"down, settle mode 10", 0x00, true, 10, 32000, true, 0, 2, 32200},
        // 1.8 V range (bit 6 set): 1.95005 - 30 mV; from step 0 down to 1.80 at 5, 1.77 at 6 < 1.79.
        {"1.8 V range", 0x01, false, 0, 17900, true, 0, 5, 18000},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        make(plain_key);
        rails::add_ldo31_rails(*physics);
        set_xmem(0xA4F6, r.ctrl);
        pauses.clear();
        int initial = -1;
        int voltage = -1;
        int initial_voltage = -1;
        int final_step = -1;
        EXPECT_EQ(br::ldo31_codec_trim(ctx(), r.range_3v1, r.settle, r.target, initial, voltage, initial_voltage,
                                       final_step),
                  r.ok);
        EXPECT_EQ(initial, r.initial);
        EXPECT_EQ(final_step, r.final_step);
        EXPECT_EQ(voltage, r.voltage);
        EXPECT_EQ(xmem(0xA4F6) & 0x01, 1);
        EXPECT_EQ((xmem(0xA4FD) >> 6) & 1, r.range_3v1 ? 0 : 1);
        if (r.settle == 10) {
            const auto p = pauses.pauses();
            ASSERT_GE(p.size(), 2u);
            EXPECT_EQ(p.front(), 50u);
            EXPECT_EQ(p.back(), 800u);
        }
    }
    make(plain_key);
    rails::add_ldo31_rails(*physics);
    with_chip([](zvsim::vdut::chip_state& s) { s.xmem_unkept.insert(0xA4F6); });
    int a = 0, b = 0, c = 0, d = 0;
    EXPECT_FALSE(br::ldo31_codec_trim(ctx(), true, 0, 31000, a, b, c, d));
    EXPECT_EQ(ctx().last_error.code, 4);
}

TEST_F(OutputVoltageTrims, VddIoStopsOnAFlatRailAndStepsBackAfterAnOvershoot)
{
    // 3.60005 - 50 mV a code: from code 8 (3.20) rising to 3.27 crosses at code 6 (3.30): code 7, 3.25 V.
    make(plain_key);
    physics->clear_rails(4);
    physics->add_rail(4, rails::vdd_io_rail());
    set_xmem(0xA4F7, 0xA8);
    int code = -1;
    double voltage = 0.0;
    ASSERT_TRUE(br::vdd_io_trim(ctx(), 3.27, code, voltage));
    EXPECT_EQ(code, 7);
    EXPECT_NEAR(voltage, 3.25005, 1e-9);
    EXPECT_EQ(xmem(0xA4F7), 0xA7);
    EXPECT_EQ(eeprom(0x02B5), 7);

    make(plain_key);
    zvsim::fixture::rail flat = rails::vdd_io_rail();
    flat.flat_from = 6;
    flat.flat_to = 8;
    physics->clear_rails(4);
    physics->add_rail(4, flat);
    set_xmem(0xA4F7, 0x08);   // codes 8, 7 and 6 all read 3.30 V
    EXPECT_FALSE(br::vdd_io_trim(ctx(), 3.35, code, voltage));
    EXPECT_EQ(eeprom(0x02B5), 0xFF);
}

}  // namespace
