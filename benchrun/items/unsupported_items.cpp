// Items a script may name that have no test on this station: each fails a
// passing run with "NOT support this item". The laser power calibration
// declares its columns and reads its parameters before it gives up.

#include "benchrun/core/tester.h"
#include "benchrun/items/item_template.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/util/zvparser.h"

namespace zvbttool::benchrun {

namespace {

// Shared verdict of the items here. An earlier failure is handed back unchanged, so the run keeps
// its first cause instead of this message.
errline_type not_supported(std::uint32_t item, const errline_type& incoming)
{
    if (incoming.failed)
        return incoming;
    return errline_type(item, step_code::not_available, "NOT support this item");
}

// The keys are fixed text for item 6250: 6250 x 100 + number, so number 1 is 625001. They must
// match the keys written in item_oth_laserpwr, and the kind_end row closes the list.
constexpr column_row laser_power_columns[] = {
    {kind_integer, "625000:ITEM NO"},
    {kind_real, "625001:TARGET"},
    {kind_integer, "625002:TOLERANCE"},
    {kind_real, "625003:TRIMPWR"},
    {kind_integer, "625004:RANGE"},
    {kind_integer, "625005:VALUE"},
    {kind_real, "625010:PWR0"},
    {kind_integer, "625011:TRIM0"},
    {kind_real, "625012:PWR1"},
    {kind_integer, "625013:TRIM1"},
    {kind_real, "625014:PWR2"},
    {kind_integer, "625015:TRIM2"},
    {kind_real, "625016:PWR3"},
    {kind_integer, "625017:TRIM3"},
    {kind_real, "625018:PWR4"},
    {kind_integer, "625019:TRIM4"},
    {kind_integer, "625099:TIME"},
    {kind_end, ""},
};

}  // namespace

// The parameters are ignored, and the trace line is printed even when the run has already failed.
// The LED, current sinking and artificial items below work the same way.
errline_type tester::item_oth_gpio(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    (void)params;
    get_trace_printer()("[site%d][INFO] item_oth_gpio not support!!", site);
    return not_supported(item, incoming);
}

errline_type tester::item_oth_led(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    (void)params;
    get_trace_printer()("[site%d][INFO] item_oth_led not support!!", site);
    return not_supported(item, incoming);
}

errline_type tester::item_oth_cursinking(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    (void)params;
    get_trace_printer()("[site%d][INFO] item_oth_cursinking", site);
    return not_supported(item, incoming);
}

errline_type tester::item_artificial_lb(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    (void)params;
    get_trace_printer()("[site%d][INFO] item_artificial_lb", site);
    return not_supported(item, incoming);
}

errline_type tester::item_artificial_btn(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    (void)params;
    get_trace_printer()("[site%d][INFO] item_artificial_btn", site);
    return not_supported(item, incoming);
}

// Takes its parameters from the script text of the item number and not from the params argument.
// The columns are declared first, so they exist whichever way the item ends.
errline_type tester::item_oth_laserpwr(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    (void)params;
    begin_item(*this, item_spec{"item_oth_laserpwr", laser_power_columns}, item);

    // Stays bad_input until all four parameters have been read; -1 is a local mark for a complete
    // reading and is never returned as a code.
    int code = step_code::bad_input;
    const std::string text = get_item_params(item);
    if (!text.empty()) {
        zvparser parser(text);
        double target = 0.0;
        std::uint32_t tolerance = 0, range = 0, algorithm = 0;
        // The reading stops at the first missing parameter, and the columns show how far it came:
        // with TARGET present and TOLERANCE missing, only 625001 is filled.
        if (parser.parse() && parser.get_double("TARGET", target)) {
            // Written with two decimals, so a target of 5 appears as 5.00.
            set_result_value("625001:TARGET", format_string("%.2f", target));
            if (parser.get_ulong("TOLERANCE", tolerance, 10)) {
                set_result_value("625002:TOLERANCE", format_string("%d", static_cast<int>(tolerance)));
                // RANGESEL and ALGORITHM only have to be readable; their values go no further than
                // these locals.
                if (parser.get_ulong("RANGESEL", range, 10) && parser.get_ulong("ALGORITHM", algorithm, 10))
                    code = -1;
            }
        }
    }
    // Comes after the reading so that a failed run still records its target and tolerance.
    if (incoming.failed)
        return incoming;
    if (code == -1)
        return errline_type(item, step_code::not_available, "NOT support this item");
    // Incomplete parameters are reported apart from the unsupported item, with an empty message.
    return errline_type(item, step_code::bad_input, std::string());
}

}  // namespace zvbttool::benchrun
