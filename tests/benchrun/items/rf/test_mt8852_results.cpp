// The MT8852 result items on the MT8852B simulator's result lines: fields to
// their title columns, the verdict entry of an instrument FAIL, replies that
// do not fit, the EDR packet selection, and the unlock step's use of the
// verdicts.

#include <gtest/gtest.h>

#include "benchrun/items/rf/mt8852_results.h"
#include "mt8852_rig.h"

namespace test_mt8852_results {

namespace br = zvbttool::benchrun;
using model = zvsim::rfinst::mt885x_model;

class Mt8852Results : public zv_test::mt8852_item_test {
protected:
    void SetUp() override { make(); }
    void lines(const std::vector<std::string>& replies)
    {
        // The model's whole result list is replaced, so only the replies of the latest call can
        // answer an item.
        program([&](model& m) { m.results = replies; });
    }
    // The verdict entry, or "<none>".
    std::string verdict(std::uint32_t item) const { return result(std::to_string(item)); }
};

TEST_F(Mt8852Results, RepliesOfTheBasicAndLeItems)
{
    struct row {
        const char* name;
        std::uint32_t item;
        std::string reply;
        const char* code;                                      // "" passes
        const char* message;
        std::vector<std::pair<std::string, std::string>> stored;   // key, value ("<none>": absent)
        const char* verdict;
    };
    // OP takes exactly seven comma-separated fields, the test name included. Six or eight give
    // 8050-01 and store nothing, even when the last field reads FALSE. LE PRI is looser: five
    // fields are accepted and the columns past the reply's end read "0", while eighteen are
    // refused. In LE MI the verdict is the twelfth of thirteen fields, so a trailing 0 is a pass
    // rate and does not fail the item.
    const std::vector<row> rows = {
        {"OP judged FAIL", 8050, "OP0,TRUE,1.5,2.5,0.5,3.5,FALSE", "", "",
         {{"805001:OP0ResultsValid", "TRUE"},
          {"805002:OP0PacketAveragePower", "1.5"},
          {"805005:OP0TestPeakPower", "3.5"},
          {"805009:OP0PassFailResult", "FALSE"}},
         "false"},
        {"OP judged PASS", 8050, "OP0,TRUE,1.5,2.5,0.5,3.5,TRUE", "", "", {{"805009:OP0PassFailResult", "TRUE"}},
         "<none>"},
        {"OP with six fields", 8050, "OP0,TRUE,1.5,2.5,0.5,FALSE", "8050-01", "get BDR op result",
         {{"805001:OP0ResultsValid", "<none>"}}, "<none>"},
        {"OP with eight fields", 8050, "OP0,TRUE,1.5,2.5,0.5,3.5,9,FALSE", "8050-01", "get BDR op result",
         {{"805009:OP0PassFailResult", "<none>"}}, "<none>"},
        {"no OP result at all", 8050, "NOTHING", "8050-01", "get BDR op result", {}, "<none>"},
        {"LE PRI with five fields", 8825, "LEPRI0,TRUE,PER,3,FAIL", "", "",
         {{"882501:LEPRI0ResultsValid", "TRUE"},
          {"882504:LEPRI0Run1PERResults", "FAIL"},
          {"882505:LEPRI0Run1PktsReceived", "0"},
          {"882516:LEPRI0State", "0"}},
         "false"},
        {"LE PRI with eighteen fields", 8825, "LEPRI0,TRUE,PER,3,1,2,3,TRUE,1,2,3,TRUE,1,2,3,TRUE,TRUE,TRUE", "8825-01",
         "get BLE pri result", {{"882501:LEPRI0ResultsValid", "<none>"}}, "<none>"},
        {"LE PRI without a reply", 8825, "NOTHING", "8825-01", "get BLE pri result", {}, "<none>"},
        {"LE MI judged by its second-to-last field", 8815, "LEMI0,TRUE,1,2,3,4,5,6,7,8,9,FALSE,99.5", "", "",
         {{"881511:LEMI0PassFailResult", "FALSE"}, {"881512:LEMI0F2MaxPassRate", "99.5"}}, "false"},
        {"LE MI whose pass rate is no verdict", 8815, "LEMI0,TRUE,1,2,3,4,5,6,7,8,9,TRUE,0", "", "",
         {{"881512:LEMI0F2MaxPassRate", "0"}}, "<none>"},
        {"LE SS", 8820, "LESS0,TRUE,0.1,1000,1000,PASS", "", "", {{"882005:LESS0PassFailResult", "PASS"}}, "<none>"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        make();
        lines({r.reply});
        const auto outcome = run(r.item, "");
        EXPECT_EQ(br::errline_code_text(outcome), r.code);
        EXPECT_EQ(outcome.message, r.message);
        // The item number is expected in refused rows too, so it does not depend on the reply. For
        // 8050 the key becomes "805000:ITEM NO".
        EXPECT_EQ(result(zvbttool::format_string("%d00:ITEM NO", static_cast<int>(r.item))),
                  std::to_string(r.item));
        for (const auto& [key, value] : r.stored)
            EXPECT_EQ(result(key), value) << key;
        // A failing verdict leaves "false" under the bare item number. A pass leaves no entry at
        // all, and neither does a refused reply.
        EXPECT_EQ(verdict(r.item), r.verdict);
        if (!outcome.failed) {
            EXPECT_EQ(notes.last_output(), r.reply);
        }
    }
}

TEST_F(Mt8852Results, EdrPacketSelection)
{
    // ERP: 2 Mb/s valid, three values, pass; 3 Mb/s valid, three values, pass.
    const std::string erp_2m_pass_3m_fail = "ERP0,TRUE,1,2,3,TRUE,TRUE,4,5,6,FALSE";
    struct row {
        const char* name;
        const char* params;
        std::string reply;
        const char* code;
        bool declared_2m;
        bool declared_3m;
        const char* verdict;
    };
    // The shared reply has eleven fields: the name, then five for each rate, so the 2 Mb/s verdict
    // is the sixth (TRUE) and the 3 Mb/s verdict the eleventh (FALSE). That FALSE counts only
    // while 3M is selected. With both switches OFF the 3M columns are still declared, yet two
    // FALSE fields leave no verdict. A missing switch gives 8605-98 before a column is declared,
    // whereas a short reply gives 8605-01 after it.
    const std::vector<row> rows = {
        {"both on", "DHXPKT2M 2DH5 DHXPKT3M 3DH5", erp_2m_pass_3m_fail, "", true, true, "false"},
        {"2M only with a 3M FAIL", "DHXPKT2M 2DH5 DHXPKT3M OFF", erp_2m_pass_3m_fail, "", true, false, "<none>"},
        {"both OFF", "DHXPKT2M OFF DHXPKT3M off", "ERP0,TRUE,1,2,3,FALSE,TRUE,4,5,6,FALSE", "", false, true,
         "<none>"},
        {"2M OFF selects 3M whatever it says", "DHXPKT2M off DHXPKT3M 3DH5", erp_2m_pass_3m_fail, "", false, true,
         "false"},
        {"DHXPKT3M missing", "DHXPKT2M 2DH5", erp_2m_pass_3m_fail, "8605-98", false, false, "<none>"},
        {"empty text", "", erp_2m_pass_3m_fail, "8605-98", false, false, "<none>"},
        {"a reply of ten fields", "DHXPKT2M 2DH5 DHXPKT3M 3DH5", "ERP0,TRUE,1,2,3,TRUE,TRUE,4,5,6", "8605-01", true,
         true, "<none>"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        make();
        lines({r.reply});
        const auto outcome = run(8605, r.params);
        EXPECT_EQ(br::errline_code_text(outcome), r.code);
        // One column stands for each half. Being declared and being stored are checked apart,
        // because a half that is switched off is stored without being declared.
        EXPECT_EQ(declared("860502:ERP02MMaxPwrDiff"), r.declared_2m);
        EXPECT_EQ(declared("860532:ERP03MMaxPwrDiff"), r.declared_3m);
        EXPECT_EQ(verdict(8605), r.verdict);
        if (!outcome.failed) {
            // Both halves stored whatever the selection.
            EXPECT_EQ(result("860502:ERP02MMaxPwrDiff"), "1");
            EXPECT_EQ(result("860532:ERP03MMaxPwrDiff"), "4");
        }
    }
    // The table has no message column, so the text of the short reply's failure is checked here on
    // a fresh rig.
    make();
    lines({"ERP0,TRUE,1,2,3,TRUE,TRUE,4,5,6"});
    EXPECT_EQ(run(8605, "DHXPKT2M 2DH5 DHXPKT3M 3DH5").message, "Get ERP result error");
}

TEST_F(Mt8852Results, FailedIncomingStillDeclaresTheColumns)
{
    const br::errline_type incoming(8000, 89, "");
    // Both items hand the incoming 8000-89 back unchanged but still write their item number.
    for (const std::uint32_t item : {8050u, 8825u}) {
        const auto outcome = run(item, "", incoming);
        EXPECT_EQ(br::errline_code_text(outcome), "8000-89");
        EXPECT_EQ(result(zvbttool::format_string("%d00:ITEM NO", static_cast<int>(item))), std::to_string(item));
    }
    EXPECT_TRUE(declared("805009:OP0PassFailResult"));
    // An EDR item checks its parameters first: a missing switch replaces the failure.
    EXPECT_EQ(br::errline_code_text(run(8610, "DHXPKT2M 2DH5", incoming)), "8610-98");
    // With both switches present the parameter check passes, and the incoming failure comes
    // through.
    EXPECT_EQ(br::errline_code_text(run(8610, "DHXPKT2M 2DH5 DHXPKT3M 3DH5", incoming)), "8000-89");
    EXPECT_TRUE(declared("861034:ECM03M99%%DEVM"));
    // This covers every run above: after a failed incoming result nothing is asked of the
    // instrument.
    EXPECT_TRUE(commands().empty());
}

TEST_F(Mt8852Results, TitleTablesMatchTheFieldCounts)
{
    // A kind's field count includes the leading test name, and its titles hold ITEM NO in that
    // place, so the two sizes must agree. An OP reply of seven fields goes with ITEM NO and six
    // value columns.
    for (int kind = 0; kind < br::mt8852_kind_count; ++kind) {
        const auto* row = br::find_mt8852_result_kind(kind);
        ASSERT_NE(row, nullptr);
        const auto titles = br::mt8852_result_titles(kind);
        EXPECT_EQ(titles.size(), static_cast<std::size_t>(row->field_count)) << row->item;
        EXPECT_EQ(titles.begin()->first, zvbttool::format_string("%d00:ITEM NO", static_cast<int>(row->item)));
    }
    EXPECT_EQ(br::mt8852_result_titles(20).size(), 0u);
}

// FAIL verdicts on 8100 and 8805 fail the run as 8000 at the unlock step,
// with the items in the error detail.
TEST_F(Mt8852Results, UnlockTurnsVerdictsIntoTheRunsFailure)
{
    // The lines are not in the order the items run, so each item has to get its own by test name.
    // FALSE and FAIL both count as failing verdicts.
    lines({"PC0,TRUE,1,2,3,4,5,FALSE", "LEOP0,TRUE,1,2,3,4,0,10,FAIL", "OP0,TRUE,1,2,3,4,TRUE"});
    for (const std::uint32_t item : {8050u, 8100u, 8805u})
        EXPECT_FALSE(run(item, "").failed) << item;
    // The incoming result is empty and the items themselves passed, so the failure can only come
    // from the stored verdicts. Code 00 is still a failure here, since a pass gives an empty text.
    const auto outcome = owner->extitem_unlock_8852script(8999, "", {});
    EXPECT_EQ(br::errline_code_text(outcome), "8000-00");
    EXPECT_EQ(owner->error_detail, ":8100:8805");
    // The state is 0 for an item without a verdict entry and 1 for one whose entry is "false".
    EXPECT_EQ(owner->check_item_state(8050, {}), 0);
    EXPECT_EQ(owner->check_item_state(8100, {}), 1);
}

}  // namespace
