// The N4010A group on the N4010A simulator and a virtual DUT: the link test
// (7700) with its instrument commands and the DUT's HCI, the result items'
// columns, summaries and verdicts, and the unlock step's use of them.

#include <gtest/gtest.h>

#include <functional>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/items/rf/n4010_results.h"
#include "n4010_rig.h"

namespace test_n4010_items {

namespace br = zvbttool::benchrun;
using model = zvsim::rfinst::n4010_model;
using meter_kind = zv_test::n4010_item_test::meter_kind;

class N4010Items : public zv_test::n4010_item_test {
protected:
    // The loss is set before a rig is built. The link test sends it with three decimals, so the
    // model is later expected to hold "1.500".
    N4010Items() { zvbttool::dc_set_double(br::DOUB_SITE1_CABLE_LOSS, 1.5); }
};

TEST_F(N4010Items, LinkTestByTheTable)
{
    struct row {
        const char* name;
        const char* params;
        br::errline_type incoming;
        std::function<void(N4010Items&)> prepare;
        const char* code;
        const char* message;
        bool dut_test_mode;   // Enable_Device_Under_Test_Mode sent
        bool disconnect;      // the disconnect sent
        bool reset;           // the DUT reset afterwards
        bool time;
    };
    const auto none = [](N4010Items&) {};
    // The empty text fails only after the DUT has entered test mode, so that row expects the DUT
    // to be left there. A refused start still leads to the disconnect, the reset and the time, and
    // keeps its own code 7700-01. If the disconnect is refused as well, its 7700-89 replaces that
    // code, and both reset and time are skipped.
    const std::vector<row> rows = {
        {"a failed previous result", "PARAM_EXT_LOG on", br::errline_type(20, 5, "x"), none, "20-05", "x", false,
         false, false, false},
        {"an empty text", "", {}, none, "7700-98", "Get EXT_LOG", true, false, false, false},
        {"the DUT found and linked", "PARAM_EXT_LOG on", {}, none, "", "", true, true, true, true},
        {"a start failure", "PARAM_EXT_LOG off", {},
         [](N4010Items& t) { t.program([](model& m) { m.refused = {"INITiate"}; }); }, "7700-01",
         "Run N4010 LINK test", true, true, true, true},
        {"start and disconnect failures", "PARAM_EXT_LOG off", {},
         [](N4010Items& t) { t.program([](model& m) { m.refused = {"INITiate", "LINK:CONTrol:DISConnect"}; }); },
         "7700-89", "Disconnect", true, true, false, false},
        {"no DUT answers the inquiry", "PARAM_EXT_LOG off", {},
         [](N4010Items& t) { t.program([](model& m) { m.inquire = [] { return std::vector<std::string>{}; }; }); },
         "7700-89", "Wait Test Done", true, true, true, true},
        {"two DUTs answer the inquiry", "PARAM_EXT_LOG off", {},
         [](N4010Items& t) {
             // The link test needs exactly one answer to its inquiry. Two addresses end it in the
             // same way as none, with the failure reported from the wait.
             t.program([](model& m) {
                 m.inquire = [] { return std::vector<std::string>{"005A00123456", "005A00654321"}; };
             });
         },
         "7700-89", "Wait Test Done", true, true, true, true},
        {"every sequence fails its limits", "PARAM_EXT_LOG on", {},
         [](N4010Items& t) {
             // A verdict of "1" is a FAIL. The link test passes all the same, because the verdicts
             // are judged by the result items and not by this one.
             t.program([](model& m) {
                 for (const char* name : {"OPOWER,1", "PCONTROL,1", "ICFT,1", "SSENSITIVITY,1"})
                     m.verdicts[name] = "1";
             });
         },
         "", "", true, true, true, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        make();
        // Runs after make(), so the refusals and verdicts are set on this row's own model and do
        // not carry over.
        r.prepare(*this);
        const auto outcome = run(7700, r.params, r.incoming);
        EXPECT_EQ(br::errline_code_text(outcome), r.code);
        EXPECT_EQ(outcome.message, r.message);
        // The item number is stored in every row, also when an earlier failure is only passed on.
        EXPECT_EQ(result("770000:ITEM NO"), "7700");
        const auto opcodes = take_opcodes();
        EXPECT_EQ(has_opcode(opcodes, 0x1803), r.dut_test_mode);
        // The start-up's own reset, then the one after the disconnect.
        EXPECT_EQ(std::count(opcodes.begin(), opcodes.end(), 0x0C03), (r.dut_test_mode ? 1 : 0) + (r.reset ? 1 : 0));
        // The flag tells whether the command went out, not whether it worked: it is true in the
        // row where the instrument refuses it.
        EXPECT_EQ(sent("LINK:CONTrol:DISConnect:IMMediate"), r.disconnect);
        EXPECT_EQ(has_result("770099:TIME"), r.time);
        // Without the reset after the disconnect nothing takes the DUT out of test mode, so it
        // must still be in it.
        if (r.dut_test_mode && !r.reset)
            with_chip([](zvsim::vdut::chip_state& s) { EXPECT_TRUE(s.dut_mode); });
    }
}

TEST_F(N4010Items, LinkTestSetsTheCableLossAndLinksTheFoundDut)
{
    make();
    ASSERT_FALSE(run(7700, "PARAM_EXT_LOG on").failed);
    EXPECT_TRUE(group->ext_log);
    EXPECT_EQ(notes.last_output().rfind("time:", 0), 0u);
    // The model is only read here; program() is used to get at its state.
    program([](model& m) {
        EXPECT_EQ(m.cable_loss, "1.500");
        EXPECT_EQ(m.personality, "LINK");
        // The address comes from the inquiry, as the item's parameters name no DUT.
        EXPECT_EQ(m.linked_address, "005A00123456");
        EXPECT_EQ(m.collisions, 0);
        EXPECT_EQ(m.runs, 1);
    });
    // The reset took the DUT out of test mode.
    with_chip([](zvsim::vdut::chip_state& s) { EXPECT_FALSE(s.dut_mode); });
}

TEST_F(N4010Items, TheGroupTakesOnlyTheN4010Driver)
{
    const struct {
        const char* name;
        bool board;
        meter_kind kind;
    } rows[] = {{"no board", false, meter_kind::n4010}, {"an MT8852 as the instrument", true, meter_kind::mt8852}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        make(r.board, r.kind);
        // One item of each sort: the link test, a basic result and an EDR result. The text holds
        // the switches for all of them, so the refusal has to come from the board or the
        // instrument and not from a missing parameter.
        for (const std::uint32_t item : {7700u, 7705u, 7835u}) {
            const auto outcome = run(item, "PARAM_EXT_LOG on PARAM_PACK_TYPE_2M ON PARAM_PACK_TYPE_3M ON");
            EXPECT_EQ(br::errline_code_text(outcome), std::to_string(item) + "-97");
            EXPECT_EQ(outcome.message, "instrument point");
        }
        // A refused instrument leaves the DUT alone too: neither side gets a command.
        EXPECT_TRUE(commands().empty());
        EXPECT_TRUE(take_opcodes().empty());
    }
}

// The summary in ascending result id, a missing id stopping the store there.
TEST_F(N4010Items, SaveLogByResultMaps)
{
    make();
    const auto titles = br::n4010_packet_title_maps(7705, true, true).at(1);
    struct row {
        const char* name;
        zvbttool::zvbtdev::n4010_result_map results;
        bool saved;
        const char* summary;
        std::vector<std::string> stored;   // "<none>" where nothing is stored
        const char* verdict;
    };
    // In the second row id 3 is present but comes after the missing id 2, so it is not stored. Ids
    // 0 and 1 stay stored, while the summary keeps its old text "before", which shows that it is
    // replaced only when all ids are found.
    const std::vector<row> rows = {
        {"all present, FAIL", {{0, "FAIL"}, {1, "-3.000"}, {2, "4.000"}, {3, "5.000"}}, true,
         "OPOWResult FAIL OPOWMinAvgPwr -3.000 OPOWMaxAvgPwr 4.000 OPOWMaxPeakPwr 5.000 ",
         {"FAIL", "-3.000", "4.000", "5.000"}, "false"},
        {"id 2 missing", {{0, "PASS"}, {1, "-3.000"}, {3, "5.000"}}, false, "before",
         {"PASS", "-3.000", "<none>", "<none>"}, "<none>"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // All rows share one rig, so the entries of the row before have to be removed by hand.
        owner->results.clear();
        std::string summary = "before";
        EXPECT_EQ(br::n4010_save_log(summary, titles, *group, 7705, r.results), r.saved);
        EXPECT_EQ(summary, r.summary);
        // The keys are listed by result id and not by column number: id 1 is the minimum in 770506
        // and id 2 the maximum in 770504. With id 1 at "-3.000" and id 2 at "4.000", a swap of the
        // two would show.
        EXPECT_EQ((std::vector<std::string>{result("770502:OPOWResult"), result("770506:OPOWMinAvgPwr"),
                                            result("770504:OPOWMaxAvgPwr"), result("770508:OPOWMaxPeakPwr")}),
                  r.stored);
        // Only a FAIL makes an entry under the bare item number. The PASS of the second row leaves
        // none, although its store broke off.
        EXPECT_EQ(result("7705"), r.verdict);
    }
}

TEST_F(N4010Items, EdrSwitches)
{
    struct row {
        const char* name;
        const char* params;
        br::errline_type incoming;
        const char* code;
        bool declared_2m;
        bool declared_3m;
    };
    // Values such as 2DH5 turn a switch on just as ON does, and OFF is taken in either case. With
    // both OFF, or with one missing, the item's own 7820-98 replaces even an incoming failure and
    // no packet column is declared. With valid switches the incoming 7700-89 is returned and the
    // columns are declared.
    const std::vector<row> rows = {
        {"2M OFF, 3M ON", "PARAM_PACK_TYPE_2M OFF PARAM_PACK_TYPE_3M ON", {}, "", false, true},
        {"both ON", "PARAM_PACK_TYPE_2M 2DH5 PARAM_PACK_TYPE_3M 3DH5", {}, "", true, true},
        {"both OFF after a failed result", "PARAM_PACK_TYPE_2M off PARAM_PACK_TYPE_3M OFF",
         br::errline_type(7700, 89, "Wait Test Done"), "7820-98", false, false},
        {"3M missing", "PARAM_PACK_TYPE_2M ON", {}, "7820-98", false, false},
        {"a failed result with valid switches", "PARAM_PACK_TYPE_2M ON PARAM_PACK_TYPE_3M ON",
         br::errline_type(7700, 89, "Wait Test Done"), "7700-89", true, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        make();
        load_plan();
        const auto outcome = run(7820, r.params, r.incoming);
        EXPECT_EQ(br::errline_code_text(outcome), r.code);
        EXPECT_EQ(result("782000:ITEM NO"), "7820");
        EXPECT_EQ(declared("782004:2MBitBer"), r.declared_2m);
        EXPECT_EQ(declared("782078:3MPktMiss"), r.declared_3m);
        // The other 3M columns lie 50 above their 2M partners, such as 782004 and 782054, but the
        // miss count goes from 782018 to 782078. The key that a steady step of 50 would give must
        // not appear.
        EXPECT_FALSE(declared("782068:3MPktMiss"));
    }
    // 2M OFF: instance 1 went to the 3M columns.
    make();
    load_plan();
    ASSERT_FALSE(run(7820, "PARAM_PACK_TYPE_2M OFF PARAM_PACK_TYPE_3M ON").failed);
    EXPECT_EQ(result("782078:3MPktMiss"), "1.500");
    EXPECT_FALSE(has_result("782018:2MPktMiss"));
}

TEST_F(N4010Items, UnreadableSecondInstanceKeepsTheFirst)
{
    // The first run serves to learn the text of the query, so the test does not have to spell the
    // command out. The second run then spoils the answer to that one query.
    make();
    load_plan();
    ASSERT_FALSE(run(7825, "PARAM_PACK_TYPE_2M ON PARAM_PACK_TYPE_3M ON").failed);
    // The first query of the second instance answers no number.
    std::string second;
    // A query for the second instance is known by its ending ",2". The length is checked before
    // two is subtracted from it, since the size is unsigned.
    for (const auto& c : commands())
        if (c.rfind("FETCh", 0) == 0 && c.size() > 2 && c.compare(c.size() - 2, 2, ",2") == 0) {
            second = c;
            break;
        }
    // Without this stop an empty text would be programmed below, and the second run would fail for
    // no visible reason.
    ASSERT_FALSE(second.empty());
    // A fresh rig, so the 3M values stored by the good run cannot be taken for results of this
    // one.
    make();
    load_plan();
    program([&](model& m) { m.values[zvbttool::to_upper(second)] = "garbage"; });
    // The number of posts is noted first, so that the loop at the end looks only at what the
    // second run posted.
    const std::size_t posts_before = notes.posts().size();
    const auto outcome = run(7825, "PARAM_PACK_TYPE_2M ON PARAM_PACK_TYPE_3M ON");
    EXPECT_EQ(br::errline_code_text(outcome), "7825-01");
    EXPECT_EQ(outcome.message, "get BFPerform result");
    // The first instance is stored before the second is read, and the later failure does not take
    // it back.
    EXPECT_EQ(result("782504:2MBitBer"), "1.500");
    EXPECT_FALSE(has_result("782534:3MBitBer"));
    for (std::size_t i = posts_before; i < notes.posts().size(); ++i)
        EXPECT_NE(notes.posts()[i].kind, br::ui_info::kind_output);   // no summary
}

// Every item's columns against its table: ITEM NO, the Result column
// boolean, the rest real.
TEST_F(N4010Items, ColumnsOfEveryItem)
{
    // The expected keys are written out in full, because their numbers follow no single rule: the
    // 3M block starts 40 above the 2M block in 7805, 50 above in 7810 and 30 above in 7815.
    const struct {
        std::uint32_t item;
        std::vector<std::string> keys;
    } rows[] = {
        {7705, {"770500:ITEM NO", "770502:OPOWResult", "770504:OPOWMaxAvgPwr", "770506:OPOWMinAvgPwr",
                "770508:OPOWMaxPeakPwr"}},
        {7710, {"771000:ITEM NO", "771002:PCONResult", "771004:PCONMaxStep", "771005:PCONMinStep", "771008:PCONMinPwr"}},
        {7715, {"771500:ITEM NO", "771502:ICFTResult", "771504:ICFTMinFOff", "771506:ICFTMaxFOff"}},
        {7720, {"772000:ITEM NO", "772002:CFDRResult", "772003:CFDRMaxRate", "772004:CFDRS1MinDri",
                "772006:CFDRS1MaxDri", "772014:CFDRS3MinDri", "772016:CFDRS3MaxDri", "772024:CFDRS5MinDri",
                "772026:CFDRS5MaxDri"}},
        {7725, {"772500:ITEM NO", "772502:SSENResult", "772504:SSENBitBer", "772506:SSENBitErr", "772514:SSENPktPer",
                "772516:SSENPktErr", "772518:SSENPktMiss"}},
        {7730, {"773000:ITEM NO", "773002:MSENResult", "773004:MSENBitBer", "773006:MSENBitErr", "773014:MSENPktPer",
                "773016:MSENPktErr", "773018:MSENPktMiss"}},
        {7735, {"773500:ITEM NO", "773502:MCHAResult", "773504:MCHAMaxDf1Avg", "773505:MCHAMinDf1Avg",
                "773508:MCHAMinDf2Max", "773512:MCHADf2Df1Avg", "773514:MCHADf2MaxPass"}},
        {7740, {"774000:ITEM NO", "774002:MILEResult", "774004:MILEBitBer", "774006:MILEBitErr", "774014:MILEPktPer",
                "774016:MILEPktErr", "774018:MILEPktMiss"}},
        {7805, {"780500:ITEM NO", "780502:RPOW2MResult", "780503:2MHighDpskMax", "780504:2MHighDpskMin",
                "780505:2MHighGfskMax", "780506:2MHighGfskMin", "780507:2MHighRelaMax", "780508:2MHighRelaMin",
                "780513:2MLowDpskMax", "780514:2MLowDpskMin", "780515:2MLowGfskMax", "780516:2MLowGfskMin",
                "780517:2MLowRelaMax", "780518:2MLowRelaMin", "780542:RPOW3MResult", "780543:3MHighDpskMax",
                "780544:3MHighDpskMin", "780545:3MHighGfskMax", "780546:3MHighGfskMin", "780547:3MHighRelaMax",
                "780548:3MHighRelaMin", "780553:3MLowDpskMax", "780554:3MLowDpskMin", "780555:3MLowGfskMax",
                "780556:3MLowGfskMin", "780557:3MLowRelaMax", "780558:3MLowRelaMin"}},
        {7810, {"781000:ITEM NO", "781002:FSMA2MResult", "781004:2MDevmRms", "781006:2MDevmPeak",
                "781008:2MDevmNnpercent", "781014:2MFerrInit", "781016:2MFerrTotal", "781018:2MFerrBlock",
                "781052:FSMA3MResult", "781054:3MDevmRms", "781056:3MDevmPeak", "781058:3MDevmNnpercent",
                "781064:3MFerrInit", "781066:3MFerrTotal", "781068:3MFerrBlock"}},
        {7815, {"781500:ITEM NO", "781502:DPEN2MResult", "781504:2MMpacket", "781506:2MEPacker", "781508:2MPer",
                "781532:DPEN3MResult", "781534:3MMpacket", "781536:3MEPacker", "781538:3MPer"}},
        {7820, {"782000:ITEM NO", "782002:ESEN2MResult", "782004:2MBitBer", "782006:2MBitErr", "782014:2MPktPer",
                "782016:2MPktErr", "782018:2MPktMiss", "782052:ESEN3MResult", "782054:3MBitBer", "782056:3MBitErr",
                "782064:3MPktPer", "782066:3MPktErr", "782078:3MPktMiss"}},
        {7825, {"782500:ITEM NO", "782502:BFPE2MResult", "782504:2MBitBer", "782506:2MBitErr", "782514:2MPktPer",
                "782516:2MPktErr", "782518:2MPktMiss", "782532:BFPE3MResult", "782534:3MBitBer", "782536:3MBitErr",
                "782544:3MPktPer", "782546:3MPktErr", "782548:3MPktMiss"}},
        {7830, {"783000:ITEM NO", "783002:EMIL2MResult", "783004:2MBitBer", "783006:2MBitErr", "783014:2MPktPer",
                "783016:2MPktErr", "783018:2MPktMiss", "783042:EMIL3MResult", "783044:3MBitBer", "783046:3MBitErr",
                "783054:3MPktPer", "783056:3MPktErr", "783058:3MPktMiss"}},
        {7835, {"783500:ITEM NO", "783502:GTIM2MResult", "783504:2MGTime", "783532:GTIM3MResult", "783534:3MGTime"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.item);
        const auto columns = br::n4010_result_columns(r.item);
        std::vector<std::string> keys;
        for (const auto& [key, kind] : columns) {
            keys.push_back(key);
            // The expected kind follows from the title alone. For "780502:RPOW2MResult" the title
            // contains "Result", so the column is boolean; "780503:2MHighDpskMax" does not, so it
            // is real.
            const std::string name = br::column_title(key);
            const int expected = name == "ITEM NO" ? br::kind_integer
                                 : name.find("Result") != std::string::npos ? br::kind_boolean
                                                                            : br::kind_real;
            EXPECT_EQ(kind, expected) << key;
        }
        // Comparing the whole list also checks the order and catches a column too many or too few.
        EXPECT_EQ(keys, r.keys);
    }
}

// A FAIL on 7705: the item passes, its verdict entry fails the run as 7700 at the unlock step.
TEST_F(N4010Items, FailVerdictFailsTheRunAtTheUnlock)
{
    make();
    load_plan();
    // "1" is the model's FAIL for the first OPOWER instance. It is set after load_plan() and
    // before the link test runs.
    program([](model& m) { m.verdicts["OPOWER,1"] = "1"; });
    ASSERT_FALSE(run(7700, "PARAM_EXT_LOG on").failed);
    const auto outcome = run(7705, "");
    EXPECT_FALSE(outcome.failed) << br::errline_code_text(outcome);
    // The FAIL is kept twice: as the word in the result column, and as "false" under the item
    // number, which the unlock step goes by.
    EXPECT_EQ(result("7705"), "false");
    EXPECT_EQ(result("770502:OPOWResult"), "FAIL");
    // The summary runs in result id order, so the minimum stands before the maximum, and each
    // value is followed by a space, the last one too.
    EXPECT_EQ(notes.last_output(), "OPOWResult FAIL OPOWMinAvgPwr 1.500 OPOWMaxAvgPwr 1.500 OPOWMaxPeakPwr 1.500 ");
    // The item's own outcome is a pass, so the state 1 comes from the stored verdict.
    EXPECT_EQ(owner->check_item_state(7705, outcome), 1);
    // A second item without a FAIL, which must not turn up in the error detail below.
    EXPECT_FALSE(run(7710, "").failed);
    // The incoming result is empty, so the stored verdict alone makes the failure. It is reported
    // under the link test's number 7700, and the failing item is named only in the error detail.
    const auto unlocked = owner->extitem_unlock_4010link(7899, "", {});
    EXPECT_EQ(br::errline_code_text(unlocked), "7700-00");
    EXPECT_EQ(owner->error_detail, ":7705");
}

}  // namespace
