// The battery leakage items: script item 5 before the DUT is powered on and,
// when item 5's option asks for it, the end step 9999240 after the power-off
// step. Both feed the DUT's battery input from the board's 4.2 V supply and
// take the drop below the expected source voltage across the board's 50 ohm
// sense path as the current the unpowered DUT draws.

#include <cmath>
#include <cstdint>

#include <boost/algorithm/string/predicate.hpp>

#include "benchrun/core/tester.h"
#include "benchrun/items/item_codes.h"
#include "benchrun/items/item_params.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/clock.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

// Both items rest on get_board_bat_offset, which works out the voltage the sense path shows at no
// load, reads the real one and turns the shortfall into milliamps in a leakage_figures. A result
// that has already failed is handed back before the board is touched. Otherwise the figures are
// published first, even after a failed measurement, and then the measurement error, a limit
// failure or the incoming result is returned, in that order. The end step has no parameters of its
// own: it reads item 5's again and does nothing unless they hold a finite limit and the right
// option.
constexpr column_row leakage_columns[] = {
    {kind_integer, "000500:ITEM NO"},
    {kind_real, "000505:LimitLeakage(mA)"},
    {kind_real, "000510:BATSourceVoltage(V)"},
    {kind_real, "000530:MeasVoltage(V)"},
    {kind_real, "000531:BATLeakage(mA)"},
    {kind_integer, "000539:TIME"},
    {kind_end, ""},
};
constexpr column_row end_leakage_columns[] = {
    {kind_real, "000550:MeasVoltage(V)"},
    {kind_real, "000551:BATLeakage(mA)"},
    {kind_integer, "000559:TIME_END"},
    {kind_end, ""},
};

constexpr std::uint32_t leakage_item = 5;
constexpr double nominal_battery = 4.2;
constexpr double sense_ohms = 50.0;
constexpr double divider_ohms = 3150.0;
// Equals a drop of 40 mV across the 50 ohm path. A 39 mV drop gives 0.78 mA and is reported as 0;
// 40 mV gives 0.8 and is kept.
constexpr double smallest_leakage_ma = 0.8;
constexpr int vol2_channel = 6;
constexpr int code_board_id = 98;
constexpr int code_end_limit = 20;
constexpr int model_first = 1;
constexpr int model_2 = 3;
constexpr int model_2_5 = 4;

struct leakage_figures {
    double source = 0.0;     // volts
    double measured = 0.0;   // volts
    double leakage = 0.0;    // mA
};

// Measures the leakage; a result that has not failed when it was measured.
// Every return after the board check switches the control board off with
// its lines reset.
errline_type get_board_bat_offset(tester& owner, std::uint32_t item, leakage_figures& out)
{
    // Callers publish the figures even after an error, so whatever an early return did not reach
    // must read 0.
    out = {};
    zvbtdev::test_board_type* board = owner.instruments.board.get();
    if (board == nullptr)
        return errline_type(0, 97, "get instrument point");
    // Set up before the first board call, so a failed offset query also ends with the board off.
    // The switch-off's own outcome is dropped and does not alter the result being returned.
    struct switch_off {
        zvbtdev::test_board_type& board;
        ~switch_off() { (void)board.PowerOnCB(false, true); }
    } off{*board};

    double offset = 0.0;
    if (!board->GetVoltageOffset(1, offset))
        return errline_type(item, code_board_step, "Get testboard bat offset");
    double source = nominal_battery + offset;
    const int model = board->type_id();
    // On these two models a 3150 ohm load draws through the same 50 ohms, so the no-load voltage
    // is already lower. With offset 0: 4.2 / 3150 * 50 is about 0.067 V, leaving 4.133 V as the
    // expected source.
    if (model == model_2 || model == model_2_5)
        source -= source / divider_ohms * sense_ohms;
    else if (model != model_first)
        return errline_type(item, code_board_id, format_string("unknow test board id: %d", model));
    // Stored before the supply is switched on, so a later board failure still reports the voltage
    // that was expected.
    out.source = source;
    if (!board->PowerOnCB(true, true))
        return errline_type(item, code_board_step, "Set test board power on");
    if (!board->SetVoltageMode(vol2_channel))
        return errline_type(item, code_board_step, "Set test board bat sw to VOL2");
    if (!board->PowerControl(1, true))
        return errline_type(item, code_board_step, "set test board bat 4v2 out");
    const auto expected_mv = static_cast<std::int64_t>(source * 1000.0);
    double measured = 0.0;
    if (!board->GetVoltage(measured))
        return errline_type(item, code_board_step, "get test board measure voltage");
    const auto measured_mv = static_cast<std::int64_t>(measured * 1000.0);
    out.measured = measured;
    // Millivolts over ohms give milliamps: 4133 expected and 4083 measured is 50 mV, or 1.0 mA. A
    // reading at or above the expected value counts as no leakage, never as a negative one.
    double leakage = expected_mv > measured_mv ? static_cast<double>(expected_mv - measured_mv) / sense_ohms : 0.0;
    if (leakage < smallest_leakage_ma)
        leakage = 0.0;
    out.leakage = leakage;
    return errline_type();
}

