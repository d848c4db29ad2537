/*
 * Checks how a map of test bits and text parameters becomes the command sequence that sets up a
 * script. The static helpers come first: value bounds, word parsers, the name table and the
 * channel and hopping rules. Then enable_script_tests is run against the simulated instrument,
 * which logs the defaults, the all-off command, the commands of each test and the system settings
 * in that order. Whole logs are compared for the regular path; edge cases look for particular
 * commands and the error text that names the failing stage.
 */
#include <gtest/gtest.h>

#include "can885x_fixture.h"
#include "support/trace_capture.h"

namespace zvbttool::zvbtdev {
namespace test_can885x_config {

using zv_test::Can885xTest;
using C = Can885x;

TEST(Can885xValidate, Bounds)
{
    // Rows sit on or just beyond a limit: 10000 packets pass while 10001 and 0 do not, and -250
    // passes while -251 does not. Numbers must fill the whole text, so a leading space is refused,
    // and a packet count must be an integer. Words match in any case but must be complete: hopboth
    // passes, HOP does not. Ids outside the parameter table, such as 76 and -1, fail whatever the
    // value.
    const struct {
        int id;
        const char* value;
        bool ok;
    } cases[] = {
        {C::CFG_MINPWR, "-40", true},     {C::CFG_MINPWR, "0", true},       {C::CFG_MINPWR, "-40.1", false},
        {C::CFG_MINPWR, "abc", false},    {C::CFG_MINPWR, " -4", false},    {C::CFG_NUMPKTS, "10000", true},
        {C::CFG_NUMPKTS, "10001", false}, {C::CFG_NUMPKTS, "1.5", false},   {C::CFG_NUMPKTS, "0", false},
        {C::CFG_PWRDELAY, "0.1", true},   {C::CFG_PWRDELAY, "0.09", false}, {C::CFG_HOPPING, "hopboth", true},
        {C::CFG_HOPPING, "HOP", false},   {C::CFG_ENABLE, "ON", true},      {C::CFG_ENABLE, "true", false},
        {C::CFG_MXPOSLIM, "-250", true},  {C::CFG_MXPOSLIM, "-251", false}, {C::CFG_MXPOSLIM, "-1", true},
        {C::CFG_MXPOSLIM, "x", false},    {C::CFG_LRXFREQ, "2402", true},   {C::CFG_HRXFREQ, "2481", false},
        {C::CFG_DHXPKT3M, "3dh5", true},  {C::CFG_DHXPKT3M, "2DH5", false}, {C::CFG_TTERR, "999", true},
        {76, "1", false},                 {-1, "on", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Can885x::validate_param(c.value, c.id), c.ok) << c.id << " " << c.value;
    }
    cfg_param_map params;
    // A refused value leaves the map untouched, so an invalid setting never reaches it.
    EXPECT_FALSE(Can885x::set_param(C::CFG_NUMPKTS, params, "10001"));
    EXPECT_TRUE(params.empty());
    EXPECT_TRUE(Can885x::set_param(C::CFG_NUMPKTS, params, "100"));
    EXPECT_EQ(params[C::CFG_NUMPKTS], "100");
}

TEST(Can885xValidate, ParsersGiveTheListLengthForOtherWords)
{
    // A known word gives its position in the list, in any case. An unknown one gives the list
    // length, so hopping has indexes 0 to 2 and 3 means not found; callers must check for that
    // before using the result as an index.
    EXPECT_EQ(Can885x::parse_hopping("hopoff"), 1);
    EXPECT_EQ(Can885x::parse_hopping("x"), 3);
    EXPECT_EQ(Can885x::parse_hop_mode("ANY"), 2);
    EXPECT_EQ(Can885x::parse_2dh_packet("2DH1"), 4);
    EXPECT_EQ(Can885x::parse_once_cont("CONT"), 1);
    EXPECT_EQ(Can885x::parse_tx_rx("rx"), 1);
    EXPECT_TRUE(Can885x::parse_bool("True"));
    // The digit 1 does not count as true.
    EXPECT_FALSE(Can885x::parse_bool("1"));
}

TEST(Can885xNames, TestTable)
{
    // Tests are identified by single bits, and the same bit selects the short name, the
    // configuration command and the error text.
    EXPECT_EQ(Can885x::test_name(0x4000), "EMP");
    EXPECT_EQ(Can885x::test_config_name(0x100000), "LEMPCFG");
    EXPECT_EQ(Can885x::test_error_name(0x40000), "LOW ENERGY SensitivityY");
    // A bit without an entry gives an empty short name but a non-empty error text.
    EXPECT_EQ(Can885x::test_name(0x200000), "");
    EXPECT_EQ(Can885x::test_error_name(0x200000), "UNKNOW TEST");
}

TEST(Can885xNames, CheckScriptPkt)
{
    // A record holds the test bit, three channel flags, the hopping index and the hop mode index,
    // with -1 for a key not given. OP with hop mode ALL needs no channel when hopping is 0, but
    // does when it is 1, HOPOFF. Bit 0x10 passes without a channel only while hopping is absent
    // here, and 0x100 fails even with all channels chosen.
    const struct {
        script_pkt_check record;
        bool ok;
    } cases[] = {
        {{0x1, false, false, false, -1, 0}, false},  // DEFINED needs a channel
        {{0x1, false, false, false, 1, 1}, false},   // ALL with HOPOFF and none
        {{0x1, false, false, false, 0, 1}, true},
        {{0x1, false, false, false, -1, -1}, true},
        {{0x10, false, false, false, -1, -1}, true},
        {{0x10, false, false, false, 1, -1}, false},
        {{0x2, false, false, false, 0, -1}, false},
        {{0x8000, false, true, false, -1, -1}, true},
        {{0x100, true, true, true, -1, -1}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check_script_pkt(c.record), c.ok) << c.record.bit;
    }
}

// The defaults, all-off and system commands of script 3 around the writers' own.
std::vector<std::string> around(bool edr, bool le, const std::vector<std::string>& writers,
                                const char* loss = "-0.0DB")
{
    std::vector<std::string> log;
    for (const char* name : {"OPCFG", "PCCFG", "ICCFG", "CDCFG", "SSCFG", "MSCFG", "MICFG", "MPCFG"}) {
        log.push_back(std::string(name) + " 3,DEFAULT");
    }
    if (edr) {
        for (const char* name : {"ERPCFG", "ECMCFG", "EDPCFG", "EBSCFG", "EFSCFG", "EMPCFG"}) {
            log.push_back(std::string(name) + " 3,DEFAULT");
        }
    }
    if (le) {
        for (const char* name : {"LEOPCFG", "LEICDCFG", "LEMICFG", "LESSCFG", "LEPRICFG", "LEMPCFG"}) {
            log.push_back(std::string(name) + " 3,DEFAULT");
        }
    }
    log.push_back("SCPTCFG 3,ALLTSTS,OFF");
    log.insert(log.end(), writers.begin(), writers.end());
    for (const std::string& tail : std::vector<std::string>{"SYSCFG EUTSRCE,MANUAL", "SYSCFG PAGSET,EUTPSRM,R1", "PATHOFF 3,FIXED",
                                   "FIXEDOFF 3," + std::string(loss), "TXPWR 3,-40.0", "SCPTSEL 3"}) {
        log.push_back(tail);
    }
    return log;
}

TEST_F(Can885xTest, EnableScriptTestsCommandLog)
{
    // Keys are listed in no special order, since the expected log follows the writers' order: the
    // packet type of 0x400 is sent before its limits although it is added last. Tests run in
    // ascending bit order.
    script_test_config tests;
    tests[0x1] = {{C::CFG_ENABLE, "ON"}, {C::CFG_LFREQSEL, "on"}, {C::CFG_HOPPING, "HOPOFF"},
                  {C::CFG_HOPMODE, "DEFINED"}, {C::CFG_NUMPKTS, "100"}, {C::CFG_TSTCTRL, "TXTEST"},
                  {C::CFG_PKTTYPE, "DH5"}, {C::CFG_AVGMXLIM, "20"}, {C::CFG_AVGMNLIM, "-6.5"}};
    tests[0x4] = {{C::CFG_ENABLE, "ON"}, {C::CFG_HFREQSEL, "on"}, {C::CFG_MXPOSLIM, "75"},
                  {C::CFG_MXNEGLIM, "-75"}};
    tests[0x400] = {{C::CFG_ENABLE, "ON"}, {C::CFG_MFREQSEL, "on"}, {C::CFG_INITFRQLH, "75"},
                    {C::CFG_LRMSDEVM, "0.2"}, {C::CFG_DHXPKT2M, "2DH5"}};
    tests[0x8000] = {{C::CFG_ENABLE, "ON"}, {C::CFG_MFREQSEL, "on"}, {C::CFG_PEAKLIM, "23"}};
    tests[0x80000] = {{C::CFG_ENABLE, "ON"}, {C::CFG_HGHPERLIM, "30.8"}, {C::CFG_MRXFREQ, "2440"}};
    tests[0x100] = {{C::CFG_ENABLE, "ON"}};   // no writer: skipped
    // Switched off explicitly, so the log gets MS,OFF and nothing for the channel that is also
    // given.
    tests[0x20] = {{C::CFG_ENABLE, "off"}, {C::CFG_LFREQSEL, "on"}};

    zv_test::trace_capture trace;
    // Starts as a non-empty text to show that success clears it.
    std::string error = "x";
    ASSERT_TRUE(driver->enable_script_tests(error, 3, tests, 2.35)) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(driver->current_script(), 3);
    const auto log = bench.core.log();
    // Half of the log must be status queries, one for each command sent.
    EXPECT_EQ(std::count(log.begin(), log.end(), "*ESR?") * 2, static_cast<long>(log.size()));
    // Each test is switched on before its parameters. Where channels are selected, all three are
    // sent, OFF included, so no earlier selection survives. Some limits are rewritten as
    // six-decimal numbers and others pass through as text with a unit, as in 75 kHz. The loss of
    // 2.35 is rounded to a tenth and sent as -2.4DB.
    EXPECT_EQ(commands(),
              around(true, true,
                     {
                         "SCPTCFG 3,OP,ON",
                         "OPCFG 3,HOPPING,HOPOFF",
                         "OPCFG 3,HOPMODE,DEFINED",
                         "OPCFG 3,NUMPKTS,100",
                         "OPCFG 3,TSTCTRL,TXTEST",
                         "OPCFG 3,PKTTYPE,DH5",
                         "OPCFG 3,AVGMXLIM,20.000000",
                         "OPCFG 3,AVGMNLIM,-6.500000",
                         "OPCFG 3,LFREQSEL,ON",
                         "OPCFG 3,MFREQSEL,OFF",
                         "OPCFG 3,HFREQSEL,OFF",
                         "SCPTCFG 3,IC,ON",
                         "ICCFG 3,MXPOSLIM,75 kHz",
                         "ICCFG 3,MXNEGLIM,-75 kHz",
                         "ICCFG 3,LFREQSEL,OFF",
                         "ICCFG 3,MFREQSEL,OFF",
                         "ICCFG 3,HFREQSEL,ON",
                         "SCPTCFG 3,MS,OFF",
                         "SCPTCFG 3,ECM,ON",
                         "ECMCFG 3,DHXPKT,2,2DH5",
                         "ECMCFG 3,INITFRQLH,75KHZ",
                         "ECMCFG 3,LRMSDEVM,0.2KHZ",
                         "ECMCFG 3,LFREQSEL,OFF",
                         "ECMCFG 3,MFREQSEL,ON",
                         "ECMCFG 3,HFREQSEL,OFF",
                         "SCPTCFG 3,LEOP,ON",
                         "LEOPCFG 3,PEAKLIM,23.000000",
                         "LEOPCFG 3,LFREQSEL,OFF",
                         "LEOPCFG 3,MFREQSEL,ON",
                         "LEOPCFG 3,HFREQSEL,OFF",
                         "SCPTCFG 3,LEPRI,ON",
                         "LEPRICFG 3,MRXFREQ,FREQ, 2440 MHZ",
                         "LEPRICFG 3,HIGHPERLIM,30.800000",
                     },
                     "-2.4DB"));
    // The LE writers name each key they were not given.
    EXPECT_TRUE(trace.contains_text("LEOPCFG"));
}

TEST_F(Can885xTest, EnableScriptTestsBelowFirmware416SkipsTheLeDefaults)
{
    bench.program([](auto& m) { m.firmware = "4.14"; });
    instrument_identity identity;
    // The version is read while opening, so the new firmware takes effect only after closing and
    // opening again; this also empties the log.
    driver->close();
    open_driver();
    ASSERT_EQ(driver->identity().version, 0x040E0000u);
    script_test_config tests;
    tests[0x8000] = {{C::CFG_ENABLE, "ON"}, {C::CFG_LFREQSEL, "on"}};
    std::string error;
    ASSERT_TRUE(driver->enable_script_tests(error, 3, tests, 0.0)) << error;
    // 4.14 packs to 0x040E0000, below 0x04100000 for 4.16, so the LE defaults are left out. The LE
    // test itself is still configured.
    EXPECT_EQ(commands(), around(true, false,
                                 {"SCPTCFG 3,LEOP,ON", "LEOPCFG 3,LFREQSEL,ON", "LEOPCFG 3,MFREQSEL,OFF",
                                  "LEOPCFG 3,HFREQSEL,OFF"}));

    // An MT8852A resets the BDR tests only.
    bench.program([](auto& m) { m.model = "MT8852A"; });
    driver->close();
    open_driver();
    ASSERT_TRUE(driver->enable_script_tests(error, 3, tests, 0.0)) << error;
    EXPECT_EQ(commands(), around(false, false,
                                 {"SCPTCFG 3,LEOP,ON", "LEOPCFG 3,LFREQSEL,ON", "LEOPCFG 3,MFREQSEL,OFF",
                                  "LEOPCFG 3,HFREQSEL,OFF"}));
}

TEST_F(Can885xTest, EnableScriptTestsEdgeCases)
{
    // Hop mode DEFINED with no channel, which is refused; the rows for a bad script number or loss
    // reuse it because they fail before the map is examined.
    const cfg_param_map op_defined = {{C::CFG_ENABLE, "ON"}, {C::CFG_HOPMODE, "DEFINED"}};
    // Failures fall into two groups. A script outside 3 to 10, an empty map or a loss above 40 is
    // refused before anything is sent, which no_commands checks. A fault in a test's parameters
    // shows up only in its writer, so earlier commands are already in the log: OP with DEFINED
    // alone sends the hop mode and stops before the channel commands. A loss of exactly 40 and
    // script 10 are the upper limits that still pass.
    const struct {
        const char* name;
        int script;
        double loss;
        script_test_config tests;
        bool ok;
        const char* error;
        std::vector<std::string> sent;       // commands that must be in the log
        std::vector<std::string> not_sent;   // commands that must not be
        bool no_commands;
    } cases[] = {
        {"OP DEFINED alone", 3, 0, {{0x1, op_defined}}, false, "[ERROR] SET MT8852 'OUTPUT POWER TEST' COMMAND FAIL",
         {"SCPTCFG 3,OP,ON", "OPCFG 3,HOPMODE,DEFINED"}, {"OPCFG 3,LFREQSEL,OFF"}, false},
        {"OP DEFINED low", 3, 0,
         {{0x1, {{C::CFG_ENABLE, "ON"}, {C::CFG_HOPMODE, "DEFINED"}, {C::CFG_LFREQSEL, "ON"}}}}, true, "",
         {"OPCFG 3,LFREQSEL,ON", "OPCFG 3,MFREQSEL,OFF", "OPCFG 3,HFREQSEL,OFF"}, {}, false},
        {"OP DIRTYTX ignored", 3, 0,
         {{0x1, {{C::CFG_ENABLE, "ON"}, {C::CFG_DIRTYTX, "on"}, {C::CFG_LFREQSEL, "on"}}}}, true, "", {},
         {"OPCFG 3,DIRTYTX,on"}, false},
        {"CD without slots", 3, 0,
         {{0x8, {{C::CFG_ENABLE, "ON"}, {C::CFG_LFREQSEL, "on"}, {C::CFG_ONESLOT, "false"}}}}, false,
         "[ERROR] SET MT8852 'CARRIER DRIFT' COMMAND FAIL", {"CDCFG 3,PKTSIZE,ONESLOT,false"},
         {"CDCFG 3,LFREQSEL,ON"}, false},
        {"CD with five slots", 3, 0,
         {{0x8, {{C::CFG_ENABLE, "ON"}, {C::CFG_LFREQSEL, "on"}, {C::CFG_FIVESLOT, "TRUE"},
                 {C::CFG_DFTRATE, "20"}, {C::CFG_DFT1LIM, "25"}}}},
         true, "", {"CDCFG 3,PKTSIZE,FIVESLOT,TRUE", "CDCFG 3,DFTRATE,20kHz", "CDCFG 3,DFT1LIM,25.000000kHz"}, {},
         false},
        {"ERP with AVGMXLIM", 3, 0,
         {{0x200, {{C::CFG_ENABLE, "ON"}, {C::CFG_LFREQSEL, "on"}, {C::CFG_AVGMXLIM, "10"}}}}, false,
         "[ERROR] SET MT8852 'EDR Relative Transmit Power' COMMAND FAIL", {"SCPTCFG 3,ERP,ON"}, {}, false},
        {"EMP BERLIM 0.5", 3, 0,
         {{0x4000, {{C::CFG_ENABLE, "ON"}, {C::CFG_LFREQSEL, "on"}, {C::CFG_BERLIM, "0.5"}}}}, true, "",
         {"EMPCFG 3,BERLIM,0.500000"}, {"EMPCFG 3,BERLIM,3000"}, false},
        {"EMP BERLIM 2", 3, 0,
         {{0x4000, {{C::CFG_ENABLE, "ON"}, {C::CFG_LFREQSEL, "on"}, {C::CFG_BERLIM, "2"}}}}, true, "",
         {"EMPCFG 3,BERLIM,2"}, {}, false},
        {"invalid value", 3, 0, {{0x2, {{C::CFG_ENABLE, "ON"}, {C::CFG_NUMPKTS, "10001"}}}}, false,
         "[ERROR] SET MT8852 'POWER CONTROL' COMMAND FAIL", {"SCPTCFG 3,PC,ON"}, {}, false},
        {"no enable flag", 3, 0, {{0x2, {{C::CFG_LFREQSEL, "on"}}}}, false,
         "[ERROR] SET MT8852 'POWER CONTROL' COMMAND FAIL", {}, {"SCPTCFG 3,PC,ON"}, false},
        {"script 2", 2, 0, {{0x1, op_defined}}, false, "8852 number of script out off range [3 ~ 10]", {}, {},
         true},
        {"script 11", 11, 0, {{0x1, op_defined}}, false, "8852 number of script out off range [3 ~ 10]", {}, {},
         true},
        {"empty map", 3, 0, {}, false, "NOT SCRIPT TEST ITEM", {}, {}, true},
        {"loss 40.5", 3, 40.5, {{0x1, op_defined}}, false, "Cable loss over 40dB", {}, {}, true},
        {"loss 40", 10, 40, {{0x20, {{C::CFG_ENABLE, "ON"}}}}, true, "", {"FIXEDOFF 10,-40.0DB", "SCPTSEL 10"}, {},
         false},
    };
    for (const auto& c : cases) {
        bench.core.clear_log();
        // Reset to a marker for each row, so an error text left by the previous row cannot satisfy
        // the check.
        std::string error = "x";
        EXPECT_EQ(driver->enable_script_tests(error, c.script, c.tests, c.loss), c.ok) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        for (const auto& command : c.sent) {
            EXPECT_TRUE(logged(command)) << c.name << ": " << command;
        }
        for (const auto& command : c.not_sent) {
            EXPECT_FALSE(logged(command)) << c.name << ": " << command;
        }
        if (c.no_commands) {
            EXPECT_EQ(bench.core.command_count(), 0u) << c.name;
        }
    }
}

TEST_F(Can885xTest, CommandErrorMidwayNamesTheTest)
{
    // The refusal is given as the start of the command, so it applies whatever value follows.
    bench.program([](auto& m) { m.refused = {"MPCFG 3,TXPWR"}; });
    script_test_config tests;
    tests[0x1] = {{C::CFG_ENABLE, "ON"}, {C::CFG_LFREQSEL, "on"}};
    tests[0x80] = {{C::CFG_ENABLE, "ON"}, {C::CFG_LFREQSEL, "on"}, {C::CFG_TXPWR, "-70"}, {C::CFG_NUMPKTS, "10"}};
    std::string error;
    EXPECT_FALSE(driver->enable_script_tests(error, 3, tests, 0.0));
    EXPECT_EQ(error, "[ERROR] SET MT8852 'INPUT POWER SENSITIVITY' COMMAND FAIL");
    // The refused command still appears in the log, but the packet count after it does not: a
    // writer stops at its first error.
    EXPECT_TRUE(logged("MPCFG 3,TXPWR,-70.000000"));
    EXPECT_FALSE(logged("MPCFG 3,NUMPKTS,10"));

    // Each assignment replaces the previous refusal, so one stage fails at a time and the text
    // names that stage: all tests off, defaults, then system configuration.
    bench.program([](auto& m) { m.refused = {"SCPTCFG 3,ALLTSTS"}; });
    EXPECT_FALSE(driver->enable_script_tests(error, 3, tests, 0.0));
    EXPECT_EQ(error, "[ERROR] SET SCRIPT [3] ALL TESTS OFF");
    bench.program([](auto& m) { m.refused = {"ICCFG 3,DEFAULT"}; });
    EXPECT_FALSE(driver->enable_script_tests(error, 3, tests, 0.0));
    EXPECT_EQ(error, "[ERROR] SET SCRIPT [3] TO DEFAULT");
    bench.program([](auto& m) { m.refused = {"PATHOFF"}; });
    EXPECT_FALSE(driver->enable_script_tests(error, 3, tests, 0.0));
    EXPECT_EQ(error, "[ERROR] SYSTEM CONFIGURE COMMAND FAIL");
}

TEST_F(Can885xTest, ScriptTxPowerRange)
{
    zv_test::trace_capture trace;
    EXPECT_TRUE(driver->set_script_tx_power(3, -40.0));
    EXPECT_TRUE(logged("TXPWR 3,-40.0"));
    bench.core.clear_log();
    EXPECT_FALSE(driver->set_script_tx_power(0, -40.0));
    // Powers of 0.5 and -90.5 are refused on either side of the range, and script 0 above; the
    // count below confirms that none of them reached the instrument.
    EXPECT_FALSE(driver->set_script_tx_power(3, 0.5));
    EXPECT_FALSE(driver->set_script_tx_power(3, -90.5));
    EXPECT_EQ(bench.core.command_count(), 0u);
    EXPECT_TRUE(trace.contains("[ERROR] parameter of set_script_tx_power() out of range"));
    // The direct call keeps the same limit of 10000 packets as the text validation.
    EXPECT_FALSE(driver->set_num_packets(3, 0x1, 10001));
    EXPECT_EQ(bench.core.command_count(), 0u);
}

}  // namespace
}  // namespace zvbttool::zvbtdev
