// The battery SAR calibration on a virtual DUT whose SAR channels read the
// battery and adapter inputs the board's lines put on them through the site
// fixture (a law per channel), or a programmed series where a test needs
// exact spreads: the readings per point, the spread, the quarter flag, the
// reused slope, the stored values, the adapter conversion and the refusals.

#include <gtest/gtest.h>

#include <cmath>

#include "benchrun/items/calibration/battery_sar.h"
#include "benchrun/support/pmu_spi_rig.h"
#include "zvbttool/chips/eflash_dut.h"

namespace br = zvbttool::benchrun;

namespace test_battery_sar {

constexpr std::uint32_t plain_key = 0x01008011;     // the default plan: 4.2 / 3.0 V on channel 12
constexpr std::uint32_t special_key = 0x02108011;   // 1.1 V on channel 9, 1.5 V quartered on 12
constexpr std::uint32_t list_c_key = 0x0661801C;    // channel 9, GPIO step
constexpr std::uint16_t item_6001 = 0x0100;
constexpr std::uint16_t item_6002 = 0x0102;

std::map<int, zvbttool::zvbtdev::item_location> sar_items()
{
    return {{6001, {item_6001, 2}}, {6002, {item_6002, 2}}};
}

class BatterySar : public zv_test::pmu_spi_test {
public:
    // The battery input at each supply type's nominal voltage, the adapter
    // at 5 V; channel 12 reads 200 counts a volt (a quarter of that through
    // the special keys' divider), channel 9 400, channel 10 100.
    void make_sar(std::uint32_t key, std::map<int, zvbttool::zvbtdev::item_location> items = sar_items())
    {
        make(key, items);
        physics->set_sar_inputs({0.0, 4.2, 3.0, 2.2, 1.5, 1.1}, 5.0);
        board->set_adapter_voltage(5.0);
        (void)board->SetDUTAdpater(true);
        board->clear_log();
        const bool divided = br::is_special_device_id(key);
        with_chip([divided](zvsim::vdut::chip_state& s) {
            s.sar.set_law(12, {200.0, 0.0, divided ? 4.0 : 1.0});
            s.sar.set_law(9, {400.0, 0.0, 1.0});
            s.sar.set_law(10, {100.0, 0.0, 1.0});
        });
    }
    std::size_t conversions(std::uint8_t channel)
    {
        std::size_t n = 0;
        with_chip([&](zvsim::vdut::chip_state& s) { n = s.sar.conversions(channel); });
        return n;
    }
    int stored(std::uint16_t address) { return eeprom(address) << 8 | eeprom(static_cast<std::uint16_t>(address + 1)); }
};

TEST_F(BatterySar, ReadingsPerPointAndTheStoredTargets)
{
    for (const unsigned n : {0u, 5u}) {
        SCOPED_TRACE(n);
        make_sar(plain_key);
        br::battery_sar_outputs out;
        ASSERT_TRUE(br::BatCalibrate(ctx(), plain_key, 10, n, out)) << ctx().last_error.code;
        const std::size_t per_point = (n == 0 ? 1 : n) + 2;
        EXPECT_EQ(conversions(12), 2 * per_point);
        EXPECT_EQ(out.sar_high, 840);
        EXPECT_EQ(out.sar_low, 600);
        EXPECT_NEAR(out.slope, 200.0, 1e-9);
        EXPECT_EQ(stored(item_6001), 840);
        EXPECT_EQ(stored(item_6002), 600);
        EXPECT_EQ(board->state().supply_type, 1);   // the restore type
        EXPECT_EQ(zv_test::received_commands(*device, 0xFC30).size(), 1u);
    }
}

TEST_F(BatterySar, SpreadAtItsLimitPassesOneMoreFails)
{
    make_sar(plain_key);
    with_chip([](zvsim::vdut::chip_state& s) { s.sar.program(12, {840, 850, 845, 600, 600, 600}); });
    br::battery_sar_outputs out;
    EXPECT_TRUE(br::BatCalibrate(ctx(), plain_key, 10, 1, out));
    EXPECT_EQ(out.spread_high, 10);

    make_sar(plain_key);
    with_chip([](zvsim::vdut::chip_state& s) { s.sar.program(12, {840, 851, 845}); });
    out = {};
    EXPECT_FALSE(br::BatCalibrate(ctx(), plain_key, 10, 1, out));
    EXPECT_EQ(ctx().last_error.code, 52);
    EXPECT_EQ(out.spread_high, 11);
    EXPECT_EQ(out.max_high, 851);
    EXPECT_EQ(out.min_high, 840);
}

TEST_F(BatterySar, SeededNoiseSpreadsThePoints)
{
    // Noise of 3 counts around 840: a spread of more than 0 fails a SARDELTA
    // of 0 (52); the same seed gives the same spread again.
    int spreads[2] = {0, 0};
    for (int& spread : spreads) {
        make_sar(plain_key);
        with_chip([](zvsim::vdut::chip_state& s) {
            s.sar.seed(7);
            s.sar.set_law(12, {200.0, 0.0, 1.0, 3.0});
        });
        br::battery_sar_outputs out;
        EXPECT_FALSE(br::BatCalibrate(ctx(), plain_key, 0, 5, out));
        EXPECT_EQ(ctx().last_error.code, 52);
        spread = out.spread_high;
    }
    EXPECT_GT(spreads[0], 0);
    EXPECT_EQ(spreads[0], spreads[1]);
}

TEST_F(BatterySar, QuarterFlagAndTheReusedSlope)
{
    // 1.1 V on channel 9 reads 440; 1.5 V through the divider on channel 12
    // reads 75 and counts as 0.375 V.
    make_sar(special_key, {});
    br::battery_sar_outputs first;
    EXPECT_FALSE(br::BatCalibrate(ctx(), special_key, 10, 0, first));   // item 6001 not placed
    EXPECT_EQ(ctx().last_error.code, 3);
    EXPECT_EQ(ctx().last_error.category, 10);
    const double measured = (440 - 75) / (1.1 - 0.375);
    EXPECT_NEAR(ctx().battery_sar.volt_low, 0.375, 1e-12);
    EXPECT_EQ(first.sar_high, static_cast<int>(75 - (0.375 - 0.9) * measured));
    EXPECT_EQ(first.sar_low, static_cast<int>(75 - (0.375 - 0.45) * measured));
    EXPECT_NEAR(first.slope, measured / 4, 1e-9);
    const std::size_t readings = conversions(9) + conversions(12);

    // The retry reuses the slope: no readings, the first attempt's targets,
    // the kept slope quartered once.
    br::battery_sar_outputs again;
    EXPECT_FALSE(br::BatCalibrate(ctx(), special_key, 10, 0, again));
    EXPECT_EQ(conversions(9) + conversions(12), readings);
    EXPECT_EQ(again.sar_high, first.sar_high);
    EXPECT_EQ(again.sar_low, first.sar_low);
    EXPECT_NEAR(again.slope, measured / 4, 1e-9);
}

TEST_F(BatterySar, AdapterBeforeTheCalibrationOnASpecialKey)
{
    // adapter_detect measures 4.2 / 3.0 V on channel 12 (through the
    // divider: 210 and 150, 50 counts a volt) and keeps that slope; item
    // 1500's calibration then takes its targets from it, as the run has it.
    make_sar(special_key);
    int converted = 0;
    int real = 0;
    ASSERT_TRUE(br::adapter_detect(ctx(), 5.4, 1, converted, real));
    EXPECT_EQ(real, 500);
    EXPECT_EQ(converted, static_cast<int>(500 - 50.0 * (5.0 - 5.4) / 1.0565));
    const std::size_t readings = conversions(9) + conversions(12);
    br::battery_sar_outputs out;
    ASSERT_TRUE(br::BatCalibrate(ctx(), special_key, 10, 0, out));
    EXPECT_EQ(conversions(9) + conversions(12), readings);
    EXPECT_EQ(out.sar_high, static_cast<int>(150 - (3.0 - 0.9) * 50.0));
    EXPECT_NEAR(out.slope, 12.5, 1e-9);

    // With the slope valid the adapter leaves the supply alone.
    board->clear_log();
    ASSERT_TRUE(br::adapter_detect(ctx(), 5.4, 2, converted, real));
    for (const std::string& call : board->log())
        EXPECT_EQ(call.rfind("PowerControl", 0), std::string::npos) << call;
}

TEST_F(BatterySar, ListCSetsTheGpioAndReadsChannel9First)
{
    make_sar(list_c_key);
    br::battery_sar_outputs out;
    EXPECT_TRUE(br::BatCalibrate(ctx(), list_c_key, 10, 0, out)) << ctx().last_error.code;
    const auto gpio = zv_test::received_commands(*device, 0xFC31);
    ASSERT_EQ(gpio.size(), 2u);
    EXPECT_EQ(gpio[0], (zvbttool::byte_vector{0x10, 0, 0, 0, 0x10, 0, 0, 0, 0x10, 0, 0, 0}));
    EXPECT_EQ(gpio[1], (zvbttool::byte_vector{0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0}));
    EXPECT_EQ(conversions(9), 1u + 2u * 3u);
    EXPECT_EQ(out.sar_high, 1440);   // 3.6 V at 400 counts a volt
}

TEST_F(BatterySar, EmbeddedFlashKeyFillsTheImageBlock)
{
    // List A's points (3.0 and 2.2 V) read with the battery SAR command: 600
    // and 440; 3.6 and 1.8 V give 720 and 359 (360 less a rounding error of
    // the volts, truncated), kept in the embedded flash's battery SAR
    // record, not in EEPROM.
    constexpr std::uint32_t eflash_key = 0x07C0A01C;
    make_sar(eflash_key);
    dut->close();
    auto* eflash = new zvbttool::zvbtdev::eflash_dut_type(device->port_name(), eflash_key, 115200);
    dut = zvbttool::handle<zvbttool::zvbtdev::dutbase_type>(eflash);
    ASSERT_TRUE(dut->open());
    ctx().set_devices(dut, owner->instruments.board, {});
    with_chip([](zvsim::vdut::chip_state& s) { s.sar.set_law(0x70, {200.0, 0.0, 1.0}); });
    device->hci().clear_host_packets();
    br::battery_sar_outputs out;
    ASSERT_TRUE(br::BatCalibrate(ctx(), eflash_key, 10, 0, out)) << ctx().last_error.code;
    std::uint16_t at_3v6 = 0;
    std::uint16_t at_1v8 = 0;
    ASSERT_TRUE(eflash->ef_block().get_bat_sar(at_3v6, at_1v8));
    EXPECT_EQ(at_3v6, 720);
    EXPECT_EQ(at_1v8, 359);
    EXPECT_EQ(conversions(0x70), 6u);
    EXPECT_TRUE(zv_test::received_commands(*device, 0xFC27).empty());
    EXPECT_TRUE(zv_test::received_commands(*device, 0xFC30).empty());
}

struct refusal_row {
    const char* operation;
    int code;
};

TEST_F(BatterySar, Refusals)
{
    for (const refusal_row& row : std::vector<refusal_row>{{"GetVoltageOffset", 99}, {"PowerControl", 99}}) {
        SCOPED_TRACE(row.operation);
        make_sar(plain_key);
        board->fail(row.operation);
        br::battery_sar_outputs out;
        EXPECT_FALSE(br::BatCalibrate(ctx(), plain_key, 10, 0, out));
        EXPECT_EQ(ctx().last_error.code, row.code);
    }
    // The restore supply refused.
    make_sar(plain_key);
    int calls = 0;
    board->on_call([&](const std::string& call) {
        if (call.rfind("PowerControl", 0) == 0 && ++calls == 3)
            board->fail("PowerControl");
    });
    br::battery_sar_outputs out;
    EXPECT_FALSE(br::BatCalibrate(ctx(), plain_key, 10, 0, out));
    EXPECT_EQ(ctx().last_error.code, 99);
    board->on_call({});
    // The adapter voltage refused.
    make_sar(plain_key);
    board->fail("GetADPVoltage");
    int converted = 0;
    int real = 0;
    EXPECT_FALSE(br::adapter_detect(ctx(), 5.4, 1, converted, real));
    EXPECT_EQ(ctx().last_error.code, 99);
    // A nominal supply below 1.0 V.
    make_sar(plain_key);
    EXPECT_FALSE(br::sar_hi_lo_check(ctx(), 1, 12, 6, 12, 1, 10, 0, false));
    EXPECT_EQ(ctx().last_error.code, 99);
    // Board offsets that make the volts fall: no slope (50).
    make_sar(plain_key);
    board->set_offset(1, -1.3);   // 4.2 V reads 2.9 V, under 3.0 V
    with_chip([](zvsim::vdut::chip_state& s) { s.sar.program(12, {840, 840, 840, 600, 600, 600}); });
    EXPECT_FALSE(br::sar_hi_lo_check(ctx(), 1, 12, 2, 12, 1, 10, 0, false));
    EXPECT_EQ(ctx().last_error.code, 50);
}

}  // namespace