std::string elapsed_since(std::uint64_t started)
{
    return format_string("%llu", static_cast<unsigned long long>(tick_ms64() - started));
}

}  // namespace

errline_type tester::item_bat_leakage(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    get_trace_printer()("[site%d][INFO] item_bat_leakage(5)", site);
    declare_result_columns(leakage_columns);
    set_result_value("000500:ITEM NO", format_string("%d", static_cast<int>(item)));
    item_params in(params);
    double limit = 0.0;
    // A NaN or infinite limit counts as missing, because the comparison with the leakage below
    // would then not catch a leaking DUT.
    const bool have_limit = in.number("limit_leakage", limit) && std::isfinite(limit);
    if (have_limit)
        set_result_value("000505:LimitLeakage(mA)", format_string("%.4f", limit));
    if (incoming.failed)
        return incoming;
    if (!have_limit)
        return errline_type(item, 98, "");
    const std::uint64_t started = tick_ms64();
    leakage_figures figures;
    const errline_type measured = get_board_bat_offset(*this, item, figures);
    set_result_value("000539:TIME", elapsed_since(started));
    set_result_value("000510:BATSourceVoltage(V)", format_string("%.2f", figures.source));
    set_result_value("000530:MeasVoltage(V)", format_string("%.2f", figures.measured));
    set_result_value("000531:BATLeakage(mA)", format_string("%.2f", figures.leakage));
    output_msg(format_string("'leakage: %.2f(mA), BATSrcV:%.2f, BAT_measV:%.2f ' ", figures.leakage, figures.source,
                             figures.measured));
    if (measured.failed)
        return measured;
    // A leakage equal to the limit passes: with a limit of 1.0 mA, 50 mV is accepted and 51 mV,
    // 1.02 mA, fails.
    if (limit < figures.leakage)
        return errline_type(item, 0, "");
    return incoming;
}

errline_type tester::end_of_test_bat_leakage(std::uint32_t, const std::string&, const errline_type& incoming)
{
    get_trace_printer()("[site%d][INFO] end_of_test bat_leakage(5)", site);
    item_params in(get_item_params(leakage_item));
    double limit = 0.0;
    std::string option;
    // A missing limit skips the step here, whereas the script item fails with code 98. The option
    // is compared without regard to case.
    if (!in.number("limit_leakage", limit) || !std::isfinite(limit) || !in.text("option", option) ||
        !boost::algorithm::iequals(option, "BEGINNING_AND_END"))
        return incoming;
    declare_result_columns(end_leakage_columns);
    if (incoming.failed)
        return incoming;
    const std::uint64_t started = tick_ms64();
    leakage_figures figures;
    const errline_type measured = get_board_bat_offset(*this, leakage_item, figures);
    set_result_value("000559:TIME_END", elapsed_since(started));
    set_result_value("000550:MeasVoltage(V)", format_string("%.2f", figures.measured));
    set_result_value("000551:BATLeakage(mA)", format_string("%.2f", figures.leakage));
    if (measured.failed)
        return measured;
    // Errors go out under item 5, not under the step's own number; code 20 tells this limit
    // failure from the script item's, which has code 0.
    if (limit < figures.leakage)
        return errline_type(leakage_item, code_end_limit, "");
    return incoming;
}

}  // namespace zvbttool::benchrun
