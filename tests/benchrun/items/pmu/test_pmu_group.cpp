// The power-management group: its binding table, what it answers without
// its devices or for a number not (yet) bound, its state per DUT, and the
// I2S placeholder item.

#include <gtest/gtest.h>

#include "benchrun/items/pmu/pmu_trim_rig.h"
#include "benchrun/registry/tester_registry.h"
#include "support/trace_capture.h"
#include "support/vdut_link.h"

namespace br = zvbttool::benchrun;
using zvbttool::handle;

namespace test_pmu_group {

class PmuGroup : public zv_test::pmu_trim_test {};

// The order is part of the contract: rows are compared by position, so moving a binding fails the
// test just as removing one does.
TEST_F(PmuGroup, BindsTheFourteenItemsInOrder)
{
    const std::vector<std::pair<std::uint32_t, std::string>> expected = {
        {1460, "item_syspwr_loading_verify"}, {1330, "item_pmu_ldo31_vdd_io_kw6102"},
        {1510, "item_pmu_sar_battery_offset"}, {1520, "item_pmu_sar_sk1"},
        {1160, "item_pmu_buck_kw6102"},       {1505, "item_i2s"},
        {1185, "item_pmu_buck_trim"},         {1180, "item_pmu_ldo18_trim"},
        {1350, "item_pmu_codec_ldo_trim"},    {1355, "item_pmu_ldo31_trim"},
        {1370, "item_pmu_kw6301_cldo1v2"},    {1375, "item_pmu_kw6301_rfldo1v2"},
        {1380, "item_pmu_kw6303_paldo1v55"},  {1385, "item_pmu_kw6303_ulpco1v2"},
    };
    const auto table = br::pmu_type::bindings();
    // Must stop the test on a mismatch, because the loop indexes the expected list with the
    // table's size.
    ASSERT_EQ(table.size(), expected.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].item, expected[i].first);
        EXPECT_EQ(table[i].function, expected[i].second);
    }
    // Every row of the table that binds a function is in the map, no other.
    make(zv_test::audio_line_key);
    // A row can name a function and still not be built; such an item must be absent from the
    // group's map.
    for (const auto& row : table)
        EXPECT_EQ(group->items.count(row.item), row.built ? 1u : 0u) << row.item;
}

TEST_F(PmuGroup, FreshGroupHoldsTheSlopeDefaults)
{
    // No tester, DUT or board is given, so the values below come from construction alone.
    auto fresh = br::make_pmu_type(nullptr, 1, {}, {});
    EXPECT_FALSE(fresh->slope_valid);
    EXPECT_EQ(fresh->sar_slope, 0.0);
    EXPECT_EQ(fresh->volt_high, 4.2);
    EXPECT_EQ(fresh->volt_low, 3.0);
    EXPECT_EQ(fresh->sar_status, 0);
    EXPECT_EQ(fresh->status_word, 0u);
    EXPECT_EQ(fresh->group, br::group_pmu);
}

TEST_F(PmuGroup, ASecondDutOnTheSiteStartsFromTheDefaults)
{
    make(zv_test::audio_line_key);
    // Each pass checks the defaults first and then changes them. If the state were kept per site
    // or in a static, the second pass would find a valid slope and 4.1 V.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        handle<br::tester> t(new br::tester(1, {}, dut, owner->instruments.board, {}));
        br::register_items(*t);
        auto* pmu = dynamic_cast<br::pmu_type*>(t->item_groups.at(br::group_pmu).get());
        ASSERT_NE(pmu, nullptr);
        EXPECT_FALSE(pmu->slope_valid);
        EXPECT_EQ(pmu->volt_high, 4.2);
        EXPECT_EQ(pmu->volt_low, 3.0);
        // The first DUT's item leaves its slope behind in its own group.
        pmu->slope_valid = true;
        pmu->volt_high = 4.1;
    }
}

