/*
 * Checks the merging of two lists of address spans into one sorted list. Each case is run with the
 * arguments in both orders and must give the same result, because neither record takes precedence.
 * The cases go from separate spans through touching and nested ones to the two ends of the address
 * space.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "benchrun/base/conversions.h"
#include "benchrun/core/bt_address_range.h"

namespace test_bt_address_range {

using namespace zvbttool::benchrun;

using spans = std::vector<address_span>;

// The union of two records, either way round: ascending, spans that overlap
// or touch joined, a gap of one address kept.
TEST(bt_address_range, the_union_of_two_records_joins_what_overlaps_or_touches)
{
    constexpr std::uint64_t top = bd_address_space_end;
    // The end of a span is exclusive. {10, 12} and {12, 14} therefore join to {10, 14}, while {10,
    // 12} and {13, 14} stay apart because address 12 is in neither. For the same reason {top - 1,
    // top} is the last address.
    const struct {
        const char* name;
        spans one;
        spans other;
        spans joined;
    } cases[] = {
        {"disjoint, interleaved", {{1, 3}, {10, 12}}, {{5, 7}, {20, 22}}, {{1, 3}, {5, 7}, {10, 12}, {20, 22}}},
        {"a gap of one address", {{10, 12}}, {{13, 14}}, {{10, 12}, {13, 14}}},
        {"touching", {{10, 12}}, {{12, 14}}, {{10, 14}}},
        {"a span that closes the gap between two", {{1, 3}, {5, 7}}, {{3, 5}}, {{1, 7}}},
        {"overlapping", {{10, 15}}, {{12, 20}}, {{10, 20}}},
        {"overlapping in a chain across both", {{1, 4}, {6, 9}}, {{3, 7}, {8, 12}}, {{1, 12}}},
        {"contained", {{10, 20}}, {{12, 14}}, {{10, 20}}},
        {"one span holding several", {{2, 3}, {5, 6}, {8, 9}}, {{1, 10}}, {{1, 10}}},
        {"identical", {{1, 3}, {5, 7}}, {{1, 3}, {5, 7}}, {{1, 3}, {5, 7}}},
        {"one side empty", {}, {{1, 3}, {5, 7}}, {{1, 3}, {5, 7}}},
        {"both empty", {}, {}, {}},
        {"the last address", {{top - 1, top}}, {{top - 3, top - 1}}, {{top - 3, top}}},
        {"the last address and the first", {{0, 1}}, {{top - 1, top}}, {{0, 1}, {top - 1, top}}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const spans joined = union_of_spans(row.one, row.other);
        EXPECT_EQ(joined, row.joined) << spans_text(joined);
        const spans turned = union_of_spans(row.other, row.one);
        EXPECT_EQ(turned, row.joined) << spans_text(turned);
    }
}

}  // namespace test_bt_address_range
