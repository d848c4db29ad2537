/*
 * Feeds test plans to config_test_plan and judges the driver by the commands that reach the
 * simulator. A plan maps a sequence type to a text of key and value pairs; for each type the
 * driver adds the sequence, then selects each instance, sets the link defaults and parameters, and
 * sets the limits. The table looks for single commands and value bounds, the second test compares
 * a whole command sequence, and the last covers the splitting of EDR texts and the traces of
 * failures.
 */
#include <gtest/gtest.h>

#include "agi_4010_fixture.h"
#include "support/trace_capture.h"

namespace zvbttool::zvbtdev {
namespace test_agi_4010_plan {

using zv_test::Agi4010Test;

// A plan that fails is not rolled back: what was sent before the bad value stays sent, so failing
// rows can list commands in sent as well. The commands are looked for in no particular order.
TEST_F(Agi4010Test, PlanCasesAgainstTheSimulatorLog)
{
    const struct {
        const char* name;
        // Keys match in either case, and an unknown key is skipped with its value, even one that
        // is no number. An odd token count is noticed before the link defaults are sent, a value
        // out of range only when its key is reached after them. Guard time limits are given in
        // microseconds and sent in seconds, so 625 becomes 0.000625000.
        n4010_test_plan plan;
        // A switch value does not fail the plan when its word is unknown: on, true and pass give
        // ON, while yes and 0 both give OFF. Numbers, by contrast, are checked against a range: a
        // transmit level of 0 passes and 0.5 fails.
        bool ok;
        std::vector<std::string> sent;      // each must be in the log
        // For a value out of range, the command carrying that value stands here, which would catch
        // a driver that sends first and checks afterwards.
        std::vector<std::string> not_sent;  // none may be
    } cases[] = {
        {"2M and 3M give two instances",
         {{SEQ_RPOWER, "PARAM_PACK_TYPE_2M EDR_2DH5 PARAM_PACK_TYPE_3M EDR_3DH5 PARAM_PACK_NUM 100"}},
         true,
         {"SEQuence:SELect RPOWer,1", "LINK:CONFigure:PACKet:TYPE EDR_2DH5", "SEQuence:SELect RPOWer,2",
          "LINK:CONFigure:PACKet:TYPE EDR_3DH5", "LINK:CONFigure:PACKet:NUMBer 100",
          "CALCulate:RPOWer:LIMit:STATe ON,2", "CALCulate:RPOWer:LIMit:DEFault 2"},
         {}},
        {"2M off leaves the 3M line as instance 1",
         {{SEQ_RPOWER, "PARAM_PACK_TYPE_2M off PARAM_PACK_TYPE_3M EDR_3DH5 PARAM_PACK_NUM 100"}},
         true,
         {"SEQuence:SELect RPOWer,1", "LINK:CONFigure:PACKet:TYPE EDR_3DH5"},
         {"SEQuence:SELect RPOWer,2", "LINK:CONFigure:PACKet:TYPE EDR_2DH5"}},
        {"both rates off fail after the sequences before",
         {{SEQ_OPOWER, "PARAM_PACK_NUM 10"}, {SEQ_RPOWER, "PARAM_PACK_TYPE_2M OFF PARAM_PACK_TYPE_3M Off"}},
         false,
         {"SEQuence:CLEar", "SEQuence:ADD OPOWer", "LINK:CONFigure:PACKet:NUMBer 10"},
         {"SEQuence:ADD RPOWer"}},
        {"odd token count fails after ADD and SELect",
         {{SEQ_OPOWER, "PARAM_PACK_NUM"}},
         false,
         {"SEQuence:ADD OPOWer", "SEQuence:SELect OPOWer,1"},
         {"LINK:CONFigure:DEFault"}},
        {"packet number 50001", {{SEQ_OPOWER, "PARAM_PACK_NUM 50001"}}, false, {"LINK:CONFigure:DEFault"},
         {"LINK:CONFigure:PACKet:NUMBer 50001"}},
        {"packet number 50000", {{SEQ_OPOWER, "PARAM_PACK_NUM 50000"}}, true,
         {"LINK:CONFigure:PACKet:NUMBer 50000"}, {}},
        {"transmit level 0", {{SEQ_SSENSITIVITY, "PARAM_TX_PWR 0"}}, true, {"LINK:CONFigure:TX:POWer:LEVel 0.000"}, {}},
        {"transmit level 0.5", {{SEQ_SSENSITIVITY, "PARAM_TX_PWR 0.5"}}, false, {},
         {"LINK:CONFigure:TX:POWer:LEVel 0.500"}},
        {"AVGLOW -100", {{SEQ_OPOWER, "LIMIT_AVGLOW -100"}}, true, {"CALCulate:OPOWer:LIMit:AVERage:LOWer -100.000"}, {}},
        {"AVGLOW -100.5", {{SEQ_OPOWER, "LIMIT_AVGLOW -100.5"}}, false, {"CALCulate:OPOWer:LIMit:DEFault 1"},
         {"CALCulate:OPOWer:LIMit:AVERage:LOWer -100.500"}},
        {"STEP_LOW -1", {{SEQ_PCONTROL, "LIMIT_STEP_LOW -1"}}, false, {"CALCulate:PCONtrol:LIMit:DEFault 1"},
         {"CALCulate:PCONtrol:LIMit:STEP:LOWer -1.000"}},
        {"a limit that is no number", {{SEQ_ICFT, "LIMIT_LOW 1O"}}, false, {}, {}},
        {"GTIMe 5 in microseconds", {{SEQ_GTIME, "LIMIT_LOW 5 LIMIT_UPP 625"}}, true,
         {"CALCulate:GTIMe:LIMit:LOWer 0.000005000,1", "CALCulate:GTIMe:LIMit:UPPer 0.000625000,1"}, {}},
        {"hopping yes is OFF", {{SEQ_MCHAR, "PARAM_HOPPING yes PARAM_LCH_STA on PARAM_HCH_STA 0"}}, true,
         {"LINK:CONFigure:CHANnel:HOPPing OFF", "LINK:CONFigure:CHANnel:LOW:STATe ON",
          "LINK:CONFigure:CHANnel:HIGH:STATe OFF"},
         {"LINK:CONFigure:CHANnel:HOPPing ON"}},
        {"hopping true is ON", {{SEQ_MCHAR, "param_hopping TRUE PARAM_MCH_STA pass"}}, true,
         {"LINK:CONFigure:CHANnel:HOPPing ON", "LINK:CONFigure:CHANnel:MEDium:STATe ON"}, {}},
        {"packet type matched without case, sent as named", {{SEQ_CFDRIFT, "PARAM_PACK_TYPE dh135 LIMIT_RATE 20"}},
         true, {"LINK:CONFigure:PACKet:TYPE DH135", "CALCulate:CFDRift:LIMit:RATE:UPPer 20.000KHZ"}, {}},
        {"an unknown packet type", {{SEQ_CFDRIFT, "PARAM_PACK_TYPE DH7"}}, false, {}, {}},
        {"unknown keys are skipped", {{SEQ_ICFT, "PARAM_NOTHING 1 LIMIT_NOTHING x LIMIT_UPP 25"}}, true,
         {"CALCulate:ICFT:LIMit:UPPer 25.000KHZ"}, {}},
        {"bits and payload blocks", {{SEQ_FSMACCURACY, "PARAM_BIT_NUM 200000000 PARAM_PAY_BLOCK 50000"}}, true,
         {"LINK:CONFigure:BITS 200000000", "LINK:CONFigure:FSMaccuracy:BLOCks 50000", "SEQuence:SELect FSMaccuracy,2"},
         {}},
    };
    for (const auto& c : cases) {
        bench.core.clear_log();
        EXPECT_EQ(driver->config_test_plan(c.plan), c.ok) << c.name;
        const auto log = commands();
        // Holds for the failing rows too: each plan first leaves test mode and clears the old
        // sequences, so nothing of the row before remains. The size is asserted because the next
        // lines index the log.
        ASSERT_GE(log.size(), 2u) << c.name;
        EXPECT_EQ(log[0], "SEQuence:TESTmode:ACTive 0") << c.name;
        EXPECT_EQ(log[1], "SEQuence:CLEar") << c.name;
        for (const auto& command : c.sent) {
            EXPECT_TRUE(logged(command)) << c.name << ": " << command;
        }
        for (const auto& command : c.not_sent) {
            EXPECT_FALSE(logged(command)) << c.name << ": " << command;
        }
    }
}

TEST_F(Agi4010Test, OneInstanceInFullAndThePlanOrder)
{
    // Listed out of order on purpose: the plan walks its types in ascending order.
    n4010_test_plan plan;
    // Switching 3M off leaves a single instance, and since no 2M type is named, no packet type
    // command is sent for it.
    plan[SEQ_GTIME] = "PARAM_PACK_TYPE_3M OFF LIMIT_UPP 1";
    plan[SEQ_OPOWER] = "PARAM_PACK_NUM 20 LIMIT_AVGUP 10 LIMIT_PEAK 20";
    ASSERT_TRUE(driver->config_test_plan(plan));
    // The two opening commands, nine for OPOWer and seven for GTIMe make the eighteen status
    // queries counted below.
    EXPECT_EQ(commands(), (std::vector<std::string>{
                              "SEQuence:TESTmode:ACTive 0", "SEQuence:CLEar",
                              "SEQuence:ADD OPOWer", "SEQuence:SELect OPOWer,1", "LINK:CONFigure:DEFault",
                              "LINK:CONFigure:PACKet:NUMBer 20", "CALCulate:OPOWer:LIMit:STATe ON,1",
                              "CALCulate:OPOWer:LIMit:CLEar 1", "CALCulate:OPOWer:LIMit:DEFault 1",
                              "CALCulate:OPOWer:LIMit:AVERage:UPPer 10.000", "CALCulate:OPOWer:LIMit:PEAK:UPPer 20.000",
                              "SEQuence:ADD GTIMe", "SEQuence:SELect GTIMe,1", "LINK:CONFigure:DEFault",
                              "CALCulate:GTIMe:LIMit:STATe ON,1", "CALCulate:GTIMe:LIMit:CLEar 1",
                              "CALCulate:GTIMe:LIMit:DEFault 1", "CALCulate:GTIMe:LIMit:UPPer 0.000001000,1"}));
    // Every checked command costs one status query.
    EXPECT_EQ(count("*ESR?"), 18u);
    // The log also holds commands the simulator refused, so its own plan is checked to show that
    // these were accepted.
    ASSERT_EQ(bench.model.plan.size(), 2u);
    EXPECT_EQ(bench.model.plan[0].name, "OPOWer");
    EXPECT_EQ(bench.model.plan[1].limits.back(), "CALCulate:GTIMe:LIMit:UPPer 0.000001000,1");
}

TEST_F(Agi4010Test, EdrLinesAndFailureTraces)
{
    // A text without an EDR key comes back twice, once for each rate. A key for one rate becomes
    // the plain PARAM_PACK_TYPE in that rate's line, OFF in either case drops the line, and an
    // empty text gives no lines at all.
    EXPECT_EQ(gen_edr2m3m_test("PARAM_PACK_NUM 5"), (std::vector<std::string>{"PARAM_PACK_NUM 5", "PARAM_PACK_NUM 5"}));
    EXPECT_EQ(gen_edr2m3m_test("param_pack_type_2m EDR_2DH1 PARAM_PACK_TYPE_3M EDR_3DH1"),
              (std::vector<std::string>{"PARAM_PACK_TYPE EDR_2DH1", "PARAM_PACK_TYPE EDR_3DH1"}));
    EXPECT_TRUE(gen_edr2m3m_test("PARAM_PACK_TYPE_2M OFF PARAM_PACK_TYPE_3M oFF").empty());
    EXPECT_TRUE(gen_edr2m3m_test("").empty());

    zv_test::trace_capture trace;
    // The same bad value fails both types, but EMILEVEL leaves no such trace. This has to be
    // checked before the ESENSITIVITY plan runs, because the trace is not cleared in between and
    // would then contain the text.
    EXPECT_FALSE(driver->config_test_plan({{SEQ_EMILEVEL, "LIMIT_BER_UPP x"}}));
    EXPECT_FALSE(trace.contains_text("Calculate Name:"));
    EXPECT_FALSE(driver->config_test_plan({{SEQ_ESENSITIVITY, "LIMIT_BER_UPP x"}}));
    EXPECT_TRUE(trace.contains("[ERROR] Config ESEN Calculate Name:LIMIT_BER_UPP - Val:x"));
    EXPECT_TRUE(trace.contains("[ERROR] Config ESENsitivity Fail "));

    // The entry leaves out the instance number that the command carries when it is sent.
    bench.program([](auto& m) { m.refused = {"CALCulate:PCONtrol:LIMit:CLEar"}; });
    trace.clear();
    // The empty text has no key that could fail. The limits are cleared whatever the text says, so
    // the refusal is met there and leaves one trace from the step and one from its caller.
    EXPECT_FALSE(driver->config_test_plan({{SEQ_PCONTROL, ""}}));
    EXPECT_TRUE(trace.contains("[ERROR] Clear PCONtrol Calculate Fail"));
    EXPECT_TRUE(trace.contains("[ERROR] SEQ_PCON calc default Fail"));

    // SEQ_END is the bound after the last type and has no config function, so the lookup comes
    // back empty and a plan that names it fails.
    EXPECT_FALSE(driver->find_config_function(SEQ_END));
    EXPECT_FALSE(driver->config_test_plan({{SEQ_END, ""}}));
    EXPECT_TRUE(trace.contains("[ERROR] Cannot find config function"));
}

}  // namespace
}  // namespace zvbttool::zvbtdev
