// The N4010A results: each sequence instance's verdict and measured values,
// read after a link test run into a map from result id to text.

#include <span>

#include "benchrun/instruments/agi_4010/agi_4010.h"
#include "benchrun/base/conversions.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {

namespace {

// Marks a reading that could not be obtained. fetch_query compares against it exactly, which works
// because the same constant is handed to the parser as the fallback. In a result map it shows up
// as the text -999999.900, since values are stored with three decimals.
constexpr double value_failure = -999999.9;

using A = n4010_fetch_args;

// id, query format, arguments, statistic, slot
constexpr n4010_fetch_row opow_rows[] = {
    {N4010_OPOW_AVG_MIN, "FETCh:OPOWer:AVERage? %s, %s", A::fetch_opt, FOPT_MIN, -1},
    {N4010_OPOW_AVG_MAX, "FETCh:OPOWer:AVERage? %s, %s", A::fetch_opt, FOPT_MAX, -1},
    {N4010_OPOW_PEAK, "FETCh:OPOWer:PEAK? %s", A::fetch, -1, -1},
};

// The maximum step is fetched before the minimum.
constexpr n4010_fetch_row pcon_rows[] = {
    {N4010_PCON_STEP_MAX, "FETCh:PCONtrol:STEP? %s,%s", A::fetch_opt, FOPT_MAX, -1},
    {N4010_PCON_STEP_MIN, "FETCh:PCONtrol:STEP? %s,%s", A::fetch_opt, FOPT_MIN, -1},
    {N4010_PCON_AVG, "FETCh:PCONtrol:AVERage? %s", A::fetch, -1, -1},
};

// The conversions in each format must agree in number and type with the args kind beside it,
// because fetch_value picks the arguments by that kind alone. A::fetch supplies one string and
// A::fetch_opt supplies two.
constexpr n4010_fetch_row mcha_rows[] = {
    {N4010_MCHA_DF1_MIN, "FETCh:MCHar:DF1Average? %s,%s", A::fetch_opt, FOPT_MIN, -1},
    {N4010_MCHA_DF1_MAX, "FETCh:MCHar:DF1Average? %s,%s", A::fetch_opt, FOPT_MAX, -1},
    {N4010_MCHA_DF2_MAX, "FETCh:MCHar:DF2Maximum? %s", A::fetch, -1, -1},
    {N4010_MCHA_DF2_PASS, "FETCh:MCHar:DF2Maximum:PASSes? %s", A::fetch, -1, -1},
    {N4010_MCHA_RATIO, "FETCh:MCHar:RATio? %s", A::fetch, -1, -1},
};

// With FETCH_SUMMARY and FOPT_MIN the first row becomes "FETCh:ICFT? SUMMary,MIN".
constexpr n4010_fetch_row icft_rows[] = {
    {N4010_ICFT_MIN, "FETCh:ICFT? %s,%s", A::fetch_opt, FOPT_MIN, -1},
    {N4010_ICFT_MAX, "FETCh:ICFT? %s,%s", A::fetch_opt, FOPT_MAX, -1},
};

// The drift rows: id, query, statistic, slot; the packet type of each row is
// in drift_packets. Id N4010_RESULT_END ends the table.
constexpr n4010_fetch_row cfdr_rows[] = {
    {N4010_CFDR_DH1_MIN, "FETCh:CFDRift:DRIFt? %s,%s,%s", A::fetch_opt_slot, FOPT_MIN, FSLOT_S1},
    {N4010_CFDR_DH1_MAX, "FETCh:CFDRift:DRIFt? %s,%s,%s", A::fetch_opt_slot, FOPT_MAX, FSLOT_S1},
    {N4010_CFDR_DH3_MIN, "FETCh:CFDRift:DRIFt? %s,%s,%s", A::fetch_opt_slot, FOPT_MIN, FSLOT_S3},
    {N4010_CFDR_DH3_MAX, "FETCh:CFDRift:DRIFt? %s,%s,%s", A::fetch_opt_slot, FOPT_MAX, FSLOT_S3},
    {N4010_CFDR_DH5_MIN, "FETCh:CFDRift:DRIFt? %s,%s,%s", A::fetch_opt_slot, FOPT_MIN, FSLOT_S5},
    {N4010_CFDR_DH5_MAX, "FETCh:CFDRift:DRIFt? %s,%s,%s", A::fetch_opt_slot, FOPT_MAX, FSLOT_S5},
    {N4010_RESULT_END, nullptr, A::fetch, -1, -1},
};
// Indexed in step with cfdr_rows, so a row added or moved there needs the same change here. The
// closing N4010_RESULT_END row has no entry, and the loop over the rows must test for it before
// reading this array.
constexpr DEFI_PKT_TYPE drift_packets[] = {PKT_DH1, PKT_DH1, PKT_DH3, PKT_DH3, PKT_DH5, PKT_DH5};
// Kept out of cfdr_rows because the rate is fetched whatever the packet type, while the drift rows
// depend on it.
constexpr n4010_fetch_row cfdr_rate_row = {N4010_CFDR_RATE, "FETCh:CFDRift:RATE? %s", A::fetch, -1, -1};

// The order matters: fetch_ber takes row 0 and fetch_errbit takes row 1 by index. The first %s is
// the sequence's own name, so one table serves all six types accepted by is_sensitivity.
constexpr n4010_fetch_row sensitivity_rows[] = {
    {N4010_SEN_BER, "FETCh:%s:BER? %s,MAX,%d", A::name_fetch_instance, -1, -1},
    {N4010_SEN_EBITS, "FETCh:%s:EBITs? %s,MAX,%d", A::name_fetch_instance, -1, -1},
    {N4010_SEN_PER, "FETCh:%s:PER? %s,MAX,%d", A::name_fetch_instance, -1, -1},
    {N4010_SEN_EPACKETS, "FETCh:%s:EPACkets? %s,MAX,%d", A::name_fetch_instance, -1, -1},
    {N4010_SEN_MPACKETS, "FETCh:%s:MPACkets? %s,MAX,%d", A::name_fetch_instance, -1, -1},
};

// The low channel's relative power takes the high channel's arguments.
constexpr n4010_fetch_row rpow_rows[] = {
    {N4010_RPOW_HIGH_DPSK_MIN, "FETCh:RPOWer:HIGH:DPSK? %s,%s,%d", A::fetch_opt_instance, FOPT_MIN, -1},
    {N4010_RPOW_HIGH_DPSK_MAX, "FETCh:RPOWer:HIGH:DPSK? %s,%s,%d", A::fetch_opt_instance, FOPT_MAX, -1},
    {N4010_RPOW_HIGH_GFSK_MIN, "FETCh:RPOWer:HIGH:GFSK? %s,%s,%d", A::fetch_opt_instance, FOPT_MIN, -1},
    {N4010_RPOW_HIGH_GFSK_MAX, "FETCh:RPOWer:HIGH:GFSK? %s,%s,%d", A::fetch_opt_instance, FOPT_MAX, -1},
    {N4010_RPOW_HIGH_REL_MIN, "FETCh:RPOWer:HIGH:RELative? %s,%s,%d", A::fetch_opt_instance, FOPT_MIN, -1},
    {N4010_RPOW_HIGH_REL_MAX, "FETCh:RPOWer:HIGH:RELative? %s,%s,%d", A::fetch_opt_instance, FOPT_MAX, -1},
    {N4010_RPOW_LOW_DPSK_MIN, "FETCh:RPOWer:LOW:DPSK? %s,%s,%d", A::fetch_opt_instance, FOPT_MIN, -1},
    {N4010_RPOW_LOW_DPSK_MAX, "FETCh:RPOWer:LOW:DPSK? %s,%s,%d", A::fetch_opt_instance, FOPT_MAX, -1},
    {N4010_RPOW_LOW_GFSK_MIN, "FETCh:RPOWer:LOW:GFSK? %s,%s,%d", A::fetch_opt_instance, FOPT_MIN, -1},
    {N4010_RPOW_LOW_GFSK_MAX, "FETCh:RPOWer:LOW:GFSK? %s,%s,%d", A::fetch_opt_instance, FOPT_MAX, -1},
    {N4010_RPOW_LOW_REL_MIN, "FETCh:RPOWer:LOW:RELative? %s,%s,%d", A::fetch_opt_instance, FOPT_MIN, -1},
    {N4010_RPOW_LOW_REL_MAX, "FETCh:RPOWer:LOW:RELative? %s,%s,%d", A::fetch_opt_instance, FOPT_MAX, -1},
};

// MAX is part of the query text here, so the statistic stays -1 and fetch_value looks up no option
// name. Only the summary word and the instance number are filled in.
constexpr n4010_fetch_row fsma_rows[] = {
    {N4010_FSMA_DEVM_NNP, "FETCh:FSMaccuracy:DEVM:NNPercentile? %s,MAX,%d", A::fetch_instance, -1, -1},
    {N4010_FSMA_DEVM_PEAK, "FETCh:FSMaccuracy:DEVM:PEAK? %s,MAX,%d", A::fetch_instance, -1, -1},
    {N4010_FSMA_DEVM_RMS, "FETCh:FSMaccuracy:DEVM:RMS? %s,MAX,%d", A::fetch_instance, -1, -1},
    {N4010_FSMA_FERR_INIT, "FETCh:FSMaccuracy:FERRor:INITial? %s,MAX,%d", A::fetch_instance, -1, -1},
    {N4010_FSMA_FERR_BLOCK, "FETCh:FSMaccuracy:FERRor:BLOCk? %s,MAX,%d", A::fetch_instance, -1, -1},
    {N4010_FSMA_FERR_TOTAL, "FETCh:FSMaccuracy:FERRor:TOTal? %s,MAX,%d", A::fetch_instance, -1, -1},
};

constexpr n4010_fetch_row dpen_rows[] = {
    {N4010_DPEN_EPACKETS, "FETCh:DPENcoding:EPACkets? %s,MAX,%d", A::fetch_instance, -1, -1},
    {N4010_DPEN_MPACKETS, "FETCh:DPENcoding:MPACkets? %s,MAX,%d", A::fetch_instance, -1, -1},
    {N4010_DPEN_PER, "FETCh:DPENcoding:PER? %s,MAX,%d", A::fetch_instance, -1, -1},
};

// Both the summary word and MAX are fixed in the text, leaving the instance as the only argument.
// fetch_guard_time uses only the format and the id is stored there by hand.
constexpr n4010_fetch_row gtim_row = {N4010_GTIM_GUARD, "FETCh:GTIMe? SUMMary,MAX,%d", A::instance, -1, -1};

// Tests a range of enumerators, so it depends on the basic rate types staying contiguous from
// SEQ_OPOWER to SEQ_CFDRIFT. Callers use it to force the instance to 1 for these types.
bool is_basic_rate_result(int type)
{
    return type >= SEQ_OPOWER && type <= SEQ_CFDRIFT;
}

// Lists the types one by one rather than by range. fetch_results uses it to decide whether a type
// without its own table gets sensitivity_rows or no results.
bool is_sensitivity(int type)
{
    return type == SEQ_SSENSITIVITY || type == SEQ_MSENSITIVITY || type == SEQ_MILEVEL ||
           type == SEQ_ESENSITIVITY || type == SEQ_BFPERFORM || type == SEQ_EMILEVEL;
}

// The option or slot text, traced when it has none.
bool name_of(std::string (*convert)(int), int id, const char* trace, std::string& text)
{
    text = convert(id);
    if (text.empty()) {
        get_trace_printer()("%s", trace);
        return false;
    }
    return true;
}

}  // namespace

