// The MT8852 result items' extended part: the stage keys, the stage lists
// of the extended log, the XRESULT stages read into the result record
// (item 8350's pass rate), and the extended log the save step writes.

#include <gtest/gtest.h>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/save_log.h"
#include "benchrun/items/rf/mt8852_ext_results.h"
#include "mt8852_rig.h"
#include "support/scratch_dir.h"

namespace test_mt8852_ext_results {

namespace br = zvbttool::benchrun;
using model = zvsim::rfinst::mt885x_model;

// Checks how a result item's extended replies become numbered record keys and, later, lines of a
// log file. The first tests call the key and stage-list functions directly. The fixture tests run
// an item against simulated replies and then read what the run left on the tester: results, stage
// lists and column writers. Replies have to be loaded before the item runs, and the extended log
// can be saved only after it, because the save works from what the run left behind.
std::vector<std::string> keys_of(const br::column_list& keys)
{
    std::vector<std::string> out;
    for (const auto& [key, kind] : keys)
        out.push_back(key);
    return out;
}

TEST(Mt8852ExtKeys, StageBlocksByItem)
{
    // The number after the item is 21 + 10 * stage code + row. Code 0 gives 21 to 29 and code 7
    // gives 91 to 99, so nine rows fit a block of ten without touching the next one.
    const auto op0 = keys_of(br::mt8852_ext_column_keys(8050, 0));
    ASSERT_EQ(op0.size(), 9u);
    EXPECT_EQ(op0.front(), "805021:XOP_Stage");
    EXPECT_EQ(op0.back(), "805029:XOP_PassFailResult");
    const auto op7 = keys_of(br::mt8852_ext_column_keys(8050, 7));
    EXPECT_EQ(op7.front(), "805091:XOP_Stage");
    EXPECT_EQ(op7.back(), "805099:XOP_PassFailResult");

    // Item 8200 numbers its keys in hexadecimal: stage code 1 from 0x31 to 0x46.
    const auto cd1 = br::mt8852_ext_column_keys(8200, 1);
    // Twenty-two rows don't fit sixteen numbers, so the blocks lie 0x20 apart: code 1 starts at
    // 0x31 and code 7 at 0xF1. Row 9 is 0x31 + 9 = 0x3A, and the last row is 0x31 + 21 = 0x46.
    ASSERT_EQ(cd1.size(), 22u);
    EXPECT_EQ(cd1.begin()->first, "820031:XCD_Stage");
    EXPECT_EQ(cd1[9].first, "82003A:XCD_DH3MaxRate");
    EXPECT_EQ(cd1[14].first, "82003F:XCD_DH3PassFailResult");
    EXPECT_EQ(cd1.rbegin()->first, "820046:XCD_DH5PassFailResult");

    // Three digits past 99; the kinds follow the rows.
    const auto ss7 = br::mt8852_ext_column_keys(8250, 7);
    // Blocks of twenty: 21 + 20 * 7 = 161 here, and 21 + 20 * 23 = 481 for item 8605 below.
    EXPECT_EQ(ss7.begin()->first, "8250161:XSS_Stage");
    EXPECT_EQ(br::mt8852_ext_column_keys(8605, 23).front().first, "8605481:XERP0_Stage");
    // Row 4 is numbered 21 + 4 = 25. Both percent signs belong to the key, as a C++ literal does
    // not fold them into one.
    EXPECT_EQ(br::mt8852_ext_column_keys(8610, 0)[4], (std::pair<std::string, int>{"861025:XECM0_2M99%%DEVM",
                                                                                    br::kind_real}));
    EXPECT_EQ(br::mt8852_ext_column_keys(8815, 0).begin()->first, "881521:XLEICD_Stage");
    EXPECT_TRUE(br::mt8852_ext_column_keys(8825, 0).empty());
}

// Item 8200's stage code 7 runs from 0xF1 to 0x106: the keys stay in row
// order although "8200100:..." sorts before "8200F1:...".
TEST(Mt8852ExtKeys, KeysPastTwoHexDigitsStayInRowOrder)
{
    const auto cd7 = keys_of(br::mt8852_ext_column_keys(8200, 7));
    // Rows 14 and 15 straddle the step from 0xFF to 0x100. A container sorted by key text would
    // put row 15 first and shift the log's columns.
    ASSERT_EQ(cd7.size(), 22u);
    EXPECT_EQ(cd7[0], "8200F1:XCD_Stage");
    EXPECT_EQ(cd7[14], "8200FF:XCD_DH3PassFailResult");
    EXPECT_EQ(cd7[15], "8200100:XCD_DH5ResultsValid");
    EXPECT_EQ(cd7[21], "8200106:XCD_DH5PassFailResult");
}

TEST(Mt8852ExtKeys, StageListsOfTheExtendedLog)
{
    // The rows pass these values as plain ints, so the numbers themselves are under test. In group
    // 0, stages 0 to 2 are low, middle and high with hopping off, 3 to 5 the same with hopping on
    // defined channels, 6 is all channels and 7 any channel.
    enum { defined = 0, all = 1, any = 2, other = 3 };
    enum { on = 0, off = 1, both = 2, none = 3 };
    const struct {
        int group, mode, hopping;
        bool l, m, h;
        std::vector<int> stages;
    } rows[] = {
        {0, all, both, true, false, true, {0, 2, 6}},
        {0, any, on, true, true, true, {7}},
        {0, defined, on, false, true, true, {4, 5}},
        {0, other, both, true, false, false, {0}},
        {0, all, none, true, true, true, {}},
        {3, all, off, false, true, false, {11, 10}},
        {3, defined, both, true, false, false, {9, 8, 15, 14}},
        {3, any, on, false, false, false, {23, 22}},
        {3, all, on, false, false, false, {21, 20}},
        {1, all, on, true, true, true, {7}},
        {1, all, both, false, true, false, {7, 1}},
        {1, all, none, true, false, true, {0, 2}},
        {2, all, on, true, false, true, {0, 2}},
        {4, all, on, true, true, true, {}},
    };
    // Group 3 lists two stages for each one of group 0: stage s becomes 2s + 9, then 2s + 8, so
    // middle with hopping off (1) gives 11, 10. Group 1 puts stage 7 ahead of the hopping-off
    // stages, group 2 still lists those with hopping on, and group 4 lists nothing.
    for (const auto& r : rows)
        EXPECT_EQ(br::build_mt8852_ext_log_stages(r.group, r.mode, r.hopping, r.l, r.m, r.h), r.stages)
            << r.group << " " << r.mode << " " << r.hopping;
}

class Mt8852Extended : public zv_test::mt8852_item_test {
protected:
    void SetUp() override
    {
        // make() builds a new group, so the extended flag has to be set after it.
        make();
        group->extended_results = true;
    }
    // Replaces the whole reply list: the ORESULT line comes first, then the XRESULT lines.
    void lines(const std::vector<std::string>& replies)
    {
        program([&](model& m) { m.results = replies; });
    }
    // Returns {-1} when the item has no entry, which keeps that case apart from an empty list.
    // find() is used because operator[] would add the entry being tested for.
    std::vector<int> stages(std::uint32_t item) const
    {
        const auto found = owner->ext_log_stages.find(item);
        return found == owner->ext_log_stages.end() ? std::vector<int>{-1} : found->second;
    }
};

TEST_F(Mt8852Extended, StagesIntoTheRecordAWrongCountSkipsOne)
{
    lines({"OP0,TRUE,1,2,3,4,TRUE", "XOP,HOPOFFL,TRUE,1,2,3,4,0,10,PASS", "XOP,HOPOFFM,TRUE,1,2,3,4,0,PASS",
           "XOP,HOPOFFH,TRUE,5,6,7,8,1,10,FAIL"});
    // The stage list follows the parameter text, not the replies: the middle stage stays listed
    // below although its reply was skipped.
    const auto r = run(8050, "HOPPING HOPOFF LFREQSEL ON MFREQSEL ON HFREQSEL ON");
    EXPECT_FALSE(r.failed) << br::errline_code_text(r);
    EXPECT_EQ(result("805021:XOP_Stage"), "HOPOFFL");
    EXPECT_EQ(result("805029:XOP_PassFailResult"), "PASS");
    EXPECT_FALSE(has_result("805031:XOP_Stage"));   // nine fields: skipped
    EXPECT_EQ(result("805043:XOP_MaxPower"), "5");
    EXPECT_EQ(stages(8050), (std::vector<int>{0, 1, 2}));
    // The count is asserted first, since operator[] would insert an empty writer and the call
    // would then fail.
    ASSERT_EQ(owner->ext_log_writers.count(8050), 1u);
    EXPECT_EQ(owner->ext_log_writers[8050](0), br::mt8852_ext_column_keys(8050, 0));
}

TEST_F(Mt8852Extended, RejectedParameterTextLeavesNoStageList)
{
    // The unknown HOPPING word costs only the stage list: the item still passes and its XRESULT
    // stage is still stored.
    lines({"OP0,TRUE,1,2,3,4,TRUE", "XOP,HOPOFFL,TRUE,1,2,3,4,0,10,PASS"});
    EXPECT_FALSE(run(8050, "HOPPING SOMETIMES LFREQSEL ON").failed);
    EXPECT_EQ(stages(8050), std::vector<int>{-1});
    EXPECT_EQ(result("805021:XOP_Stage"), "HOPOFFL");
}

TEST_F(Mt8852Extended, ModulationIndexPassRate)
{
    // F2 fail count (field 8) and total (field 9): 10 of 200, 10 of 5, 0 of 0.
    lines({"MI0,TRUE,1,2,3,4,5,TRUE", "XMI,HOPOFFL,TRUE,1,2,3,4,5,10,200,0,10,PASS",
           "XMI,HOPOFFM,TRUE,1,2,3,4,5,10,5,0,10,PASS", "XMI,HOPOFFH,TRUE,1,2,3,4,5,0,0,0,10,PASS"});
    EXPECT_FALSE(run(8350, "").failed);
    EXPECT_EQ(result("835021:XMI_Stage"), "HOPOFFL");
    // (200 - 10) / 200 is 95 percent. Two reply fields merge into this one value, so later fields
    // sit one key lower: field 10 is stored under 29.
    EXPECT_EQ(result("835028:XMI_F2MaxPassRate"), "95.000000");
    EXPECT_EQ(result("835029:XMI_TotalPacketsFailed"), "0");
    EXPECT_EQ(result("835031:XMI_PassFailResult"), "PASS");
    // More failures than packets, or no packets at all, give no usable rate, and the stage is not
    // stored.
    EXPECT_FALSE(has_result("835041:XMI_Stage"));
    EXPECT_FALSE(has_result("835061:XMI_Stage"));
}

TEST_F(Mt8852Extended, RelativePowerReadsSixteenStages)
{
    std::vector<std::string> replies = {"ERP0,TRUE,1,2,3,TRUE,TRUE,4,5,6,TRUE"};
    // Reply ids count from 9 but stage codes from 0, so id 24 lands under code 23: 21 + 20 * 23 =
    // 481.
    for (int id = 9; id <= 24; ++id)
        replies.push_back("XERP," + zvbttool::zvbtdev::can885x_item_name(id) + ",TRUE,1,2,3,TRUE,TRUE,4,5,6,TRUE");
    lines(replies);
    clear_commands();
    EXPECT_FALSE(run(8605, "DHXPKT2M 2DH5 DHXPKT3M 3DH5 HOPPING HOPBOTH HOPMODE ANY MFREQSEL ON").failed);
    EXPECT_EQ(result("8605181:XERP0_Stage"), "HOPOFFLMIN");   // stage 9 under code 8
    EXPECT_EQ(result("8605481:XERP0_Stage"), "HOPONANYMAX");
    // The parameters select four stages for the log, yet all sixteen are queried and stored.
    EXPECT_EQ(stages(8605), (std::vector<int>{11, 10, 23, 22}));
    const auto sent = commands();
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& c) { return c.rfind("XRESULT", 0) == 0; }),
              16);
    EXPECT_EQ(sent.back(), "XRESULT ERP, HOPONANYMAX");
}

