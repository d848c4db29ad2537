// Items a script may name that this station does not test.

#include <gtest/gtest.h>

#include "benchrun/core/tester_fixture.h"
#include "benchrun/registry/tester_registry.h"

namespace br = zvbttool::benchrun;

namespace test_unsupported_items {
// Checks items that end in code 97, "NOT support this item", instead of a measurement. Plain
// placeholders are called through the registry, while laser power is called directly because it
// first parses and records its parameters. In both, an earlier failure passed in as the last
// argument outranks the item's own code.
class UnsupportedItems : public zv_test::tester_test {};

TEST_F(UnsupportedItems, PlainPlaceholdersFailAPassingRunOnly)
{
    zvbttool::handle<br::tester> t(new br::tester(1, {}, {}, {}, {}));
    br::register_items(*t);
    const br::errline_type failed(20, 5, "low");
    for (const std::uint32_t item : {6050u, 6100u, 6200u, 7530u, 7535u}) {
        SCOPED_TRACE(item);
        // Steps are keyed by item number times 1000, so 6050 is found at 6050000; at() throws if
        // the item was not registered.
        const auto& step = t->registry.at(item * 1000);
        const auto result = step(item, "", {});
        EXPECT_EQ(result.item, item);
        EXPECT_EQ(result.code, 97);
        EXPECT_EQ(result.message, "NOT support this item");
        const auto passed_on = step(item, "", failed);
        EXPECT_EQ(passed_on.item, 20u);
        EXPECT_EQ(passed_on.code, 5);
    }
}

TEST_F(UnsupportedItems, LaserPowerReadsItsParametersBeforeGivingUp)
{
    struct row {
        const char* params;
        int code;
        const char* target;      // nullptr: not written
        const char* tolerance;
    };
    // Parameters are read in order and the first missing or unreadable one ends the item with 98,
    // keeping what was recorded before it. Only the last row, with all four, reaches 97; its
    // 12.345 is recorded as 12.35.
    const row rows[] = {
        {"", 98, nullptr, nullptr},
        {"TARGET 12.3", 98, "12.30", nullptr},
        {"TARGET 12.3 TOLERANCE x", 98, "12.30", nullptr},
        {"TARGET 12.3 TOLERANCE 5 RANGESEL 1", 98, "12.30", "5"},
        {"TARGET 12.345 TOLERANCE 5 RANGESEL 1 ALGORITHM 0", 97, "12.35", "5"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.params);
        // A fresh tester for each row, so the absence checks cannot see an earlier row's results.
        zvbttool::handle<br::tester> t(new br::tester(1, {}, {}, {}, {}));
        br::register_items(*t);
        t->script.items[6250] = r.params;
        const auto result = t->item_oth_laserpwr(6250, r.params, {});
        EXPECT_EQ(result.item, 6250u);
        EXPECT_EQ(result.code, r.code);
        EXPECT_EQ(result.message, r.code == 97 ? "NOT support this item" : "");
        EXPECT_EQ(t->results.at("625000:ITEM NO"), "6250");
        EXPECT_EQ(t->results.count("625001:TARGET") != 0, r.target != nullptr);
        if (r.target != nullptr) {
            EXPECT_EQ(t->results.at("625001:TARGET"), r.target);
        }
        EXPECT_EQ(t->results.count("625002:TOLERANCE") != 0, r.tolerance != nullptr);
        if (r.tolerance != nullptr) {
            EXPECT_EQ(t->results.at("625002:TOLERANCE"), r.tolerance);
        }
        EXPECT_EQ(t->results.count("625003:TRIMPWR"), 0u);
        // The columns are registered even when no parameter could be read.
        EXPECT_EQ(t->columns.size(), 17u);
        EXPECT_EQ(t->columns.at("625001:TARGET"), 3);
    }
}

TEST_F(UnsupportedItems, LaserPowerWithAFailedResultStillRecords)
{
    zvbttool::handle<br::tester> t(new br::tester(1, {}, {}, {}, {}));
    br::register_items(*t);
    t->script.items[6250] = "TARGET 1.5";
    // The parameter argument is empty, yet TARGET is recorded as 1.50: the values come from
    // script.items. The missing TOLERANCE does not replace the incoming code 60 with 98.
    const auto result = t->item_oth_laserpwr(6250, "", br::errline_type(0, 60, "off"));
    EXPECT_EQ(result.code, 60);
    EXPECT_EQ(t->results.at("625000:ITEM NO"), "6250");
    EXPECT_EQ(t->results.at("625001:TARGET"), "1.50");
}

}  // namespace test_unsupported_items