// Asks the instrument for the limit verdict: 0 means within limits. For SEQ_GTIME and instance 2
// the command is "CALCulate:GTIMe:LIMit:FAIL? 2". False also covers an empty reply and a reply of
// -1, so the callers' "FAIL" text does not tell these cases from a real limit failure; the trace
// does.
bool agi_4010::within_limits(int type, int instance)
{
    const std::string name = conv_seq_type2str(type);
    const int n = is_basic_rate_result(type) ? 1 : instance;
    const std::string command = format_string("CALCulate:%s:LIMit:FAIL? %d", name.c_str(), n);
    const std::string reply = query(gpib_link::command_timeout_ms, "%s", command.c_str());
    if (reply.empty()) {
        get_trace_printer()("[ERROR] Send %s Fail", command.c_str());
        return false;
    }
    const int verdict = benchrun::to_int_or(reply);
    if (verdict == -1) {
        get_trace_printer()("[ERROR] FAIL? reply : %s", reply.c_str());
        return false;
    }
    return verdict == 0;
}

// Sends a finished command and parses its reply. An empty reply leaves value untouched, while a
// reply that yields the failure marker writes the marker to value, so callers should use value
// only when the return is true. A null trace_name turns off the extra line showing command and
// reply.
bool agi_4010::fetch_query(const std::string& command, const char* trace_name, double& value)
{
    const std::string reply = query(gpib_link::command_timeout_ms, "%s", command.c_str());
    if (trace_name != nullptr) {
        get_trace_printer()("#### %s Cmd:%s : Res:%s", trace_name, command.c_str(), reply.c_str());
    }
    if (reply.empty()) {
        get_trace_printer()("[ERROR] Send %s Fail", command.c_str());
        return false;
    }
    value = benchrun::to_double_or(value_failure, reply);
    return value != value_failure;
}

