// The support-FT item (45) and its one sequence.

#include "benchrun/items/support_ft.h"

#include "benchrun/core/station_device.h"
#include "benchrun/core/tester.h"
#include "benchrun/items/item_groups.h"
#include "benchrun/items/item_template.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/util/zvparser.h"

namespace zvbttool::benchrun {

namespace {

// Runs a fixed calibration sequence on the DUT when the script selects algorithm 0. The item
// method checks the owner, declares its columns, reads RETRY and ALGORITHM, and passes the same
// parameter text to run_support_ft, which parses it again and sends the commands. The first
// command that fails ends the sequence, and the result and time are published only after a
// complete run.
constexpr column_row support_ft_columns[] = {
    {kind_integer, "004500:ITEM NO"},
    {kind_integer, "004595:ALGORITHM"},
    {kind_integer, "004599:TIME"},
    {kind_end, ""},
};

// Declared by run_support_ft itself, on top of the item's own table, because RESULT belongs to the
// sequence.
constexpr column_row sequence_columns[] = {
    {kind_integer, "004590:RESULT"},
    {kind_end, ""},
};

constexpr std::uint32_t step_pause_ms = 500;
constexpr int code_step_failed = 1;

// RF auto calibration through the test-enable command: CF 22 19 F1 05.
constexpr std::uint8_t auto_cal_first = 0xCF;
constexpr std::uint8_t auto_cal_second = 0x22;

// The two calibration steps of 0xFC69: sub-command, argument, value.
struct calibration_step {
    // The first three fields go to rf_auto_cal in this order. On failure, trace goes to the log
    // and message into the returned result.
    std::uint8_t sub_command;
    std::uint8_t argument;
    std::uint8_t value;
    const char* trace;
    const char* message;
};
constexpr calibration_step calibration_steps[] = {
    {0x0B, 0x02, 0xFD, "[ERROR] DUT RF ICP cal. failed", "[ERROR] ICP cal. fail in the Support FT function"},
    {0x0C, 0x00, 0x00, "[ERROR] DUT RF Progoram Informat Block failed",
     "[ERROR] Progoram Informat Block fail in the Support FT function"},
};

// RETRY, read and not otherwise used.
bool read_retry(const std::string& params, zvparser& parser, std::uint32_t& retry)
{
    // The && order matters: empty text is not parsed, and RETRY is looked up only after a
    // successful parse.
    return !params.empty() && parser.parse() && parser.get_ulong("RETRY", retry, 10);
}

}  // namespace

errline_type run_support_ft(const std::string& params, system_type& group, std::uint32_t item,
                            const errline_type& incoming)
{
    if (group.owner == nullptr)
        return unregistered_item_failure();
    group.owner->declare_result_columns(sequence_columns);
    zvparser parser(params);
    std::uint32_t retry = 0;
    const bool have_retry = read_retry(params, parser, retry);
    // An earlier failure is handed on before the parameters are judged, so it is not replaced by
    // bad_input.
    if (incoming.failed)
        return incoming;
    if (!have_retry)
        return errline_type(item, step_code::bad_input, std::string());
    const auto trace = get_trace_printer();
    const std::uint32_t started = platform::time_get_time();
    if (!group.dut)
        return errline_type(item, step_code::not_available, "[ERROR] DUT NULL Handle");

    if (group.dut->enableRfTest(auto_cal_first, auto_cal_second) != 0) {
        trace("[ERROR] DUT RF Auto cal. failed");
        return errline_type(item, code_step_failed, "[ERROR] RfAutoCal fail in the Support FT function");
    }
    for (const calibration_step& step : calibration_steps) {
        // The pause comes before each step, so it also separates the first one from the RF auto
        // calibration. A complete sequence therefore lasts at least about 1000 ms.
        platform::sleep_ms(step_pause_ms);
        if (zvbtdev::rf_auto_cal(*group.dut, step.sub_command, step.argument, step.value) != 0) {
            trace("%s", step.trace);
            return errline_type(item, code_step_failed, step.message);
        }
    }
    const int elapsed = static_cast<int>(platform::time_get_time() - started);
    group.set_result_value("004590:RESULT", "1");
    // The key is built from the item number: 45 gives "004599:TIME", the column the item declared.
    // A number without exactly two digits would not give a six-digit key.
    group.set_result_value(format_string("00%d99:TIME", static_cast<int>(item)), format_string("%d", elapsed));
    group.output_msg(format_string("'test result:%d' 'time:%d msec'", 1, elapsed));
    return errline_type();
}

errline_type system_type::item_support_ft_item(std::uint32_t item, const std::string& params,
                                               const errline_type& incoming)
{
    if (owner == nullptr)
        return unregistered_item_failure();
    begin_item(*owner, item_spec{"item_support_ft_item", support_ft_columns}, item);
    zvparser parser(params);
    std::uint32_t retry = 0;
    std::uint32_t algorithm = 0;
    // Uses the parser that read_retry has already parsed, so the two calls must stay in this
    // order.
    const bool have_parameters = read_retry(params, parser, retry) && parser.get_ulong("ALGORITHM", algorithm, 10);
    if (have_parameters)
        set_result_value("004595:ALGORITHM", format_string("%d", static_cast<int>(algorithm)));
    if (incoming.failed)
        return incoming;
    if (!have_parameters)
        return errline_type(item, step_code::bad_input, std::string());
    // 0 is the one algorithm accepted; any other number is published in its column and then ends
    // as not_available.
    if (algorithm != 0)
        return errline_type(item, step_code::not_available, "[ERROR] ALGORITHM didn't define");
    return run_support_ft(params, *this, item, incoming);
}

}  // namespace zvbttool::benchrun
