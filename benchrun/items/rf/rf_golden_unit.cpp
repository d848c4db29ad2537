/*
 * Measures the DUT's carrier offset through the board's golden unit and stops the golden unit when
 * an item ends. The work goes through the group's rf_board, and its model id selects the read
 * count or refuses the board. The LE clean-up gets its model 2.5 driver from board_2_5, while the
 * receive and transmit clean-up uses the common board interface. A missing board makes the
 * measurement fail but lets the clean-ups return quietly.
 */
#include "benchrun/items/rf/rf_golden_unit.h"

#include <cstdint>

#include "benchrun/instruments/wendmark/wendmark.h"
#include "benchrun/instruments/wendmark/wendmark2.h"
#include "benchrun/instruments/wendmark/wendmark2_5.h"
#include "benchrun/items/rf/rf_groups.h"
#include "zvbttool/dut/dutbase.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

constexpr std::uint16_t crystal_register = 0x14;
constexpr int model1_reads = 16;
constexpr int serial_board_reads = 3;
constexpr std::uint64_t ble_end_timeout_ms = 1000;

}  // namespace

zvbtdev::wendmark2_5* board_2_5(const rf_type& group)
{
    // The model id is tested before the cast, so a missing board, another model and a failed cast
    // all give null.
    if (!group.rf_board || group.rf_board->type_id() != zvbtdev::wendmark2_5::model_id)
        return nullptr;
    return dynamic_cast<zvbtdev::wendmark2_5*>(group.rf_board.get());
}

bool gu_measure_freqoffs(rf_type& group, float& offset_hz)
{
    // The register value is only traced and does not enter the offset, yet a failed read ends the
    // measurement before the board is used.
    std::uint16_t crystal = 0;
    if (!group.dut || group.dut->readRf(crystal_register, crystal) != 0)
        return false;
    get_trace_printer()("RF Reg 0x%04X: 0x%04X", static_cast<unsigned>(crystal_register),
                        static_cast<unsigned>(crystal));
    if (!group.rf_board)
        return false;
    zvbtdev::test_board_type& board = *group.rf_board;
    const int type = board.type_id();
    int hz = 0;
    bool in_range = true;
    if (type == zvbtdev::CWendmark::model_id) {
        if (board.measure_freq_offset(model1_reads, hz, in_range) != 0)
            return false;
        offset_hz = static_cast<float>(hz);
        return true;
    }
    if (type != zvbtdev::wendmark2::model_id && type != zvbtdev::wendmark2_5::model_id)
        return false;
    if (board.measure_freq_offset(serial_board_reads, hz, in_range) != 0)
        return false;
    // The second reading overwrites hz and in_range, and its own range flag is not looked at. An
    // out-of-range first reading is kept and still returns true.
    if (in_range) {
        if (board.measure_freq_offset(serial_board_reads, hz, in_range) != 0)
            return false;
    }
    offset_hz = static_cast<float>(hz);
    return true;
}

void rf_type::stop_gu_rx_tx()
{
    if (!rf_board)
        return;
    // The stop calls return true on success, whereas measure_freq_offset and readRf return 0.
    if (!rf_board->stop_rx())
        get_trace_printer()("[ERROR] rf_stop_rx Failed!");
    if (!rf_board->stop_tx())
        get_trace_printer()("[ERROR] rf_stop_tx Failed!");
}

void rf_type::end_gu_ble_test()
{
    if (!rf_board)
        return;
    zvbtdev::wendmark2_5* board = board_2_5(*this);
    if (board == nullptr) {
        get_trace_printer()("[ERROR] Only GU 2.5 supported this test!");
        get_trace_printer()("[ERROR] Casting GU2.5 Failed!");
        return;
    }
    std::uint16_t packets = 0;
    if (!board->end_ble_test(packets, ble_end_timeout_ms))
        get_trace_printer()("[ERROR] rf_stop_ble_test Failed!");
}

}  // namespace zvbttool::benchrun