// Builds one query from a table row and fetches its number. The names are resolved first, so a
// missing one ends the call before anything is sent. For the first rpow_rows entry and instance 2
// the command is "FETCh:RPOWer:HIGH:DPSK? SUMMary,MIN,2".
bool agi_4010::fetch_value(const n4010_fetch_row& row, int type, int instance, double& value)
{
    std::string fetch;
    if (!name_of(&conv_fetch_type2str, FETCH_SUMMARY, "[ERROR] conv_fetch_type2str()", fetch)) {
        return false;
    }
    std::string statistic;
    // A negative statistic or slot means that the row's query has none, so no lookup is made and
    // the text stays empty.
    if (row.statistic >= 0 &&
        !name_of(&conv_fopt_type2str, row.statistic, "[ERROR] conv_fopt_type2str()", statistic)) {
        return false;
    }
    std::string slot;
    if (row.slot >= 0 && !name_of(&conv_fslot_type2str, row.slot, "[ERROR] conv_fslot_type2str()", slot)) {
        return false;
    }
    std::string command;
    const char* trace_name = nullptr;
    switch (row.args) {
    case A::fetch:
        command = format_table_text(row.format, fetch.c_str());
        break;
    case A::fetch_opt:
        command = format_table_text(row.format, fetch.c_str(), statistic.c_str());
        break;
    case A::fetch_opt_slot:
        command = format_table_text(row.format, fetch.c_str(), statistic.c_str(), slot.c_str());
        break;
    case A::fetch_opt_instance:
        command = format_table_text(row.format, fetch.c_str(), statistic.c_str(), instance);
        break;
    case A::fetch_instance:
        command = format_table_text(row.format, fetch.c_str(), instance);
        break;
    case A::name_fetch_instance:
        // The temporary string behind c_str() lives until the end of this full statement, so the
        // pointer is valid while the text is formatted.
        command = format_table_text(row.format, conv_seq_type2str(type).c_str(), fetch.c_str(), instance);
        if (row.id == N4010_SEN_BER) {
            trace_name = "fetch_ber";
        } else if (row.id == N4010_SEN_EBITS) {
            trace_name = "fetch_errbit";
        }
        break;
    case A::instance:
        command = format_table_text(row.format, instance);
        break;
    }
    return fetch_query(command, trace_name, value);
}

