// Two sites run a script of the pin and supply checks (50, 57, 60, 70, 120,
// 150, 250, 260) between the real fixed steps, on the board double and
// virtual DUTs on paced pseudo-terminals: the power-on presses the MFB, the
// board's readings follow each DUT's lines. Site 1's fixture wires the pins
// the test data pairs; site 2's leaves one open, so its GPIO check fails and
// the later items pass the failure on.

#include <gtest/gtest.h>

#include <algorithm>

#include "benchrun/core/msf_records.h"
#include "benchrun/core/tester_fixture.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/fixed_steps_rig.h"
#include "benchrun/support/whole_run.h"
#include "support/sleep_recorder.h"
#include "support/trace_capture.h"

namespace br = zvbttool::benchrun;
namespace fs = zv_test::fixed_steps;
using zvbttool::handle;
using zvsim::vdut::chip_state;
using zvsim::vdut::gpio_pad;

namespace test_hardware_checks_run {

class HardwareChecksRun : public zv_test::tester_test {};

TEST_F(HardwareChecksRun, TwoSitesOnePassingOneWithAnOpenPin)
{
    zv_test::sleep_recorder pauses;
    zv_test::trace_capture traces;
    const zv_test::whole_run_settings run_settings;
    br::msf_content script;
    script.header["RFINDEVICE"] = "2003";
    script.header["DUT"] = "06108A1C";
    script.items = {{10, "CODETYPE 0 IOVOLTAGE 1"},
                    {50, "RETRY 1 LIMIT 3.0 ALGORITHM 0 BATLIMIT 200 CHKADIN 1"},
                    {57, "SYSPWR 1.8 RETRY 2"},
                    {60, "RETRY 0 ALGORITHM 0"},
                    {70, "ADAP_SAR_EN 1 LIMIT_ADAP_SAR 500 BAT_SAR_EN 0 PMIC_OUT_EN 0 LDO31_CODEC_EN 0 LDO31_IO_EN 1 "
                         "LIMIT_LDO31_IO_VOLT 3.0 CLDO1V2_EN 0 RFLDO1V2_EN 0 PALDO_EN 0 ULPC_EN 0 BUCK_PWM_EN 0 "
                         "BUCK_SW_EN 0 ADAP_INDIC_EN 1 MFB_INDIC_EN 1 ALGORITHM 0 RETRY 0"},
                    {120, "MIN 3.6 RETRY 1 DELAY 50"},
                    {150, "RETRY 0 ALGORITHM 0"},
                    {250, "TESTPINS 1E TESTDATA 0001 PROCESS_TYPE 1"},
                    {260, "TESTDMPIN 80 TESTDPPIN 40 RETRY 0 ALGORITHM 0"}};
    script.ext_data["0001"] = {"2 4 1", "8 10 1", "2 10 0"};
    br::publish_msf_to_dc(script);
    zvbttool::dc_set_size(br::DEVICE_ID, fs::device_key);

    fs::double_site rigs[2];
    for (int i = 0; i < 2; ++i) {
        fs::double_site& r = rigs[i];
        r.board->set_voltage(1, 3.3);
        r.board->set_voltage_series(2, {1.75, 1.82});
        r.board->set_voltage(7, 3.1);
        r.board->set_battery_input({4.2}, {3.8});
        const bool wired = i == 0;
        r.device.with_chip([wired](chip_state& s) {
            s.sar.program(10, {800});
            s.sar.program(12, {600});
            s.xmem[0xA4F5] = 0x02;   // the ADIN status bit
            s.pins.wires = {{gpio_pad(1), gpio_pad(2)}, {gpio_pad(3), gpio_pad(4)}};
            if (!wired)
                s.pins.open = gpio_pad(4);
            s.pins.usb_dp = 0x40;
            s.pins.usb_dm = 0x80;
        });
    }

    handle<br::tester> sites[2];
    for (int i = 0; i < 2; ++i)
        sites[i] = start(br::registry_hook(), rigs[i].instruments(), i + 1);
    for (auto& t : sites)
        t->join();

    const std::vector<std::uint32_t> items = {50000, 57000, 60000, 70000, 120000, 150000, 250000, 260000};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(zv_test::keys_among(plan_keys(*sites[i]), items), items);
        auto& r = sites[i]->results;
        EXPECT_EQ(r["005010:SYSPOWER"], "3.3000");
        EXPECT_EQ(r["005030:ADINRES"], "1");
        EXPECT_EQ(r["005710:SYSPWRRET"], "1.8200");
        EXPECT_EQ(r["006005:MFB_CHECKED"], "1");
        EXPECT_EQ(r["007005:ADAP_SAR"], "800");
        EXPECT_EQ(r["007045:LDO31_IO_VOLT"], "3.100");
        EXPECT_EQ(r["007075:ADAP_INDICATE"], "1");
        EXPECT_EQ(r["007085:MFB_INDICATE"], "1");
        EXPECT_EQ(r["012015:BAT"], "1");
        EXPECT_EQ(r["012010:ADAP_INPUT"], "1");
        EXPECT_EQ(r["015005:CP_CHECKED"], "1");
        EXPECT_FALSE(rigs[i].board->dut_powered());
    }
    EXPECT_EQ(sites[0]->results["025005:RESULT"], "1");
    EXPECT_EQ(sites[0]->results["026005:DP_RESULT"], "Pass");
    EXPECT_EQ(sites[0]->results["026010:DM_RESULT"], "Pass");
    EXPECT_EQ(sites[1]->results["025005:RESULT"], "0");
    EXPECT_EQ(sites[1]->results["025010:ERR_PIN"], "P04-P03-1");
    EXPECT_EQ(sites[1]->results.count("026005:DP_RESULT"), 0u);

    // The sites' final results: site 1 passes, site 2 fails at its GPIO check.
    EXPECT_EQ(zv_test::sorted_result_texts(notes), (std::vector<std::string>{"", "250-00"}));
    zv_test::show_traces_on_failure(traces);
    sites[0].reset();
    sites[1].reset();
}

}  // namespace
