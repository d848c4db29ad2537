// The three RF instrument drivers through one CRfIn handle: the items measure
// a CW carrier without knowing which instrument is attached.

#include <gtest/gtest.h>

#include "benchrun/instruments/agi_4010.h"
#include "benchrun/instruments/can885x.h"
#include "benchrun/instruments/lpiq_tester.h"
#include "mt885x_bench.h"
#include "sim/iqtester/iqtester_sim.h"

namespace zvbttool::zvbtdev {
namespace {

struct cw_reading {
    bool frequency_ok = false;
    float offset = 0.0f;
    bool power_ok = false;
    float power = 0.0f;
};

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

TEST(RfInstruments, CwReadingsThroughOneInterface)
{
    {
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

}  // namespace
}  // namespace zvbttool::zvbtdev
