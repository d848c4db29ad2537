// The MT885x script run: script selection with the EUT source, result
// queries, disconnection and the instrument's options.

#include "benchrun/instruments/can885x/can885x.h"

#include "zvbttool/base/strings.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {

namespace {

// Each attempt is one write and one read, so a result query sends at most ten writes before it
// gives up.
constexpr int result_attempts = 10;

}  // namespace

// Three stages run in a fixed order: select the script, say where the EUT is reached, then RUN.
// Each must be confirmed by write_verified before the next is sent, so RUN never goes out with a
// source that was not accepted. A false return does not undo the stages already accepted: the
// selected script stays selected.
bool Can885x::select_script(int source, int script, const std::string& bd_address)
{
    if (!link.write_verified(gpib_link::command_timeout_ms, "SCPTSEL %d", script)) {
        set_last_error("Script Selection Faild");
        return false;
    }
    bool sent = false;
    switch (source) {
    // The manual source needs the address as exactly 12 characters, so the form with separators
    // (17 characters) fails the check. The length is tested after the source command, and && then
    // keeps EUTADDR from being sent.
    case eut_source_manual:
        sent = link.write_verified(gpib_link::command_timeout_ms, "SYSCFG EUTSRCE,MANUAL") && bd_address.size() == 12 &&
               link.write_verified(gpib_link::command_timeout_ms, "SYSCFG EUTADDR,%s", bd_address.c_str());
        break;
    case eut_source_rs232:
        sent = link.write_verified(gpib_link::command_timeout_ms, "SYSCFG EUTSRCE,RS232") &&
               link.write_verified(gpib_link::command_timeout_ms, "SYSCFG EUTRS232,115200");
        break;
    case eut_source_inquiry:
        sent = link.write_verified(gpib_link::command_timeout_ms, "SYSCFG EUTSRCE,INQUIRY");
        break;
    case eut_source_usb:
        sent = link.write_verified(gpib_link::command_timeout_ms, "SYSCFG EUTSRCE,USB");
        break;
    case eut_source_ble2wire:
        sent = link.write_verified(gpib_link::command_timeout_ms, "SYSCFG EUTSRCE,BLE2WIRE");
        break;
    // An unknown source sends nothing and leaves sent false, so the script is selected but not
    // run.
    default:
        break;
    }
    if (!sent) {
        return false;
    }
    if (!link.write_verified(gpib_link::command_timeout_ms, "RUN")) {
        set_last_error("Run Script Faild");
        return false;
    }
    return true;
}

// Asks and reads in step until a line begins with the expected text. The two trace texts are used
// as printf formats: mismatch_trace must take two strings (expected, received) and over_trace one
// int.
std::string Can885x::query_prefixed(const std::string& query, const std::string& expected,
                                    const char* mismatch_trace, const char* over_trace)
{
    for (int attempt = 0; attempt < result_attempts; ++attempt) {
        // The query is sent again on each attempt. It goes through "%s" so that a percent sign in
        // it is not read as a format. A failed write ends the query at once instead of using up
        // the attempts.
        if (!link.write(gpib_link::command_timeout_ms, "%s", query.c_str())) {
            return {};
        }
        // An empty line is shorter than the expected text, so it counts as a mismatch and costs
        // one attempt.
        std::string line = link.read_line();
        // Stale lines of earlier queries are skipped.
        if (line.size() >= expected.size() && istarts_with(expected, line)) {
            return line;
        }
        get_trace_printer()(mismatch_trace, expected.c_str(), line.c_str());
    }
    get_trace_printer()(over_trace, result_attempts);
    return {};
}

std::string Can885x::get_result(unsigned bit)
{
    const std::string name = test_name(bit);
    // The reply must begin with the test name followed directly by 0: for a test named T the query
    // is "ORESULT TEST,0,T" and the line must start with "T0".
    return query_prefixed("ORESULT TEST,0," + name, name + "0", "[ERR] get reslut[%s] : %s",
                          "[ERR]  get result over %d times");
}

std::string Can885x::get_xresult(unsigned bit, int id)
{
    const std::string name = test_name(bit);
    const std::string item = can885x_item_name(id);
    // The query has a blank after the comma but the expected reply has none, and it puts an X
    // before the name: for test T and item I, "XRESULT T, I" is answered by a line starting
    // "XT,I".
    return query_prefixed(format_string("XRESULT %s, %s", name.c_str(), item.c_str()),
                          format_string("X%s,%s", name.c_str(), item.c_str()), "[ERR] get xreslut[%s] : %s",
                          "[ERR]  get xresult over %d times");
}

bool Can885x::disconnect()
{
    return link.write_verified(gpib_link::command_timeout_ms, "DISCONNECT");
}

std::vector<std::string> Can885x::get_options()
{
    if (!link.write(gpib_link::command_timeout_ms, "OPTSTATUS?")) {
        return {};
    }
    const std::string line = link.read_line();
    if (line.empty()) {
        return {};
    }
    auto fields = split_text(line, ',');
    // Three fields are the minimum: the leading one, dropped below, and at least two options.
    // "A,27,29" gives {"27", "29"}, while "A,27" is traced and gives an empty list.
    if (fields.size() < 3) {
        get_trace_printer()("[ERR] The OPTSTATUS? response format error : %s", line.c_str());
        return {};
    }
    fields.erase(fields.begin());
    return fields;
}

// Asks the instrument anew on each call. A failed query gives an empty list, so false can also
// mean that the options could not be read.
bool Can885x::has_le_option()
{
    for (const auto& option : get_options()) {
        if (iequals(option, "27") || iequals(option, "29")) {
            return true;
        }
    }
    return false;
}

}  // namespace zvbttool::zvbtdev
