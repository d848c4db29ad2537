// The packet-type table every board carries and its two lookups.

#include "board_fixture.h"

namespace test_board_packets {

using namespace board_test;
using zvbttool::zvbtdev::bt_pkt_type;
using zvbttool::zvbtdev::find_pkt_type_by_index;
using zvbttool::zvbtdev::make_wendmark;
using zvbttool::zvbtdev::test_board_pkt_type;

// Looks up packet types on a board that is made but never opened, once by name and once by index,
// and compares the rows that come back. The capture is made before the lookups so that a trace
// line from either would be seen, and a lookup that finds its row leaves none.
TEST(board_packets, lookups_by_name_ignore_case_and_by_index_find_the_row)
{
    zv_test::trace_capture traces;
    const handle<CWendmark> board = make_wendmark({});
    ASSERT_EQ(board->packet_types().size(), 12u);

    const bt_pkt_type by_name = test_board_pkt_type(*board, "3dh5");
    EXPECT_EQ(by_name.name, "3DH5");
    EXPECT_EQ(by_name.index, 11);
    EXPECT_EQ(by_name.rate_class, 2);
    EXPECT_EQ(by_name.type_code, 15);
    EXPECT_EQ(by_name.edr_mode, 2);
    EXPECT_EQ(by_name.payload_length, 1021);

    const bt_pkt_type by_index = find_pkt_type_by_index(*board, 6);
    EXPECT_EQ(by_index.name, "2DH1");
    EXPECT_EQ(by_index.type_code, 4);
    EXPECT_EQ(by_index.payload_length, 54);
    EXPECT_TRUE(traces.lines().empty());
}

// The table holds 12 rows, so index 12 is the first one past the end, and the empty row carries
// that same 12 as its own index.
TEST(board_packets, an_unknown_name_or_index_gives_the_empty_row_and_the_trace)
{
    zv_test::trace_capture traces;
    const handle<CWendmark> board = make_wendmark({});
    for (const bt_pkt_type& none : {test_board_pkt_type(*board, "4DH1"), find_pkt_type_by_index(*board, 12),
                                    find_pkt_type_by_index(*board, -1), test_board_pkt_type(*board, "")}) {
        EXPECT_EQ(none.name, "");
        EXPECT_EQ(none.index, 12);
        EXPECT_EQ(none.rate_class, 0);
        EXPECT_EQ(none.type_code, 0);
        EXPECT_EQ(none.edr_mode, 0);
        EXPECT_EQ(none.payload_length, 0);
    }
    // Four misses leave exactly four equal lines, one for each lookup by name or by index.
    EXPECT_EQ(traces.lines(), std::vector<std::string>(4, "[ERROR] Undefined BT Packet Type"));
}

}  // namespace
