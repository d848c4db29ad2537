/*
 * Checks how GetResult turns the instrument's replies into a map from numeric ids to texts, with
 * the verdict under N4010_VERDICT. The first test goes the whole way from plan to run to results,
 * for two devices in turn; the others set single replies in the simulator and call GetResult
 * without starting a run. A failed read leaves the map empty, whatever it held before. The
 * simulator's tables of values and verdicts are keyed in upper case, while the log keeps the
 * commands as the driver wrote them.
 */
#include <gtest/gtest.h>

#include "agi_4010_fixture.h"
#include "support/trace_capture.h"

namespace zvbttool::zvbtdev {
namespace test_agi_4010_results {

using zv_test::Agi4010Test;

// Every sequence type with a text the plan accepts; EDR types give two instances.
n4010_test_plan full_plan()
{
    n4010_test_plan plan;
    plan[SEQ_OPOWER] = "PARAM_PACK_TYPE DH5 PARAM_PACK_NUM 20 LIMIT_AVGLOW -20 LIMIT_AVGUP 10 LIMIT_PEAK 20";
    plan[SEQ_PCONTROL] = "PARAM_PACK_TYPE DH1 LIMIT_STEP_LOW 2 LIMIT_STEP_UP 8 LIMIT_PWR_UP 20";
    plan[SEQ_MCHAR] = "PARAM_HOPPING OFF LIMIT_F1AVGMIN 140 LIMIT_F1AVGMAX 175 LIMIT_F2MAXLIM 115 LIMIT_F1F2MAX 0.8";
    plan[SEQ_ICFT] = "PARAM_LCH_STA ON PARAM_MCH_STA ON PARAM_HCH_STA ON LIMIT_LOW -75 LIMIT_UPP 75";
    // DH135 has all six drift rows fetched; with DH1 or DH3 four of them would hold a placeholder.
    plan[SEQ_CFDRIFT] = "PARAM_PACK_TYPE DH135 LIMIT_LOW -25 LIMIT_UPP 25 LIMIT_RATE 20";
    plan[SEQ_SSENSITIVITY] = "PARAM_TX_PWR -70 PARAM_BIT_NUM 1600000 LIMIT_BER_UPP 0.1";
    plan[SEQ_MSENSITIVITY] = "PARAM_TX_PWR -20 LIMIT_BER_UPP 0.1 LIMIT_PER_UPP 10";
    plan[SEQ_MILEVEL] = "PARAM_TX_PWR -10 LIMIT_BER_UPP 0.1";
    // From here on each text names a packet for both rates, which the plan splits into instance 1
    // for 2M and instance 2 for 3M. The types above give one instance each.
    plan[SEQ_RPOWER] = "PARAM_PACK_TYPE_2M EDR_2DH5 PARAM_PACK_TYPE_3M EDR_3DH5 LIMIT_LOW -4 LIMIT_UPP 1";
    plan[SEQ_FSMACCURACY] = "PARAM_PACK_TYPE_2M EDR_2DH5 PARAM_PACK_TYPE_3M EDR_3DH5 PARAM_PAY_BLOCK 200 "
                            "LIMIT_DEVM_RMS_UPP 0.2";
    plan[SEQ_DPENCODING] = "PARAM_PACK_TYPE_2M EDR_2DH1 PARAM_PACK_TYPE_3M EDR_3DH1 LIMIT_UPP 0.1";
    plan[SEQ_ESENSITIVITY] = "PARAM_PACK_TYPE_2M EDR_2DH5 PARAM_PACK_TYPE_3M EDR_3DH5 LIMIT_BER_UPP 0.007";
    plan[SEQ_BFPERFORM] = "PARAM_PACK_TYPE_2M EDR_2DH5 PARAM_PACK_TYPE_3M EDR_3DH5 LIMIT_BER_UPP 0.001";
    plan[SEQ_EMILEVEL] = "PARAM_PACK_TYPE_2M EDR_2DH5 PARAM_PACK_TYPE_3M EDR_3DH5 LIMIT_PER_UPP 0.1";
    plan[SEQ_GTIME] = "PARAM_PACK_TYPE_2M EDR_2DH5 PARAM_PACK_TYPE_3M EDR_3DH5 LIMIT_LOW 4.75 LIMIT_UPP 5.25";
    return plan;
}

// The ids each type fills besides the verdict.
std::vector<int> ids_of(int type)
{
    // The lists are ascending because they are compared as vectors with the ids in the order in
    // which the result map is walked. The default stands for the six sensitivity, input level and
    // BFPERFORM types, which share the ids 30 to 34.
    switch (type) {
    case SEQ_OPOWER: return {1, 2, 3};
    case SEQ_PCONTROL: return {13, 14, 15};
    case SEQ_MCHAR: return {16, 17, 18, 19, 20};
    case SEQ_ICFT: return {21, 22};
    case SEQ_CFDRIFT: return {23, 24, 25, 26, 27, 28, 29};
    case SEQ_RPOWER: return {35, 36, 38, 39, 41, 42, 44, 45, 47, 48, 50, 51};
    case SEQ_FSMACCURACY: return {53, 54, 55, 56, 57, 58};
    case SEQ_DPENCODING: return {59, 60, 61};
    case SEQ_GTIME: return {62};
    default: return {30, 31, 32, 33, 34};
    }
}

// Options, identity, plan and inquiry duration are set once. Each device then needs
// setup_link_test, start_measure, wait_operation and Disconnect in that order, and its results are
// read after the link is down.
TEST_F(Agi4010Test, ApplyCycleThenTwoDutCycles)
{
    ASSERT_TRUE(driver->check_options());
    agi_4010::id_info info;
    ASSERT_TRUE(driver->GetIDNumber(info));
    // The first number of the revision sits in the highest byte, so a plain integer comparison
    // puts revisions in order.
    EXPECT_GE(info.version_number, 0x050300u);
    ASSERT_TRUE(driver->config_test_plan(full_plan()));
    ASSERT_TRUE(driver->set_inquiry_duration(5.0));
    // Eight types with one instance and seven EDR types with two make 22.
    EXPECT_EQ(bench.model.plan.size(), 8u + 7u * 2u);
    for (const auto* instance : bench.model.instances_of("RPOWer")) {
        EXPECT_EQ(instance->limits.size(), 5u);   // on, clear, default, lower, upper
    }

    // The second turn sends no new plan, so it passes only if the plan outlasts a run and a
    // disconnect.
    for (int dut = 0; dut < 2; ++dut) {
        bench.core.clear_log();
        ASSERT_TRUE(driver->setup_link_test(1.25)) << dut;
        ASSERT_TRUE(driver->start_measure()) << dut;
        ASSERT_TRUE(driver->wait_operation()) << dut;
        ASSERT_TRUE(driver->Disconnect()) << dut;
        for (int type = SEQ_OPOWER; type < SEQ_END; ++type) {
            // The type values are ordered with the basic rate first, so one comparison tells which
            // types have a second instance.
            const int instances = type >= SEQ_RPOWER ? 2 : 1;
            for (int n = 1; n <= instances; ++n) {
                n4010_result_map results;
                ASSERT_TRUE(driver->GetResult(results, type, n)) << type << "," << n;
                EXPECT_EQ(results[N4010_VERDICT], "PASS") << type;
                std::vector<int> ids;
                for (const auto& [id, value] : results) {
                    if (id != N4010_VERDICT) {
                        ids.push_back(id);
                    }
                }
                EXPECT_EQ(ids, ids_of(type)) << type;
            }
        }
        // The simulator counts its runs across both turns, while the log starts empty in each, so
        // the query counts below stay at 1.
        EXPECT_EQ(bench.model.runs, dut + 1);
        EXPECT_EQ(count("CALCulate:GTIMe:LIMit:FAIL? 2"), 1u);
        EXPECT_EQ(count("FETCh:GTIMe? SUMMary,MAX,2"), 1u);
        EXPECT_EQ(count("FETCh:RPOWer:LOW:RELative? SUMMary,MIN,2"), 1u);
        EXPECT_EQ(count("FETCh:BFPerform:EBITs? SUMMary,MAX,2"), 1u);
    }
}

// Only the reply 0 is a pass. A verdict that cannot be read counts as FAIL, yet the call succeeds
// and keeps the measured values.
TEST_F(Agi4010Test, VerdictRepliesKeepTheValues)
{
    const struct {
        const char* reply;
        const char* verdict;
    } cases[] = {{"0", "PASS"}, {"1", "FAIL"}, {"x", "FAIL"}};
    for (const auto& c : cases) {
        bench.program([&](auto& m) {
            m.verdicts["OPOWER,1"] = c.reply;
            m.values["FETCH:OPOWER:PEAK? SUMMARY"] = "4.56789";
        });
        n4010_result_map results;
        ASSERT_TRUE(driver->GetResult(results, SEQ_OPOWER, 1)) << c.reply;
        // Values are rounded to three decimals: 4.56789 becomes 4.568, and the simulator's plain
        // 1.5 becomes 1.500.
        EXPECT_EQ(results, (n4010_result_map{{0, c.verdict}, {1, "1.500"}, {2, "1.500"}, {3, "4.568"}})) << c.reply;
    }
}

// Basic rate types have one instance, so asking for number 2 sends the very same commands as
// number 1 and gives the same map.
TEST_F(Agi4010Test, BasicRateReadsInstanceOneAndQueriesInOrder)
{
    n4010_result_map first;
    n4010_result_map second;
    ASSERT_TRUE(driver->GetResult(first, SEQ_OPOWER, 1));
    const auto log_first = commands();
    bench.core.clear_log();
    ASSERT_TRUE(driver->GetResult(second, SEQ_OPOWER, 2));
    EXPECT_EQ(first, second);
    EXPECT_EQ(commands(), log_first);
    EXPECT_EQ(log_first, (std::vector<std::string>{"CALCulate:OPOWer:LIMit:FAIL? 1",
                                                   "FETCh:OPOWer:AVERage? SUMMary, MIN",
                                                   "FETCh:OPOWer:AVERage? SUMMary, MAX", "FETCh:OPOWer:PEAK? SUMMary"}));

    bench.core.clear_log();
    n4010_result_map pcon;
    // The order of the queries belongs to the type: the step asks for its maximum first, the
    // average power above for its minimum.
    ASSERT_TRUE(driver->GetResult(pcon, SEQ_PCONTROL, 2));
    EXPECT_EQ(commands(), (std::vector<std::string>{"CALCulate:PCONtrol:LIMit:FAIL? 1", "FETCh:PCONtrol:STEP? SUMMary,MAX",
                                                   "FETCh:PCONtrol:STEP? SUMMary,MIN", "FETCh:PCONtrol:AVERage? SUMMary"}));
}

// The driver selects CFDRift, reads the selection back and asks for the packet type before it
// fetches. Only the rows of that packet are fetched, 23 and 24 for DH1 or 25 and 26 for DH3; the
// others are filled with -999999.900, so the ids 23 to 28 are there in each case.
TEST_F(Agi4010Test, DriftRowsFollowTheConfiguredPacket)
{
    const struct {
        const char* packet;
        std::size_t fetched;
        std::vector<int> from_instrument;
    } cases[] = {
        {"DH3", 2, {25, 26}},
        {"DH135", 6, {23, 24, 25, 26, 27, 28}},
        {"DH1", 2, {23, 24}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(driver->config_test_plan({{SEQ_CFDRIFT, std::string("PARAM_PACK_TYPE ") + c.packet}}));
        bench.program([](auto& m) { m.default_value = "-7.25"; });
        bench.core.clear_log();
        n4010_result_map results;
        // Instance 3 is asked for, yet the selection names 1, as with the other basic rate types.
        ASSERT_TRUE(driver->GetResult(results, SEQ_CFDRIFT, 3)) << c.packet;
        EXPECT_EQ(commands()[0], "SEQuence:SELect CFDRift,1");
        EXPECT_EQ(commands()[1], "SEQuence:SELect?");
        EXPECT_EQ(commands()[2], "LINK:CONFigure:PACKet:TYPE?");
        EXPECT_EQ(results[0], "PASS");
        for (int id = 23; id <= 28; ++id) {
            const bool fetched =
                std::find(c.from_instrument.begin(), c.from_instrument.end(), id) != c.from_instrument.end();
            EXPECT_EQ(results[id], fetched ? "-7.250" : "-999999.900") << c.packet << " " << id;
        }
        // Id 29 is read from the instrument for each of the packets, by a query that is not among
        // the drift queries counted next.
        EXPECT_EQ(results[29], "-7.250");
        std::size_t drift = 0;
        for (const auto& command : commands()) {
            // With position 0, rfind can match only at the start of the command, so the sum counts
            // the commands with this prefix.
            drift += command.rfind("FETCh:CFDRift:DRIFt?", 0) == 0;
        }
        EXPECT_EQ(drift, c.fetched) << c.packet;
    }
    // The log is that of the last row, DH1, whose rows are asked for with the suffix S1.
    EXPECT_TRUE(logged("FETCh:CFDRift:DRIFt? SUMMary,MAX,S1"));

    // A selection that does not name CFDRift gives nothing, before the verdict.
    bench.program([](auto& m) { m.selection_reply = "OPOWer,1"; });
    bench.core.clear_log();
    // The entry put in beforehand shows that a failure also removes what the caller passed in.
    n4010_result_map results{{5, "old"}};
    EXPECT_FALSE(driver->GetResult(results, SEQ_CFDRIFT, 1));
    EXPECT_TRUE(results.empty());
    EXPECT_FALSE(logged("CALCulate:CFDRift:LIMit:FAIL? 1"));

    // Without CFDRift in the plan the selection is refused.
    bench.program([](auto& m) { m.selection_reply.clear(); });
    // An empty text is accepted for a basic rate type and adds the sequence with its defaults.
    ASSERT_TRUE(driver->config_test_plan({{SEQ_OPOWER, ""}}));
    EXPECT_FALSE(driver->GetResult(results, SEQ_CFDRIFT, 1));
}

// Unlike an unreadable verdict, one bad value voids the whole result, including the values read
// before it. Text that is no number, an empty reply and, for RPOWer, the number -999999.9 all
// count as bad.
TEST_F(Agi4010Test, AFailedValueEmptiesTheMap)
{
    const struct {
        int type;
        const char* query;
        const char* reply;
    } cases[] = {
        {SEQ_SSENSITIVITY, "FETCH:SSENSITIVITY:PER? SUMMARY,MAX,1", "abc"},
        {SEQ_SSENSITIVITY, "FETCH:SSENSITIVITY:EBITS? SUMMARY,MAX,1", ""},
        {SEQ_RPOWER, "FETCH:RPOWER:LOW:RELATIVE? SUMMARY,MAX,1", "-999999.9"},
        {SEQ_GTIME, "FETCH:GTIME? SUMMARY,MAX,1", ""},
    };
    for (const auto& c : cases) {
        bench.program([&](auto& m) {
            // The bad reply of the row before is removed first, so each row fails on its own
            // query.
            m.values.clear();
            m.values[c.query] = c.reply;
        });
        n4010_result_map results;
        EXPECT_FALSE(driver->GetResult(results, c.type, 1)) << c.query;
        EXPECT_TRUE(results.empty()) << c.query;
    }
}

TEST_F(Agi4010Test, SensitivityQueriesAndTraces)
{
    // The map holds the value rounded to three decimals, 0.013, while the trace keeps the reply as
    // it came.
    bench.program([](auto& m) { m.values["FETCH:ESENSITIVITY:BER? SUMMARY,MAX,2"] = "0.0125"; });
    zv_test::trace_capture trace;
    n4010_result_map results;
    ASSERT_TRUE(driver->GetResult(results, SEQ_ESENSITIVITY, 2));
    EXPECT_EQ(results[N4010_SEN_BER], "0.013");
    EXPECT_TRUE(trace.contains("#### fetch_ber Cmd:FETCh:ESENsitivity:BER? SUMMary,MAX,2 : Res:0.0125"));
    EXPECT_TRUE(trace.contains("#### fetch_errbit Cmd:FETCh:ESENsitivity:EBITs? SUMMary,MAX,2 : Res:1.500"));
    double value = 0.0;
    // A single fetch also works on its own, without GetResult; the type and instance passed in
    // select the query.
    EXPECT_TRUE(driver->fetch_ber(SEQ_MILEVEL, 1, value));
    EXPECT_TRUE(logged("FETCh:MILevel:BER? SUMMary,MAX,1"));
}

TEST_F(Agi4010Test, GuardTimeAndUnknownTypes)
{
    n4010_result_map results;
    ASSERT_TRUE(driver->GetResult(results, SEQ_GTIME, 1));
    // Guard time keeps the instrument's own text. With three decimals, 6.25E-006 would read as
    // 0.000.
    EXPECT_EQ(results, (n4010_result_map{{0, "PASS"}, {62, "+6.250000E-006"}}));

    bench.core.clear_log();
    // The map is still filled from the call above, so finding it empty shows that an unknown type
    // clears it too. Both SEQ_END and -1 are refused before a command is sent.
    EXPECT_FALSE(driver->GetResult(results, SEQ_END, 1));
    EXPECT_TRUE(results.empty());
    EXPECT_FALSE(driver->GetResult(results, -1, 1));
    EXPECT_EQ(bench.core.command_count(), 0u);
}

}  // namespace
}  // namespace zvbttool::zvbtdev