TEST_F(Mt8852Extended, HoppingOnAnyChannelStoresAndLogsInRowOrder)
{
    zv_test::scratch_dir dir;
    zvbttool::dc_set_string(br::STRI_LOGGER_PATH, dir.path().string());
    zvbttool::dc_set_string(br::LOGGER_FNAME, "run1.csv");
    // The drift test's ORESULT, then stages 1 to 7 of another field count
    // (skipped) and stage 8, hopping on any channel, under stage code 7.
    std::vector<std::string> replies = {"CD0,TRUE,1,2,3,4,5,6,7,TRUE"};
    for (int stage = 1; stage <= 7; ++stage)
        replies.push_back("XCD,SHORT");
    std::string any = "XCD,HOPONANY,TRUE,1.5";
    // Fields 4 to 22 hold their own position, so a stored value shows which field it came from:
    // key 0x100 is row 15 and must read 16.
    for (int field = 4; field < 23; ++field)
        any += "," + std::to_string(field);
    replies.push_back(any);
    lines(replies);
    EXPECT_FALSE(run(8200, "HOPPING HOPON HOPMODE ANY").failed);
    EXPECT_EQ(stages(8200), std::vector<int>{7});
    EXPECT_EQ(result("8200F1:XCD_Stage"), "HOPONANY");
    EXPECT_EQ(result("8200F2:XCD_DH1ResultsValid"), "TRUE");
    EXPECT_EQ(result("8200F3:XCD_DH1MaxRate"), "1.5");
    EXPECT_EQ(result("8200100:XCD_DH5ResultsValid"), "16");
    EXPECT_EQ(result("8200106:XCD_DH5PassFailResult"), "22");

    owner->log_serial = 0;
    br::save_extended_log(*owner);
    std::string titles;
    std::string values;
    for (const auto& [key, kind] : br::mt8852_ext_column_keys(8200, 7)) {
        titles += br::column_title(key) + ",";
        values += br::format_result_value(kind, result(key)) + ",";
    }
    // The expected text is built from the same key list, so these literal prefixes are what catch
    // a wrong column order or format.
    EXPECT_EQ(titles.substr(0, 36), "XCD_Stage,XCD_DH1ResultsValid,XCD_DH");
    EXPECT_EQ(values.substr(0, 16), "HOPONANY,1,1.500");
    const std::string bar(55, '=');
    EXPECT_EQ(zv_test::scratch_dir::read(dir.file("run1") / "run1.csv_00000000_000000000000.csv"),
              "EUT Bluetooth Address: 000000000000\r\n" + bar + "\r\n[8200]MT8852 BDR Carrier Drift Test\r\n" +
                  titles + "\r\n" + values + "\r\n\r\n");
}

