/*
 * Drives the Can885x driver against a simulated instrument and checks both what the driver returns
 * and which commands reached the instrument. A test first programs the model or queues a reply
 * fault through bench, then calls the driver, then reads the simulator's log. That log builds up
 * across calls, so it is cleared wherever a later comparison must see only its own commands. The
 * simulator also logs on its own time, which is why counts of queries the driver does not wait for
 * are polled with eventually.
 */
#include <gtest/gtest.h>

#include "can885x_fixture.h"
#include "support/eventually.h"
#include "support/trace_capture.h"

namespace zvbttool::zvbtdev {
namespace test_can885x_run {

using zv_test::Can885xTest;
using zvsim::rfinst::fault_kind;
using C = Can885x;

// Script selection goes out first, then the source, then any source detail, then RUN, and a bad
// argument stops the sequence where it is found. The 11-character address fails only after the
// MANUAL source was sent, so neither EUTADDR nor RUN follows; source 5 stops right after SCPTSEL
// 3.
TEST_F(Can885xTest, SelectScriptSources)
{
    const struct {
        int source;
        const char* address;
        bool ok;
        std::vector<std::string> sent;
    } cases[] = {
        {0, "0011223344A", false, {"SCPTSEL 3", "SYSCFG EUTSRCE,MANUAL"}},
        {0, "0011223344AA", true, {"SCPTSEL 3", "SYSCFG EUTSRCE,MANUAL", "SYSCFG EUTADDR,0011223344AA", "RUN"}},
        {1, "", true, {"SCPTSEL 3", "SYSCFG EUTSRCE,RS232", "SYSCFG EUTRS232,115200", "RUN"}},
        {2, "", true, {"SCPTSEL 3", "SYSCFG EUTSRCE,INQUIRY", "RUN"}},
        {3, "", true, {"SCPTSEL 3", "SYSCFG EUTSRCE,USB", "RUN"}},
        {4, "", true, {"SCPTSEL 3", "SYSCFG EUTSRCE,BLE2WIRE", "RUN"}},
        {5, "", false, {"SCPTSEL 3"}},
    };
    for (const auto& c : cases) {
        bench.core.clear_log();
        EXPECT_EQ(driver->select_script(c.source, 3, c.address), c.ok) << c.source;
        EXPECT_EQ(commands(), c.sent) << c.source;
    }
}

TEST_F(Can885xTest, SelectScriptErrors)
{
    bench.program([](auto& m) { m.refused = {"SCPTSEL"}; });
    EXPECT_FALSE(driver->select_script(2, 3, ""));
    EXPECT_EQ(driver->last_error_text(), "Script Selection Faild");
    // This replaces the refused list, so SCPTSEL passes again and the failure comes from RUN. The
    // error texts are compared letter by letter, spelling included.
    bench.program([](auto& m) { m.refused = {"RUN"}; });
    EXPECT_FALSE(driver->select_script(2, 3, ""));
    EXPECT_EQ(driver->last_error_text(), "Run Script Faild");
}

TEST_F(Can885xTest, ResultLinesSkipStaleReplies)
{
    bench.program([](auto& m) {
        m.results = {"OP0,PASS,1.2,0.5", "MI0,FAIL", "XOP,HOPOFFL,PASS,1.0", "XOP,HOPONANYMAX,FAIL,2.0"};
    });
    // Puts the line MI0,FAIL ahead of the real ORESULT reply. The driver reads that line first,
    // traces it, queries again and then finds the first query's OP0 line, so one reply stays
    // unread.
    bench.core.add_fault({fault_kind::stale_ahead, "ORESULT", 0, "MI0,FAIL", 0});
    zv_test::trace_capture trace;
    EXPECT_EQ(driver->get_result(C::test_op), "OP0,PASS,1.2,0.5");
    // The second query's reply is not waited for: the simulator logs it meanwhile.
    EXPECT_TRUE(zv_test::eventually([&] { return count("ORESULT TEST,0,OP") == 2u; }));
    EXPECT_TRUE(trace.contains("[ERR] get reslut[OP0] : MI0,FAIL"));

    // The reply of the second query is still pending: a later query skips it.
    EXPECT_EQ(driver->get_xresult(C::test_op, 1), "XOP,HOPOFFL,PASS,1.0");
    // The first read here meets the leftover OP0 line, which costs a second query and again leaves
    // one reply behind, now a HOPOFFL line for the next call to skip.
    EXPECT_TRUE(zv_test::eventually([&] { return count("XRESULT OP, HOPOFFL") == 2u; }));
    EXPECT_EQ(driver->get_xresult(C::test_op, 24), "XOP,HOPONANYMAX,FAIL,2.0");

    // An id without a name queries an empty sub-result name; its prefix "XOP,"
    // takes any extended OP line, here the one left from the retried query.
    ASSERT_TRUE(zv_test::eventually([&] { return count("XRESULT OP, HOPONANYMAX") == 2u; }));
    bench.core.clear_log();
    EXPECT_EQ(driver->get_xresult(C::test_op, 25), "XOP,HOPONANYMAX,FAIL,2.0");
    EXPECT_TRUE(zv_test::eventually([&] { return bench.core.log() == std::vector<std::string>{"XRESULT OP, "}; }));

    // A result that never comes costs ten queries.
    trace.clear();
    EXPECT_EQ(driver->get_result(C::test_ss), "");
    EXPECT_TRUE(zv_test::eventually([&] { return count("ORESULT TEST,0,SS") == 10u; }));
    EXPECT_TRUE(trace.contains("[ERR]  get result over 10 times"));
}

// Ids 1 to 24 have names; the neighbours 0 and 25 give an empty text instead of failing.
TEST_F(Can885xTest, ItemNames)
{
    EXPECT_EQ(can885x_item_name(1), "HOPOFFL");
    EXPECT_EQ(can885x_item_name(12), "HOPOFFMMAX");
    EXPECT_EQ(can885x_item_name(24), "HOPONANYMAX");
    EXPECT_EQ(can885x_item_name(0), "");
    EXPECT_EQ(can885x_item_name(25), "");
}

// The first field is dropped whatever it holds, so the 27 that opens the last row is not an
// option. A reply with a single field after it gives no options at all. Either 27 or 29 among the
// options is enough for the LE answer.
TEST_F(Can885xTest, Options)
{
    const struct {
        const char* reply;
        std::vector<std::string> options;
        bool le;
    } cases[] = {
        {"OPTSTATUS,1", {}, false},
        {"OPTSTATUS,1,2", {"1", "2"}, false},
        {"OPTSTATUS,1,2,27", {"1", "2", "27"}, true},
        {"OPTSTATUS,29,3", {"29", "3"}, true},
        {"27,1,2", {"1", "2"}, false},
    };
    for (const auto& c : cases) {
        bench.program([&](auto& m) { m.options = c.reply; });
        EXPECT_EQ(driver->get_options(), c.options) << c.reply;
        EXPECT_EQ(driver->has_le_option(), c.le) << c.reply;
    }
}

// One configure-run-read cycle in the order of a DUT run.
TEST_F(Can885xTest, ConfigureRunAndReadCycle)
{
    bench.program([](auto& m) {
        // Three busy polls lead to five rounds of *ESR? and *INS? in the log below, with one pause
        // of 500 for each round.
        m.run_busy_polls = 3;
        m.results = {"OP0,PASS,3.1,2.9,4.0", "XOP,HOPOFFL,PASS,3.1"};
    });
    script_test_config tests;
    tests[C::test_op] = {{C::CFG_ENABLE, "ON"}, {C::CFG_LFREQSEL, "on"}, {C::CFG_NUMPKTS, "10"}};
    std::string error;
    ASSERT_TRUE(driver->enable_script_tests(error, 4, tests, 1.0)) << error;

    // Configuration has its own traffic and pauses, so both records are emptied here and the
    // comparisons below cover only the run.
    bench.core.clear_log();
    bench.sleeps.clear();
    bool same = true;
    ASSERT_TRUE(driver->check_operation_mode(C::mode_script, same));
    // The mode is set only when it differs. The log shows OPMD? alone, so the instrument already
    // was in script mode.
    ASSERT_TRUE(same || driver->set_operation_mode(C::mode_script));
    // The -1 goes out as 4, the number configured above, and the offset changes its sign: 1.5
    // becomes -1.5DB.
    ASSERT_TRUE(driver->set_fixed_offset(-1, 1.5));
    ASSERT_TRUE(driver->set_script_tx_power(4, -40.0));
    ASSERT_TRUE(driver->select_script(eut_source_manual, 4, "0011223344AA"));
    int end_flag = -1;
    ASSERT_TRUE(driver->check_errors(end_flag));
    EXPECT_EQ(end_flag, 0);   // the script completed: bit 0 set at the end
    ASSERT_TRUE(driver->disconnect());
    EXPECT_EQ(driver->get_result(C::test_op), "OP0,PASS,3.1,2.9,4.0");
    EXPECT_EQ(driver->get_xresult(C::test_op, 1), "XOP,HOPOFFL,PASS,3.1");

    // Comparing the whole log catches extra, missing and reordered commands. Each setting command
    // is followed by an *ESR? check, while the two result queries are not, and each result is
    // found with one query.
    EXPECT_EQ(bench.core.log(), (std::vector<std::string>{
                                    "OPMD?",
                                    "FIXEDOFF 4,-1.5DB", "*ESR?",
                                    "TXPWR 4,-40.0", "*ESR?",
                                    "SCPTSEL 4", "*ESR?",
                                    "SYSCFG EUTSRCE,MANUAL", "*ESR?",
                                    "SYSCFG EUTADDR,0011223344AA", "*ESR?",
                                    "RUN", "*ESR?",
                                    "*ESR?", "*INS?", "*ESR?", "*INS?", "*ESR?", "*INS?",
                                    "*ESR?", "*INS?", "*ESR?", "*INS?",
                                    "DISCONNECT", "*ESR?",
                                    "ORESULT TEST,0,OP",
                                    "XRESULT OP, HOPOFFL",
                                }));
    EXPECT_EQ(bench.sleeps.pauses(), std::vector<std::uint32_t>(5, 500));
    bench.program([](auto& m) {
        EXPECT_EQ(m.runs, 1);
        EXPECT_EQ(m.selected_script, 4);
    });
}

// The end flag follows the script: 1 when the run did not complete (no DUT
// answered the page, or a forced failure), 0 when it did.
TEST_F(Can885xTest, EndFlagTellsWhetherTheScriptCompleted)
{
    // Only a run that is not forced to fail and whose page is answered gives flag 0.
    const struct {
        bool fails;
        bool answers;
        int flag;
    } cases[] = {
        {false, true, 0},
        {true, true, 1},
        {false, false, 1},
    };
    for (const auto& c : cases) {
        std::string paged;
        bench.program([&](auto& m) {
            m.run_fails = c.fails;
            // The callback keeps a reference to paged, which lives for one loop round, and its own
            // copy of the row.
            m.page_eut = [&paged, c](const std::string& address) {
                paged = address;
                return c.answers;
            };
        });
        ASSERT_TRUE(driver->select_script(eut_source_manual, 2, "00112233445A"));
        // Starting from -1, which no row expects, shows that check_errors really wrote the flag.
        int end_flag = -1;
        ASSERT_TRUE(driver->check_errors(end_flag));
        EXPECT_EQ(end_flag, c.flag) << c.fails << c.answers;
        EXPECT_EQ(paged, "00112233445A");
        ASSERT_TRUE(driver->disconnect());
    }
    // The last callback still refers to a paged string that ended with the loop, so it is removed
    // before the model can call it again.
    bench.program([](auto& m) { m.page_eut = nullptr; });
}

}  // namespace
}  // namespace zvbttool::zvbtdev