bool agi_4010::fetch_ber(int type, int instance, double& value)
{
    return fetch_value(sensitivity_rows[0], type, instance, value);
}

bool agi_4010::fetch_errbit(int type, int instance, double& value)
{
    return fetch_value(sensitivity_rows[1], type, instance, value);
}

// Fetches rows in table order and adds each as text with three decimals, so 1.23456 is stored as
// "1.235". The first failure empties the whole map, including a verdict the caller put there, and
// skips the remaining rows. An empty map is thus how failure reaches GetResult, and callers here
// may ignore the return value.
bool agi_4010::fetch_group(const n4010_fetch_row* rows, std::size_t count, int type, int instance,
                           n4010_result_map& results)
{
    for (std::size_t i = 0; i < count; ++i) {
        double value = 0.0;
        if (!fetch_value(rows[i], type, instance, value)) {
            results.clear();
            return false;
        }
        results[rows[i].id] = format_string("%0.3f", value);
    }
    return true;
}

// Drift needs its own path because the rows worth asking for depend on the packet type configured
// in the instrument. The sequence is selected and confirmed before that type is read, and each
// early return leaves the map empty.
void agi_4010::fetch_drift_results(n4010_result_map& results)
{
    results.clear();
    if (!select_sequence(SEQ_CFDRIFT, 1)) {
        return;
    }
    const std::string selected = query(gpib_link::command_timeout_ms, "SEQuence:SELect?");
    // The match is case sensitive and accepts the short form as well as a longer reply such as
    // CFDRift. An empty reply also ends here.
    if (selected.find("CFDR") == std::string::npos) {
        get_trace_printer()("[ERROR] No CFDR in Test Plan");
        return;
    }
    const std::string packet_text = query(gpib_link::command_timeout_ms, "LINK:CONFigure:PACKet:TYPE?");
    const DEFI_PKT_TYPE packet = conv_str2pkt_type(packet_text);
    if (packet == PKT_END) {
        get_trace_printer()("[ERROR] No %s packet type", packet_text.c_str());
        return;
    }
    results[N4010_VERDICT] = within_limits(SEQ_CFDRIFT, 1) ? "PASS" : "FAIL";
    for (std::size_t i = 0; cfdr_rows[i].id != N4010_RESULT_END; ++i) {
        // PKT_DH135 fetches all six rows. A single type fetches only its own pair: with PKT_DH3,
        // rows 2 and 3 are queried and the other four get the failure text. Every drift id is
        // therefore present in a complete result, and a skipped row does not count as a failed
        // fetch.
        if (packet != PKT_DH135 && packet != drift_packets[i]) {
            results[cfdr_rows[i].id] = format_string("%0.3f", value_failure);
            continue;
        }
        double value = 0.0;
        if (!fetch_value(cfdr_rows[i], SEQ_CFDRIFT, 1, value)) {
            results.clear();
            return;
        }
        results[cfdr_rows[i].id] = format_string("%0.3f", value);
    }
    // If the rate cannot be fetched, the verdict and the drift values already stored are cleared
    // too.
    fetch_group(&cfdr_rate_row, 1, SEQ_CFDRIFT, 1, results);
}

