// Item 8: the DUT's PMU must bring its buck up when the DUT is switched on
// from its battery input and its MFB pressed, PARAM_LOOP_NUM times; in each
// cycle the lowest of ten readings of the buck must reach LIMIT_BUCK_OUT.
// The board's PSM load (its P31 control line, bit 25) is on while the buck
// is read; every passing cycle ends with the DUT switched off.

#include <cmath>
#include <cstdint>

#include "benchrun/core/tester.h"
#include "benchrun/items/item_codes.h"
#include "benchrun/items/item_params.h"
#include "benchrun/items/power_steps.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

// Power-cycles the DUT through the test board and checks its buck voltage in each cycle.
// Parameters and result columns are settled first, then the board is switched step by step: load,
// mode, battery, multiplexer, power and MFB, with a wait before the battery and another before the
// readings. The lowest reading of a cycle is stored under that cycle's own column and compared
// with the limit. The first board error or low cycle ends the item.
constexpr column_row boot_columns[] = {
    {kind_integer, "000800:ITEM NO"},
    {kind_integer, "000810:LOOP"},
    {kind_real, "000820:LIM_BO_VOLT"},
    {kind_integer, "000899:TIME"},
    {kind_end, ""},
};

// More cycles would merge columns and run for ever (a cycle takes 1 s).
constexpr std::uint32_t most_cycles = 1000;
constexpr int readings_per_cycle = 10;
// Waited twice in each cycle, which makes up the one second a cycle takes at least.
constexpr std::uint32_t settle_ms = 500;

// Builds the key used both to declare a cycle's column and to fill it, so the two cannot drift
// apart. Cycle 0 gives "000830:BO_VOLT0" and cycle 70 gives "0008100:BO_VOLT70".
std::string cycle_column(std::uint32_t i) { return format_string("0008%u:BO_VOLT%u", 30 + i, i); }

}  // namespace

errline_type tester::item_check_pmu_boot(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    get_trace_printer()("[site%d][INFO] item_check_pmu_boot(8)", site);
    declare_result_columns(boot_columns);
    set_result_value("000800:ITEM NO", format_string("%d", static_cast<int>(item)));
    item_params in(params);
    std::uint32_t cycles = 0;
    double limit = 0.0;
    bool read = false;
    // The cap is tested before the columns are built. A count of 0 is accepted: no column is
    // added, the loop below is skipped and the item passes without switching the board.
    if (in.decimal("PARAM_LOOP_NUM", cycles) && cycles <= most_cycles) {
        set_result_value("000810:LOOP", format_string("%d", static_cast<int>(cycles)));
        column_registry more;
        for (std::uint32_t i = 0; i < cycles; ++i)
            more[cycle_column(i)] = kind_real;
        merge_result_columns(more);
        // A limit that is not a number would compare false with every reading and let each cycle
        // pass, so only finite limits count as read.
        read = in.number("LIMIT_BUCK_OUT", limit) && std::isfinite(limit);
        if (read)
            set_result_value("000820:LIM_BO_VOLT", format_string("%.2f", limit));
    }
    // An earlier failure is handed on only after the columns are declared, so a skipped item still
    // has its layout, and before the board is used.
    if (incoming.failed)
        return incoming;
    if (!read)
        return errline_type(item, 98, "");
    zvbtdev::test_board_type* board = instruments.board.get();
    if (board == nullptr)
        return errline_type(0, 97, "get instrument point");

    const std::uint32_t started = platform::time_get_time();
    for (std::uint32_t i = 0; i < cycles; ++i) {
        if (!board->SetP31Level(true))
            return errline_type(item, code_board, "[ERROR] GU Enable PSM loading");
        if (!board->SetTestMode(0))
            return errline_type(item, code_board, "[ERROR] GU SetTestMode");
        if (!board->SetInterface(1))
            return errline_type(item, code_board, "[ERROR] GU Set IO 3v3");
        platform::sleep_ms(settle_ms);
        if (!board->PowerControl(2, true))
            return errline_type(item, code_board, "[ERROR] GU set bat out");
        // The multiplexer has to be switched before GetVoltage is called, since it selects what is
        // measured.
        if (!board->SetVoltageMode(1))
            return errline_type(item, code_board, "[ERROR] GU switch multiplexer");
        if (!board->PowerOnCB(true, false))
            return errline_type(item, code_board, "[ERROR] GU set power on");
        if (!board->SetControlBit30(true))
            return errline_type(item, code_board, "[ERROR] GU set MFB");
        // Gives the buck time to come up after power and MFB; readings taken at once would catch
        // the ramp and drag the lowest value down.
        platform::sleep_ms(settle_ms);
        double highest = 0.0;
        // Starts far above a real reading, so the first one replaces it.
        double lowest = 65535.0;
        for (int n = 0; n < readings_per_cycle; ++n) {
            double volts = 0.0;
            if (!board->GetVoltage(volts))
                return errline_type(item, code_board, "[ERROR] GU measure voltage");
            if (volts > highest)
                highest = volts;
            if (volts < lowest)
                lowest = volts;
            get_trace_printer()("GU Read BackHi[%d] = %.3f", n, highest);
            get_trace_printer()("GU Read BackLo[%d] = %.3f", n, lowest);
        }
        if (!board->SetP31Level(false))
            return errline_type(item, code_board, "[ERROR] GU Disable PSM loading");
        (void)reset_dut_connection(*this);
        get_trace_printer()("[INFO] test %d measure voltage %.3f ( > %.3f)", static_cast<int>(i), lowest, limit);
        // Stored before the comparison, so the cycle that fails keeps its figure in the results.
        set_result_value(cycle_column(i), format_string("%.3f", lowest));
        output_msg(format_string("'measure voltage %.3f (> %.3f)'", lowest, limit));
        // A reading equal to the limit passes: 1.80 against 1.80 goes on to the next cycle.
        if (limit > lowest)
            return errline_type(item, 0, "check LIMIT");
    }
    // Reached only when all cycles pass, so a failed item has no TIME value.
    set_result_value("000899:TIME", format_string("%d", static_cast<int>(platform::time_get_time() - started)));
    return incoming;
}

}  // namespace zvbttool::benchrun
