// The site fixture's physics on a DUT's state alone: the law and its terms,
// per-code tables, selectors, faults, scripted readings, refusals and the
// seeded noise.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <boost/thread/lock_guard.hpp>

#include "benchrun/support/trim_rails.h"
#include "sim/fixture/trim_fields.h"
#include "sim/vdut/controller.h"
#include "sim/vdut/rf_model.h"

namespace test_site_fixture {

namespace fx = zvsim::fixture;

fx::rail ldo_rail() { return zv_test::linear_rail(fx::audio_line::ldo18, 1.80, 4, 0.02); }

struct fixture_row {
    const char* name;
    std::function<void(fx::rail&)> change;
    std::function<void(zvsim::vdut::chip_state&)> state;
    fx::board_lines lines;
    double volts;   // at LDO code 6
};

TEST(SiteFixture, LawTermsAndFaults)
{
    fx::board_lines powered;
    powered.powered = true;
    powered.supply_type = 2;
    const fixture_row rows[] = {
        {"law", {}, {}, powered, 1.84},
        {"reversed", [](fx::rail& r) { r.reversed = true; }, {}, powered, 1.76},
        {"stuck", [](fx::rail& r) { r.stuck = 1.5; }, {}, powered, 1.5},
        {"flat stretch", [](fx::rail& r) { r.flat_from = 5; r.flat_to = 7; }, {}, powered, 1.82},
        {"table", [](fx::rail& r) { r.table = {1.0, 1.1, 1.2, 1.3, 1.4, 1.5, 1.0}; }, {}, powered, 1.0},
        {"past the table", [](fx::rail& r) { r.table = {1.0, 1.1}; }, {}, powered, 1.1},
        {"receiving", [](fx::rail& r) { r.rx_drop = 0.03; },
         [](zvsim::vdut::chip_state& s) { s.rf_test = {3, 39, 3}; }, powered, 1.81},
        {"receiver stopped", [](fx::rail& r) { r.rx_drop = 0.03; },
         [](zvsim::vdut::chip_state& s) { s.rf_test = {0, 0, 0}; }, powered, 1.84},
        {"supply term", [](fx::rail& r) { r.line_volts[2] = -0.1; }, {}, powered, 1.74},
        {"absent unpowered", [](fx::rail& r) { r.needs_power = true; }, {}, fx::board_lines{}, 0.0},
        {"present powered", [](fx::rail& r) { r.needs_power = true; }, {}, powered, 1.84},
    };
    for (const fixture_row& row : rows) {
        SCOPED_TRACE(row.name);
        zvsim::vdut::controller dut;
        {
            boost::lock_guard<boost::recursive_mutex> guard(dut.mutex());
            dut.chip().pmu_registers[0x03] = 0x0600;
            if (row.state)
                row.state(dut.chip());
        }
        fx::site_fixture physics(&dut);
        fx::rail r = ldo_rail();
        if (row.change)
            row.change(r);
        physics.add_rail(2, r);
        physics.set_board_lines(row.lines);
        const auto volts = physics.rail_voltage(2);
        ASSERT_TRUE(volts);
        EXPECT_NEAR(*volts, row.volts, 1e-9);
        const auto reading = physics.read(2);
        ASSERT_TRUE(reading);
        EXPECT_NEAR(reading->volts, row.volts, 1e-9);
    }
}

TEST(SiteFixture, SelectorsOffsetScriptsRefusalsAndNoise)
{
    zvsim::vdut::controller dut;
    fx::site_fixture physics(&dut, 7);
    fx::rail pwm = ldo_rail();
    pwm.selector = fx::audio_line::pfm_select;
    pwm.selector_value = 0;
    fx::rail pfm = ldo_rail();
    pfm.v0 = 1.70;
    pfm.selector = fx::audio_line::pfm_select;
    pfm.selector_value = 1;
    physics.add_rail(1, pwm);
    physics.add_rail(1, pfm);
    EXPECT_FALSE(physics.read(0));
    EXPECT_FALSE(physics.has_source(0));
    EXPECT_NEAR(*physics.rail_voltage(1), 1.72, 1e-9);
    {
        boost::lock_guard<boost::recursive_mutex> guard(dut.mutex());
        dut.chip().xmem[0xA4E5] = 0x20;
    }
    EXPECT_NEAR(*physics.rail_voltage(1), 1.62, 1e-9);
    physics.set_calibration_offset(0.005);
    EXPECT_NEAR(*physics.rail_voltage(1), 1.625, 1e-9);

    // A scripted reading, then the law; the second reading from now refused, once.
    physics.script_readings(1, {1.85});
    physics.refuse_reading(1);
    EXPECT_EQ(physics.read(1)->volts, 1.85);
    EXPECT_TRUE(physics.read(1)->refused);
    EXPECT_FALSE(physics.read(1)->refused);
    physics.refuse_reading(0, true);
    EXPECT_TRUE(physics.read(1)->refused);
    EXPECT_TRUE(physics.read(1)->refused);
    EXPECT_EQ(physics.readings(), 5u);

    // Noise: the same seed gives the same readings, spread about the law.
    const auto spread = [](std::uint64_t seed) {
        zvsim::vdut::controller chip;
        fx::site_fixture noisy(&chip, seed);
        noisy.add_rail(2, ldo_rail());
        noisy.set_noise(0.002);
        std::vector<double> volts;
        for (int i = 0; i < 200; ++i)
            volts.push_back(noisy.read(2)->volts);
        return volts;
    };
    const std::vector<double> first = spread(3);
    EXPECT_EQ(first, spread(3));
    EXPECT_NE(first, spread(4));
    double sum = 0.0;
    for (const double v : first)
        sum += v;
    EXPECT_NEAR(sum / 200.0, 1.72, 0.001);
}

// The DUT's receiver counts the golden unit's transmission by the link's
// rates over the site's own clock: only on the channel and word it
// receives, fractions carried, the bit counters wrapping at 24 bits, nothing
// with no packets; another site's clock counts nothing here.
TEST(SiteFixture, TheDutsReceiverCountsTheGoldenUnitOverTheSitesClock)
{
    namespace vd = zvsim::vdut;
    vd::controller chip;
    fx::site_fixture site(&chip, 1);
    fx::site_fixture other(nullptr, 2);
    constexpr std::uint32_t word = 0x11223344;
    const auto receive = [&chip](int mhz, std::uint32_t w) {
        boost::lock_guard<boost::recursive_mutex> guard(chip.mutex());
        auto& s = chip.chip();
        s.xmem[vd::receiver_control_address] = vd::receiver_running;
        s.xmem[vd::receive_channel_address] = static_cast<std::uint8_t>(mhz + 30);
        for (int i = 0; i < 4; ++i)
            s.xmem[vd::access_word_address + i] = static_cast<std::uint8_t>(w >> (8 * i));
    };
    const auto counters = [&chip] {
        boost::lock_guard<boost::recursive_mutex> guard(chip.mutex());
        const auto& x = chip.chip().xmem;
        const auto bits = [&x](std::size_t a) {
            return static_cast<std::uint32_t>(x[a + 1] << 16 | x[a + 2] << 8 | x[a + 3]);
        };
        return std::array<std::uint32_t, 4>{bits(vd::total_bits_address), bits(vd::error_bits_address),
                                            static_cast<std::uint32_t>(x[0xB890] << 8 | x[0xB891]),
                                            static_cast<std::uint32_t>(x[0xB892] << 8 | x[0xB893])};
    };
    fx::receive_link link;
    link.bits_per_second = 1.0e6;
    link.bit_error_ratio = 0.001;
    link.packets_per_second = 250.0;
    link.packet_error_ratio = 0.1;
    site.set_receive_link(link);
    receive(2441, word);

    // The golden unit silent: time passes, nothing counts.
    site.advance_clock(150);
    EXPECT_EQ(counters(), (std::array<std::uint32_t, 4>{0, 0, 0, 0}));
    site.set_gu_transmission(fx::gu_transmission{2441, word});
    site.advance_clock(150);
    EXPECT_EQ(counters(), (std::array<std::uint32_t, 4>{150000, 150, 37, 3}));
    // 37.5 and 3.75 packets: the fractions carry.
    site.advance_clock(2);
    EXPECT_EQ(counters(), (std::array<std::uint32_t, 4>{152000, 152, 38, 3}));
    other.advance_clock(1000);
    EXPECT_EQ(counters()[0], 152000u);
    EXPECT_EQ(site.clock_ms(), 302u);
    EXPECT_EQ(other.clock_ms(), 1000u);

    // Another channel or word: nothing.
    site.set_gu_transmission(fx::gu_transmission{2442, word});
    site.advance_clock(100);
    site.set_gu_transmission(fx::gu_transmission{2441, word + 1});
    site.advance_clock(100);
    EXPECT_EQ(counters()[0], 152000u);

    // The bit counters wrap at 24 bits.
    {
        boost::lock_guard<boost::recursive_mutex> guard(chip.mutex());
        vd::set_bit_counters(chip.chip(), 0xFFFF00, 0xFFFFFF);
    }
    site.set_gu_transmission(fx::gu_transmission{2441, word});
    site.advance_clock(1);
    EXPECT_EQ(counters()[0], (0xFFFF00u + 1000u) & 0xFFFFFFu);
    EXPECT_EQ(counters()[1], 0u);

    // No packets on request.
    link.no_packets = true;
    site.set_receive_link(link);
    const auto before = counters();
    site.advance_clock(500);
    EXPECT_EQ(counters(), before);
}

// A counted burst sends exactly its packets over its air time, whether the
// DUT hears it or not; an LE test transmission reaches only a DUT running an
// LE receiver test on its frequency; of both the DUT misses the link's share
// for the attenuator level and the site's loss.
TEST(SiteFixture, BurstsAndLeTestsOverTheirAirTime)
{
    namespace vd = zvsim::vdut;
    vd::controller chip;
    fx::site_fixture site(&chip, 1);
    fx::radio_law law;
    law.gu_loss_db = 3.0;
    site.set_radio(law);
    constexpr std::uint32_t word = 0x112233AA;
    const auto packets = [&chip] {
        boost::lock_guard<boost::recursive_mutex> guard(chip.mutex());
        const auto& x = chip.chip().xmem;
        return std::array<int, 3>{x[0xB890] << 8 | x[0xB891], x[0xB892] << 8 | x[0xB893],
                                  chip.chip().le_received_packets};
    };
    std::vector<std::pair<int, double>> asked;
    fx::receive_link link;
    link.lost_share = [&asked](int level, double loss) {
        asked.emplace_back(level, loss);
        return level == 6 ? 0.25 : 0.0;
    };
    site.set_receive_link(link);

    // Nobody receives: the burst still goes out.
    site.set_gu_transmission(fx::gu_transmission{2441, word, 1000, 800.0, 2});
    site.advance_clock(1000);
    EXPECT_EQ(site.gu_packets_sent(), 800u);
    EXPECT_FALSE(site.gu_burst_done());
    site.advance_clock(300);
    EXPECT_EQ(site.gu_packets_sent(), 1000u);
    EXPECT_TRUE(site.gu_burst_done());
    EXPECT_EQ(packets(), (std::array<int, 3>{0, 0, 0}));

    // The DUT's receiver on the channel and word behind level 6: a quarter lost.
    {
        boost::lock_guard<boost::recursive_mutex> guard(chip.mutex());
        auto& s = chip.chip();
        s.xmem[vd::receiver_control_address] = vd::receiver_running;
        s.xmem[vd::receive_channel_address] = static_cast<std::uint8_t>(2441 + 30);
        for (int i = 0; i < 4; ++i)
            s.xmem[vd::access_word_address + i] = static_cast<std::uint8_t>(word >> (8 * i));
    }
    site.set_gu_transmission(fx::gu_transmission{2441, word, 1000, 800.0, 6});
    site.advance_clock(5000);
    EXPECT_EQ(site.gu_packets_sent(), 1000u);
    EXPECT_EQ(packets(), (std::array<int, 3>{750, 0, 0}));
    site.set_gu_transmission(std::nullopt);
    EXPECT_FALSE(site.gu_burst_done());

    // An LE test on index 19 (2440 MHz): a packet every 625 us to the DUT's LE receiver there.
    {
        boost::lock_guard<boost::recursive_mutex> guard(chip.mutex());
        chip.chip().le_test = 2;
        chip.chip().le_channel = 19;
    }
    fx::gu_transmission le{2440, 0, 0, 1600.0, 4};
    le.le = true;
    site.set_gu_transmission(le);
    site.advance_clock(200);
    EXPECT_EQ(site.gu_packets_sent(), 320u);
    EXPECT_FALSE(site.gu_burst_done());
    EXPECT_EQ(packets(), (std::array<int, 3>{1070, 0, 320}));
    le.frequency_mhz = 2442;
    site.set_gu_transmission(le);
    site.advance_clock(200);
    EXPECT_EQ(packets(), (std::array<int, 3>{1070, 0, 320}));
    EXPECT_EQ(asked, (std::vector<std::pair<int, double>>{{2, 3.0}, {6, 3.0}, {4, 3.0}, {4, 3.0}}));
}

TEST(SiteFixture, CarrierPowerByLawOrPerCodeTable)
{
    zvsim::vdut::controller dut;
    fx::site_fixture physics(&dut, 1);
    fx::radio_law law;
    law.p0_dbm = -20.0;
    law.db_per_step = 0.5;
    physics.set_radio(law);
    const auto power_at = [&](std::uint8_t byte, int frequency_mhz = 2441) -> std::optional<double> {
        {
            boost::lock_guard<boost::recursive_mutex> guard(dut.mutex());
            dut.chip().rf_registers[0x0B] = byte;
            dut.chip().rf_test = {2, 39, 0, 0};
        }
        const auto c = physics.cw_carrier(frequency_mhz);
        if (!c)
            return std::nullopt;
        return c->power_dbm;
    };
    EXPECT_DOUBLE_EQ(*power_at(8), -16.0);
    EXPECT_FALSE(power_at(8, 2440));   // no carrier off its channel
    // The table replaces the law, a fall included; past its end the last value.
    law.power_table = {-10.0, -8.0, -8.5, -6.0};
    physics.set_radio(law);
    const struct {
        std::uint8_t byte;
        double dbm;
    } rows[] = {{0, -10.0}, {1, -8.0}, {2, -8.5}, {3, -6.0}, {9, -6.0}};
    for (const auto& row : rows)
        EXPECT_DOUBLE_EQ(*power_at(row.byte), row.dbm) << int{row.byte};
}

// The chip lines' radio trims where their hooks write them: kw6301's
// open-loop code with gain peaking, kw6303's PA code under its power level.
TEST(SiteFixture, CarrierPowerFollowsEachLinesTrimFields)
{
    zvsim::vdut::controller dut;
    fx::site_fixture physics(&dut, 1);
    const auto power_with = [&](const fx::radio_law& law, std::map<std::uint16_t, std::uint16_t> registers) {
        physics.set_radio(law);
        {
            boost::lock_guard<boost::recursive_mutex> guard(dut.mutex());
            dut.chip().rf_registers = std::move(registers);
            dut.chip().rf_test = {2, 39, 0, 0};
        }
        return physics.cw_carrier(2441)->power_dbm;
    };
    fx::radio_law kw6301;
    kw6301.power_code = fx::kw6301_radio::open_loop_power;
    kw6301.p0_dbm = -10.0;
    kw6301.db_per_step = 0.5;
    kw6301.power_terms = {{fx::kw6301_radio::gain_peaking, {0.0, 0.4, 0.8, 1.0, 0.6}}};
    // 0x62 code 12 (bits 7..5 ignored), 0x20 field 3 (bits 8..6).
    EXPECT_DOUBLE_EQ(power_with(kw6301, {{0x62, 0x00EC}, {0x20, 0x00C0}}), -10.0 + 6.0 + 1.0);
    EXPECT_DOUBLE_EQ(power_with(kw6301, {{0x62, 0x000C}, {0x20, 0x01C0}}), -10.0 + 6.0 + 0.6);   // past the table
    fx::radio_law kw6303;
    kw6303.power_code = fx::kw6303_radio::pa_code;
    kw6303.p0_dbm = -12.0;
    kw6303.db_per_step = 1.0;
    kw6303.power_terms = {{fx::kw6303_radio::power_level, {0.0, 3.0, 6.0}}};
    // PA code 9 in 0x36 bits 5..2 under level 2 in 0x0B bits 14..12.
    EXPECT_DOUBLE_EQ(power_with(kw6303, {{0x36, 0x0024 | 0x0003}, {0x0B, 0x2000 | 0x00FF}}), -12.0 + 9.0 + 6.0);

    // The kw6303 line keys its carrier through registers: RF function, TX control, channel.
    kw6303.carrier_keys = {fx::kw6303_radio::rf_function_on, fx::kw6303_radio::tx_carrier};
    kw6303.carrier_channel = fx::kw6303_radio::carrier_channel;
    physics.set_radio(kw6303);
    const auto keyed = [&](std::uint8_t function, std::uint8_t control, int frequency_mhz) {
        boost::lock_guard<boost::recursive_mutex> guard(dut.mutex());
        dut.chip().rf_test = {0, 0, 0, 0};
        dut.chip().xmem[0xB908] = function;
        dut.chip().xmem[0xB8E2] = control;
        dut.chip().xmem[0xBC22] = 0x80 + 39;
        return physics.cw_carrier(frequency_mhz).has_value();
    };
    EXPECT_TRUE(keyed(0x1C, 0x98, 2441));
    EXPECT_FALSE(keyed(0x1C, 0x98, 2440));
    EXPECT_FALSE(keyed(0x10, 0x98, 2441));   // RF function off
    EXPECT_FALSE(keyed(0x1C, 0x00, 2441));
}

// The golden unit hears the DUT's golden-unit test link only on its own
// word and channel, and an LE receiver on the LE test word hears the DUT's
// LE transmitter test on its channel; anything else is silence.
TEST(SiteFixture, TheGoldenUnitHearsTestLinksAndLeTransmitterTestsThatMatch)
{
    zvsim::vdut::controller dut;
    fx::site_fixture physics(&dut, 1);
    fx::radio_law law;
    law.gu_loss_db = 2.0;
    physics.set_radio(law);
    constexpr std::uint32_t word = 0x12345AAu;
    const auto set = [&](const std::function<void(zvsim::vdut::chip_state&)>& change) {
        boost::lock_guard<boost::recursive_mutex> guard(dut.mutex());
        zvsim::vdut::chip_state& s = dut.chip();
        s.rf.test_mode = {0x00, 0x00, 4,    0x00, 39,   39,   0x03, 0x01, 0x2E, 0x02, 0xA7,
                          0x01, 0x01, 0x01, 0x23, 0x45, 0xAA, 0x11, 0x00, 0x00, 0x00};
        s.rf.test_mode_running = true;
        s.le_test = 0;
        s.rf_registers[0x14] = 12;   // +12 kHz
        s.rf_registers[0x0B] = 20;   // -20 dBm
        change(s);
    };
    const struct {
        const char* name;
        std::function<void(zvsim::vdut::chip_state&)> change;
        int mhz;
        std::uint32_t word;
        bool heard;
    } rows[] = {
        {"its link", [](zvsim::vdut::chip_state&) {}, 2441, word, true},
        {"another word", [](zvsim::vdut::chip_state&) {}, 2441, word ^ 0x100, false},
        {"another channel", [](zvsim::vdut::chip_state&) {}, 2440, word, false},
        {"a receiving test mode", [](zvsim::vdut::chip_state& s) { s.rf.test_mode[2] = 10; }, 2441, word, false},
        {"after a reset", [](zvsim::vdut::chip_state& s) { s.rf.test_mode_running = false; }, 2441, word, false},
        {"LE transmitter test",
         [](zvsim::vdut::chip_state& s) {
             s.rf.test_mode_running = false;
             s.le_test = 1;
             s.le_channel = 19;
         },
         2440, fx::le_test_access_word, true},
        {"LE test on another channel",
         [](zvsim::vdut::chip_state& s) {
             s.rf.test_mode_running = false;
             s.le_test = 1;
             s.le_channel = 20;
         },
         2440, fx::le_test_access_word, false},
        {"LE receiver test",
         [](zvsim::vdut::chip_state& s) {
             s.rf.test_mode_running = false;
             s.le_test = 2;
             s.le_channel = 19;
         },
         2440, fx::le_test_access_word, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        set(row.change);
        const auto heard = physics.packets_heard(row.mhz, row.word);
        ASSERT_EQ(heard.has_value(), row.heard);
        if (!heard)
            continue;
        EXPECT_DOUBLE_EQ(heard->level_dbm, -22.0);
        EXPECT_DOUBLE_EQ(heard->offset_hz, 12000.0);
    }
}

}  // namespace