// Stores the reply as the instrument sent it, without parsing or rounding, unlike the table-driven
// results. An empty reply clears the verdict as well, so the caller sees a failure.
void agi_4010::fetch_guard_time(int instance, n4010_result_map& results)
{
    results.clear();
    results[N4010_VERDICT] = within_limits(SEQ_GTIME, instance) ? "PASS" : "FAIL";
    const std::string command = format_table_text(gtim_row.format, instance);
    const std::string reply = query(gpib_link::command_timeout_ms, "%s", command.c_str());
    if (reply.empty()) {
        get_trace_printer()("[ERROR] Send %s Fail", command.c_str());
        results.clear();
        return;
    }
    results[N4010_GTIM_GUARD] = reply;
}

// Chooses the table for a sequence type and fills the map with the verdict and that table's
// values. Drift and guard time branch off first because they do not follow the plain table path.
void agi_4010::fetch_results(int type, int instance, n4010_result_map& results)
{
    results.clear();
    if (type == SEQ_CFDRIFT) {
        fetch_drift_results(results);
        return;
    }
    if (type == SEQ_GTIME) {
        fetch_guard_time(instance, results);
        return;
    }
    // The span views one of the constant tables, which have static storage, and carries its row
    // count along. These tables therefore need no end row, unlike cfdr_rows.
    std::span<const n4010_fetch_row> rows;
    switch (type) {
    case SEQ_OPOWER: rows = opow_rows; break;
    case SEQ_PCONTROL: rows = pcon_rows; break;
    case SEQ_MCHAR: rows = mcha_rows; break;
    case SEQ_ICFT: rows = icft_rows; break;
    case SEQ_RPOWER: rows = rpow_rows; break;
    case SEQ_FSMACCURACY: rows = fsma_rows; break;
    case SEQ_DPENCODING: rows = dpen_rows; break;
    default:
        // A type with neither a table nor a place in the sensitivity list leaves the map empty,
        // which GetResult reports as false.
        if (!is_sensitivity(type)) {
            return;
        }
        rows = sensitivity_rows;
        break;
    }
    const int n = is_basic_rate_result(type) ? 1 : instance;
    // The verdict goes in before the values because fetch_group clears the map on failure. Added
    // afterwards, it would leave the map non-empty and GetResult would return true without any
    // measured value.
    results[N4010_VERDICT] = within_limits(type, n) ? "PASS" : "FAIL";
    fetch_group(rows.data(), rows.size(), type, n, results);
}

// Returns true when the map holds results, whatever the verdict: a sequence that exceeds its
// limits still returns true with "FAIL" in N4010_VERDICT. Types outside SEQ_OPOWER up to but not
// including SEQ_END are rejected before any query is sent, leaving the caller's map empty.
bool agi_4010::GetResult(n4010_result_map& results, int type, int instance)
{
    results.clear();
    if (type < SEQ_OPOWER || type >= SEQ_END) {
        get_trace_printer()("[ERROR] Undefined SEQuence in GetResult()");
        return false;
    }
    n4010_result_map fetched;
    fetch_results(type, instance, fetched);
    results = fetched;
    return !results.empty();
}

}  // namespace zvbttool::zvbtdev
