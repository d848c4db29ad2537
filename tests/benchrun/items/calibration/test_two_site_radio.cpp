// Two sites trim their radios at once on one MT8852B: each DUT is wired to
// its own fixture (sim/fixture) with its own crystal and power law and
// noise seeded apart, the instrument hears both fixtures, and each site
// takes the station's RF lock around its readings. Each DUT's EEPROM ends
// with its own values; without the lock two carriers collide.

#include <atomic>
#include <thread>

#include "benchrun/core/shared_resource_lock.h"
#include "benchrun/instruments/can885x/can885x.h"
#include "benchrun/instruments/mt885x_bench.h"
#include "benchrun/items/calibration/crystal_trim.h"
#include "benchrun/items/calibration/tx_power_trim.h"
#include "radio_rig.h"
#include "sim/fixture/site_fixture.h"

namespace test_two_site_radio {

using radio_test::radio_dut;
using zvbttool::byte_vector;
using zvbttool::handle;
namespace br = zvbttool::benchrun;

constexpr std::uint32_t key_8bit = 0x00018001;

struct radio_site {
    explicit radio_site(const zvsim::fixture::radio_law& law, std::uint64_t seed) : fixture(nullptr, seed)
    {
        fixture.wire_dut(&dut.chip());
        fixture.set_radio(law);
        dut.with_chip([](zvsim::vdut::chip_state& s) {
            s.eeprom[0x50] = 0x00;
            s.eeprom[0x51] = 0x10;   // crystal trim 0x0010
            s.eeprom[0x40] = 16;     // TX power level 0
            s.rf_registers[0x0B] = 0x5510;   // carriers above the power gate
        });
    }

    zv_test::dut_on_vdut<radio_dut> dut{key_8bit};
    zvsim::fixture::site_fixture fixture;
    br::calibration_context ctx;
    bool crystal_passed = false;
    bool power_passed = false;
    std::uint8_t crystal = 0;
    std::uint8_t power_byte = 0;
};


void hear_sites(zv_test::mt885x_bench& bench, radio_site& one, radio_site& two)
{
    bench.program([&](auto& m) {
        m.cw_input = [&one, &two](long long hz) {
            std::vector<zvsim::rfinst::cw_carrier> heard;
            for (radio_site* site : {&one, &two})
                if (const auto c = site->fixture.cw_carrier(static_cast<int>(hz / 1000000)))
                    heard.push_back({c->power_dbm, c->offset_hz});
            return heard;
        };
    });
}

zvsim::fixture::radio_law law(double centre, double hz_per_step, double p0, double noise_hz)
{
    zvsim::fixture::radio_law l;
    l.centre_field = centre;
    l.hz_per_step = hz_per_step;
    l.p0_dbm = p0;
    l.noise_hz = noise_hz;
    l.noise_db = 0.02;
    return l;
}

TEST(two_site_radio, both_sites_trim_at_once_under_the_rf_lock_and_keep_their_own_values)
{
    zv_test::mt885x_bench bench;
    radio_site one(law(20, 3000, -30.0, 200.0), 1);
    radio_site two(law(9, 2000, -34.25, 200.0), 2);
    hear_sites(bench, one, two);
    handle<zvbttool::zvbtdev::Can885x> meter = radio_test::open_mt8852b();
    ASSERT_TRUE(meter);

    const auto run_site = [&meter](radio_site& site) {
        site.ctx.set_devices(handle<zvbttool::zvbtdev::dutbase_type>(&site.dut.dut()), {}, meter);
        std::atomic<bool> stop{false};
        if (!br::rf_meter_mutex().acquire(&site, stop))
            return;
        float highest = -99.0f;
        float offset = 0.0f;
        br::trim_trace trace;
        site.crystal_passed =
            br::frequency_trim(site.ctx, 1000, 2441, 0, site.crystal, highest, offset, trace);
        float power = 0.0f;
        site.power_passed = br::tx_power_trim(site.ctx, 0, -11.0f, -12.0f, 2441, 0, site.power_byte, power);
        (void)br::rf_meter_mutex().release(&site);
        site.ctx.set_devices({}, {}, {});
    };
    std::thread first(run_site, std::ref(one));
    std::thread second(run_site, std::ref(two));
    first.join();
    second.join();

    // Site 1: centre 20; site 2: centre 9. Power -11.5 dBm at byte 37 on site 1,
    // -11.25 dBm at byte 46 on site 2 (4.25 dB lower at byte 0).
    EXPECT_TRUE(one.crystal_passed);
    EXPECT_TRUE(two.crystal_passed);
    EXPECT_EQ(one.crystal, 20);
    EXPECT_EQ(two.crystal, 9);
    EXPECT_TRUE(one.power_passed);
    EXPECT_TRUE(two.power_passed);
    EXPECT_EQ(one.power_byte, 37);
    EXPECT_EQ(two.power_byte, 46);
    one.dut.with_chip([](zvsim::vdut::chip_state& s) {
        EXPECT_EQ(s.eeprom[0x51], 20);
        EXPECT_EQ(s.eeprom[0x40], 37);
    });
    two.dut.with_chip([](zvsim::vdut::chip_state& s) {
        EXPECT_EQ(s.eeprom[0x51], 9);
        EXPECT_EQ(s.eeprom[0x40], 46);
    });
    bench.program([](auto& m) { EXPECT_EQ(m.collisions, 0); });
    meter->close();
}

TEST(two_site_radio, two_carriers_without_the_lock_collide)
{
    zv_test::mt885x_bench bench;
    radio_site one(law(20, 3000, -30.0, 0.0), 1);
    radio_site two(law(9, 2000, -34.0, 0.0), 2);
    hear_sites(bench, one, two);
    handle<zvbttool::zvbtdev::Can885x> meter = radio_test::open_mt8852b();
    ASSERT_TRUE(meter);
    ASSERT_EQ(one.dut.dut().rf_test(2, 39, 3, 0), 0);
    ASSERT_EQ(two.dut.dut().rf_test(2, 39, 3, 0), 0);
    float offset = 0.0f;
    ASSERT_TRUE(meter->GetFrequency({{zvbttool::zvbtdev::_RfIn_Freq, 2441.0f}, {zvbttool::zvbtdev::_RfIn_Cw_Gate, 1.0f}},
                                    offset));
    // Unset crystal registers: site 1 reads +60000 Hz alone, site 2 +18000 Hz.
    EXPECT_NE(offset, 60000.0f);
    bench.program([](auto& m) { EXPECT_GT(m.collisions, 0); });
    // A carrier on another channel is not heard.
    ASSERT_EQ(two.dut.dut().rf_test(2, 40, 3, 0), 0);
    ASSERT_TRUE(meter->GetFrequency({{zvbttool::zvbtdev::_RfIn_Freq, 2441.0f}, {zvbttool::zvbtdev::_RfIn_Cw_Gate, 1.0f}},
                                    offset));
    EXPECT_FLOAT_EQ(offset, 60000.0f);
    meter->close();
}

}  // namespace
