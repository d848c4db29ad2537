// The three RF instrument drivers through one CRfIn handle: the items measure
// a CW carrier without knowing which instrument is attached; each
// instrument simulator hears the carriers at its input the same way.

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "benchrun/instruments/agi_4010/agi_4010.h"
#include "benchrun/instruments/can885x/can885x.h"
#include "benchrun/instruments/lpiq/lpiq_tester.h"
#include "mt885x_bench.h"
#include "sim/iqtester/iqtester_sim.h"

namespace zvbttool::zvbtdev {
namespace test_rf_instruments {

// Each value has its own success flag, so a failed call can be told from a genuine reading of 0.
struct cw_reading {
    bool frequency_ok = false;
    float offset = 0.0f;
    bool power_ok = false;
    float power = 0.0f;
};

// Takes two separate readings of the 2441 MHz channel, frequency first. Power is read even when
// the frequency call fails, and the collision checks further down count on both readings taking
// place.
cw_reading measure(const handle<CRfIn>& rf)
{
    cw_reading r;
    const rf_param_map params{{_RfIn_Freq, 2441.0f}, {_RfIn_Cw_Gate, 1.0f}};
    r.frequency_ok = rf->GetFrequency(params, r.offset);
    r.power_ok = rf->GetPower(params, r.power);
    return r;
}

instrument_cfg_type gpib_cfg(int primary)
{
    instrument_cfg_type cfg;
    cfg.kind = instrument_cfg_type::kind_gpib;
    cfg.gpib_primary = primary;
    return cfg;
}

// The scripted results are numbers a float holds exactly, such as -21.5 and -30.25, so they can be
// compared with plain equality.
TEST(RfInstruments, CwReadingsThroughOneInterface)
{
    {
        // Each instrument has its own scope, so its simulator is gone before the next one starts.
        // The driver handle is declared after the simulator and therefore released first.
        zv_test::mt885x_bench bench;
        bench.program([](auto& m) {
            m.freq_offsets = {"1500"};
            m.powers = {"-21.5"};
        });
        handle<CRfIn> rf = make_can885x();
        ASSERT_TRUE(rf->open(gpib_cfg(zv_test::mt885x_bench::primary)));
        const cw_reading r = measure(rf);
        EXPECT_TRUE(r.frequency_ok && r.power_ok);
        EXPECT_EQ(r.offset, 1500.0f);
        EXPECT_EQ(r.power, -21.5f);
        EXPECT_EQ(rf->type_id(), 2002);
    }
    {
        zv_test::n4010_bench bench;
        bench.program([](auto& m) {
            m.cw_offset = "-3000";
            m.cw_power = "-9.5";
        });
        handle<CRfIn> rf = make_agi_4010();
        ASSERT_TRUE(rf->open(gpib_cfg(zv_test::n4010_bench::primary)));
        const cw_reading r = measure(rf);
        EXPECT_TRUE(r.frequency_ok && r.power_ok);
        EXPECT_EQ(r.offset, -3000.0f);
        EXPECT_EQ(r.power, -9.5f);
        EXPECT_EQ(rf->type_id(), 2401);
    }
    {
        zvsim::iqtester::iqtester_sim sim;
        // This scalar is not what the caller gets back: 2500.0 here is expected as an offset of
        // 12500.0, while the power below comes through unchanged.
        sim.scalars["frequency"] = 2500.0;
        sim.scalars["P_av_no_gap_all_dBm"] = -30.25;
        auto tester = make_lpiq_tester();
        ASSERT_TRUE(tester->load_iqmeasure());
        instrument_cfg_type cfg;
        cfg.kind = instrument_cfg_type::kind_lan;
        cfg.address = "127.0.0.1";
        ASSERT_TRUE(tester->open(cfg));
        handle<CRfIn> rf = tester;
        const cw_reading r = measure(rf);
        EXPECT_TRUE(r.frequency_ok && r.power_ok);
        EXPECT_EQ(r.offset, 12500.0f);
        EXPECT_EQ(r.power, -30.25f);
        EXPECT_EQ(rf->type_id(), 2501);
    }
}

// Each instrument with its input fed by a carrier source: the reading and
// the collisions it counted.
struct heard {
    cw_reading reading;
    int collisions = 0;
};

// The carrier source is installed before the driver opens, and the collision count is fetched only
// after measure has returned, so it covers both readings.
heard on_mt8852b(const zvsim::rfinst::cw_source& input)
{
    zv_test::mt885x_bench bench;
    bench.program([&](auto& m) { m.cw_input = input; });
    handle<CRfIn> rf = make_can885x();
    // EXPECT is used because gtest's ASSERT macros need a function returning void; after a failed
    // open the function still goes on to measure.
    EXPECT_TRUE(rf->open(gpib_cfg(zv_test::mt885x_bench::primary)));
    heard h{measure(rf)};
    bench.program([&](auto& m) { h.collisions = m.collisions; });
    return h;
}

heard on_n4010a(const zvsim::rfinst::cw_source& input)
{
    zv_test::n4010_bench bench;
    bench.program([&](auto& m) { m.cw_input = input; });
    handle<CRfIn> rf = make_agi_4010();
    EXPECT_TRUE(rf->open(gpib_cfg(zv_test::n4010_bench::primary)));
    heard h{measure(rf)};
    bench.program([&](auto& m) { h.collisions = m.collisions; });
    return h;
}

heard on_iq_tester(const zvsim::rfinst::cw_source& input)
{
    zvsim::iqtester::iqtester_sim sim;
    sim.cw_input = input;
    auto tester = make_lpiq_tester();
    EXPECT_TRUE(tester->load_iqmeasure());
    instrument_cfg_type cfg;
    cfg.kind = instrument_cfg_type::kind_lan;
    cfg.address = "127.0.0.1";
    EXPECT_TRUE(tester->open(cfg));
    heard h{measure(tester)};
    // The counter is read under the simulator's own lock. The guard is declared last, so it is
    // released before the tester and the simulator are destroyed.
    std::lock_guard<std::mutex> hold(sim.lock());
    h.collisions = sim.collisions;
    return h;
}

TEST(RfInstruments, EveryInstrumentHearsTheCarriersAtItsInput)
{
    using carriers = std::vector<zvsim::rfinst::cw_carrier>;
    // A carrier is given as power, then offset. Powers add in milliwatts, not in dB: -20 dBm is
    // 0.01 mW, two of them make 0.02 mW, which is -16.99 dBm.
    const struct {
        const char* name;
        carriers at_2441;
        carriers at_2442;
        float offset;
        float power;
        bool collide;     // counted at every reading
    } cases[] = {
        {"no carrier: the no-signal readings", {}, {}, 0.0f, -99.0f, false},
        {"one carrier", {{-20.5, 1200.0}}, {}, 1200.0f, -20.5f, false},
        {"a carrier on another channel is not heard", {}, {{-20.5, 1200.0}}, 0.0f, -99.0f, false},
        {"two carriers collide: the powers add", {{-20.0, 1200.0}, {-20.0, -800.0}}, {}, 0.0f, -16.99f, true},
    };
    // Every run builds a new simulator, so collision counts start from zero in each case.
    const struct {
        const char* name;
        heard (*run)(const zvsim::rfinst::cw_source&);
    } instruments[] = {{"MT8852B", &on_mt8852b}, {"N4010A", &on_n4010a}, {"IQ tester", &on_iq_tester}};
    for (const auto& instrument : instruments)
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << instrument.name << ": " << c.name);
            // The source is asked by frequency in hertz. It knows two channels 1 MHz apart and
            // answers any other frequency with no carriers.
            const heard h = instrument.run([&c](long long hz) {
                return hz == 2441000000LL ? c.at_2441 : hz == 2442000000LL ? c.at_2442 : carriers{};
            });
            EXPECT_TRUE(h.reading.frequency_ok && h.reading.power_ok);
            // With two carriers at different offsets no single offset is expected, so the 0.0 in
            // that row is never compared.
            if (!c.collide) {
                EXPECT_NEAR(h.reading.offset, c.offset, 0.01);
            }
            EXPECT_NEAR(h.reading.power, c.power, 0.01);
            // Two checks are needed to rule out a count of 1, where only one of the two readings
            // noticed the collision: the first fails it when collisions are expected, the second
            // when none are.
            EXPECT_EQ(h.collisions >= 2, c.collide);
            EXPECT_EQ(h.collisions == 0, !c.collide);
        }
}

}  // namespace
}  // namespace zvbttool::zvbtdev
