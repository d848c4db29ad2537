// The single-site check's "0000-98" on the simulated RF testers through the
// store's probes: the N4010A's option 101 and firmware, the IQ tester's
// version answer.

#include <gtest/gtest.h>

#include <string>

#include "benchrun/instruments/agi_4010/agi_4010.h"
#include "benchrun/instruments/lpiq/lpiq_tester.h"
#include "benchrun/instruments/mt885x_bench.h"
#include "benchrun/sites/site_binding.h"
#include "benchrun/views/site_check.h"
#include "sim/iqtester/iqtester_sim.h"
#include "support/scratch_settings_store.h"
#include "support/sleep_recorder.h"

namespace test_site_check_instruments {

using namespace zvbttool;
using namespace zvbttool::benchrun;

// A board that answers; the RF instrument is the store's, checked for real.
std::string check_with(handle<zvbtdev::CRfIn> instrument, std::uint32_t model)
{
    // The store's probes find the instrument through this binding, so it has to be in place before
    // the check runs.
    set_rf_instrument(instrument);
    site_probes probes = store_site_probes();
    // Only the board answer is replaced; the RF probes stay the store's own, so the code returned
    // depends on the real driver talking to its simulator.
    probes.board_alive = [](int) { return true; };
    site_check_facts facts;
    facts.site_count = 1;
    facts.header = {{"GU", 1}, {"RFINDEVICE", model}};
    facts.rf_items = true;
    const std::string code = check_single_site(facts, probes);
    // Unbinds the instrument before returning, so that the store does not keep it for the next row
    // or test.
    set_rf_instrument({});
    return code;
}

// Each failing row changes one value of the passing row: option 102 in place of 101, or firmware
// 05.02.09, just below 05.03.00.
TEST(site_check_on_simulators, N4010aNeedsOption101AndFirmwareFrom5_3)
{
    const struct {
        const char* options;
        const char* firmware;
        const char* code;
    } rows[] = {
        {"100,101", "A.05.03.00", ""},
        {"100,102", "A.05.03.00", "0000-98"},
        {"100,101", "A.05.02.09", "0000-98"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.options) + " " + row.firmware);
        zv_test::n4010_bench bench;
        // The simulated meter gets its options and firmware before it is opened, so the driver
        // cannot see other values first.
        bench.program([&](zvsim::rfinst::n4010_model& m) {
            m.options = row.options;
            m.firmware = row.firmware;
        });
        handle<zvbtdev::agi_4010> meter = zvbtdev::make_agi_4010();
        zvbtdev::instrument_cfg_type cfg;
        cfg.kind = zvbtdev::instrument_cfg_type::kind_gpib;
        cfg.gpib_board = zv_test::n4010_bench::board;
        cfg.gpib_primary = zv_test::n4010_bench::primary;
        ASSERT_TRUE(meter->open(cfg));
        // The store works with the base type CRfIn, so a second handle is made for the check while
        // meter remains for close().
        EXPECT_EQ(check_with(handle<zvbtdev::CRfIn>(meter.get()), rf_model_n4010a), row.code);
        meter->close();
    }
}

TEST(site_check_on_simulators, IqTesterWithoutAVersionAnswerFails)
{
    zv_test::scratch_settings_store store;
    zv_test::sleep_recorder sleeps;
    // Declared before the tester and so destroyed after it: the simulator is still there while the
    // tester is being torn down.
    zvsim::iqtester::iqtester_sim sim;
    handle<zvbtdev::LPIQtester> tester = zvbtdev::make_lpiq_tester();
    ASSERT_TRUE(tester->load_iqmeasure());
    zvbtdev::instrument_cfg_type cfg;
    cfg.kind = zvbtdev::instrument_cfg_type::kind_lan;
    cfg.address = "127.0.0.1";
    ASSERT_TRUE(tester->open(cfg));
    EXPECT_EQ(check_with(handle<zvbtdev::CRfIn>(tester.get()), rf_model_iqflex), "");
    // The tester stays open and bound as before; only the version answer changes, which alone
    // turns the pass into 0000-98.
    sim.version_result = 0;
    EXPECT_EQ(check_with(handle<zvbtdev::CRfIn>(tester.get()), rf_model_iqflex), "0000-98");
    EXPECT_EQ(check_with(handle<zvbtdev::CRfIn>(tester.get()), rf_model_n4010a), "0000-98") << "another tester";
}

}  // namespace
