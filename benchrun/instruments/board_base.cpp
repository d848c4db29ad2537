/*
 * Copies the shared packet rows into each board's own table at construction, then answers lookups
 * by name or index with a linear scan. Results are returned by value, and a failed lookup yields a
 * recognisable empty row instead of an error.
 */
#include "benchrun/instruments/board_base.h"

#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {
namespace {

bt_pkt_type none_found()
{
    get_trace_printer()("[ERROR] Undefined BT Packet Type");
    bt_pkt_type none;
    // The struct's default index is 0, so the not-found mark has to be set explicitly.
    none.index = bt_pkt_none_index;
    return none;
}

}  // namespace

test_board_type::test_board_type(int model) : instrument_base_type(model)
{
    pkt_types.reserve(bt_packet_rows.size());
    for (const bt_packet_row& row : bt_packet_rows)
        pkt_types.push_back({row.name, row.index, row.modulation, row.type_code, row.edr_rate, row.max_payload});
}

bt_pkt_type test_board_pkt_type(const test_board_type& board, const std::string& name)
{
    for (const bt_pkt_type& row : board.packet_types())
        if (iequals(row.name, name))
            return row;
    return none_found();
}

bt_pkt_type find_pkt_type_by_index(const test_board_type& board, int index)
{
    for (const bt_pkt_type& row : board.packet_types())
        if (row.index == index)
            return row;
    return none_found();
}

}  // namespace zvbttool::zvbtdev