TEST_F(PmuGroup, UnboundNumbersAnswerAsUnregistered)
{
    make(zv_test::audio_line_key);
    for (const std::uint32_t item : {1560u}) {
        SCOPED_TRACE(item);
        // The registry is keyed by the item number times 1000, while the function found there
        // takes the plain number.
        const br::errline_type result = owner->registry.at(item * 1000)(item, "RETRY 0 ALGORITHM 0", {});
        // An unbound number answers with item 0 in its code, unlike the missing-device answer of
        // the next test, which keeps the item's own number and shares the 97.
        EXPECT_EQ(br::errline_code_text(result), "0000-97");
        EXPECT_EQ(result.message, "NOT register test item");
    }
}

TEST_F(PmuGroup, WithoutDutOrBoardEveryItemIsAnInstrumentPoint)
{
    make(zv_test::audio_line_key);
    // Leaving out one device at a time shows that either absence is enough for the refusal.
    for (const bool board_missing : {true, false}) {
        SCOPED_TRACE(board_missing);
        handle<br::tester> t(board_missing ? new br::tester(1, {}, dut, {}, {})
                                           : new br::tester(1, {}, {}, owner->instruments.board, {}));
        br::register_items(*t);
        for (const auto& row : br::pmu_type::bindings()) {
            const br::errline_type result = t->registry.at(row.item * 1000)(row.item, "RETRY 0 ALGORITHM 0", {});
            EXPECT_EQ(br::errline_code_text(result), zvbttool::format_string("%d-97", row.item)) << row.item;
            EXPECT_EQ(result.message, "instrument point");
        }
    }
    // The testers above share this DUT and board, so a command sent by an item before its refusal
    // would show up here.
    EXPECT_TRUE(device->hci().host_packets().empty());
    EXPECT_TRUE(board->log().empty());
}

TEST_F(PmuGroup, ItemsTraceTheirTitles)
{
    make(zv_test::audio_line_key);
    // Has to exist before the items run to catch their traces. The empty parameters do not matter:
    // the title is traced all the same.
    zv_test::trace_capture traces;
    (void)group->run_item(1185, "", {});
    (void)group->run_item(1505, "", {});
    EXPECT_TRUE(traces.contains("[site1][INFO] item_pmu_kw6113_buck (1185)"));
    EXPECT_TRUE(traces.contains("[site1][INFO] item_i2s(1505)"));
}

TEST_F(PmuGroup, I2sPlaceholderRecordsTheTickDifference)
{
    // The clock stands still at 5000, so the difference between start and end is exactly 0 and the
    // columns can be compared as text.
    zv_test::tick_control ticks;
    ticks.set(5000);
    struct row {
        const char* params;
        br::errline_type incoming;
        const char* code;
        const char* result;   // "150520:RESULT"
        const char* time;
    } rows[] = {
        {"RETRY 0 ALGORITHM 0", {}, "", "0.0000", "0"},
        {"retry 3 algorithm 1", {}, "", "0.0000", "0"},
        {"RETRY 0 ALGORITHM Close", {}, "1505-98", "(none)", "(none)"},
        {"RETRY 0", {}, "1505-98", "(none)", "(none)"},
        {"RETRY 0 ALGORITHM 0", br::errline_type(30, 4, "before"), "30-04", "(none)", "(none)"},
    };
    // Keys are read in either case, a word or a missing ALGORITHM gives 98, and a failed incoming
    // result is handed on unchanged as 30-04. The item number column is filled in all of these
    // cases.
    for (const row& r : rows) {
        SCOPED_TRACE(r.params);
        make(zv_test::audio_line_key);
        const br::errline_type result = group->run_item(1505, r.params, r.incoming);
        EXPECT_EQ(br::errline_code_text(result), r.code);
        EXPECT_EQ(column("150500:ITEM NO"), "1505");
        EXPECT_EQ(column("150520:RESULT"), r.result);
        EXPECT_EQ(column("150599:TIME"), r.time);
        // The column itself is registered even where its value stays (none).
        EXPECT_EQ(owner->columns.count("150520:RESULT"), 1u);
        // An empty code text means the item passed; the time message is expected just then.
        if (*r.code == '\0') {
            EXPECT_EQ(outputs().back(), "'time:0 msec'");
        }
        EXPECT_TRUE(device->hci().host_packets().empty());
        EXPECT_TRUE(board->log().empty());
    }
}

}  // namespace