TEST_F(Mt8852Extended, LePerReportHasNoExtendedPart)
{
    lines({"LEPRI0,TRUE,PER,3,PASS"});
    clear_commands();
    EXPECT_FALSE(run(8825, "HOPPING HOPON").failed);
    // Extended results are on, yet no XRESULT query follows the ORESULT.
    EXPECT_EQ(commands(), std::vector<std::string>{"ORESULT TEST,0,LEPRI"});
    EXPECT_EQ(owner->ext_log_writers.count(8825), 0u);
}

TEST_F(Mt8852Extended, TheSaveStepWritesTheExtendedLog)
{
    zv_test::scratch_dir dir;
    zvbttool::dc_set_string(br::STRI_LOGGER_PATH, dir.path().string());
    zvbttool::dc_set_string(br::LOGGER_FNAME, "run1.csv");
    lines({"LESS0,TRUE,0.1,1000,1000,PASS", "XLESS,HOPOFFL,TRUE,0.5,999,1000,PASS",
           "XLESS,HOPOFFH,TRUE,0.25,1000,1000,PASS"});
    EXPECT_FALSE(run(8820, "LFREQSEL ON MFREQSEL ON HFREQSEL ON").failed);
    owner->log_serial = 0;
    br::save_extended_log(*owner);
    const std::string bar(55, '=');
    // The middle stage has no reply but keeps its line, with zeros for the missing values. TRUE
    // and PASS are written as 1, and reals with four decimals.
    EXPECT_EQ(zv_test::scratch_dir::read(dir.file("run1") / "run1.csv_00000000_000000000000.csv"),
              "EUT Bluetooth Address: 000000000000\r\n" + bar + "\r\n[8820]MT8852 BLE Sensitivity Test\r\n" +
                  "XLESS_Stage,XLESS_ResultsValid,XLESS_OverallFER,XLESS_TotalFramesCountedByDUT,"
                  "XLESS_TotalFramesSentByTester,XLESS_State,\r\n"
                  "HOPOFFL,1,0.5000,999.0000,1000.0000,1,\r\n"
                  "0,0,0.0000,0.0000,0.0000,0,\r\n"
                  "HOPOFFH,1,0.2500,1000.0000,1000.0000,1,\r\n\r\n");
}

}  // namespace
