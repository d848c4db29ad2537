// The N4010A test plan: the script's sequences, their link settings and
// their pass/fail limits, turned into SCPI commands once at apply time.

#include <utility>

#include "benchrun/instruments/agi_4010/agi_4010.h"
#include "benchrun/base/conversions.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/parser.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {

namespace {

// Marks text that did not convert to a number. It lies far outside the ranges of the tables below,
// and a plan value of exactly this number would also count as a failure.
constexpr double real_failure = -999999.9;

// The four-letter code of each sequence type, in type order.
constexpr const char* seq_codes[] = {
    "OPOW", "PCON", "MCHA", "ICFT", "CFDR", "SSEN", "MSEN", "MILE",
    "RPOW", "FSMA", "DPEN", "ESEN", "BFPE", "EMIL", "GTIM",
};

// Tests a range, so it depends on the enumerators from SEQ_RPOWER to SEQ_GTIME staying together.
// The answer decides whether a plan text is split by data rate and whether its limits carry a real
// instance number.
bool is_edr(int type)
{
    return type >= SEQ_RPOWER && type <= SEQ_GTIME;
}

// --- link settings

enum class value_kind { integer, packet, boolean, channel, real };

// One link setting: {key, value kind, command, channel, accepted low, high, range trace}.
struct link_row {
    // Compared without regard to case; the first matching row is used.
    const char* key;
    value_kind kind;
    // For integer and real rows this is the format that gets the converted number, so its
    // conversion must suit the kind: %d for integer, a floating-point one for real.
    const char* command;
    // Used by the channel kind alone; the other rows hold -1.
    int channel;
    // Both bounds are inclusive and are read for integer and real rows only, so the zeros in the
    // other rows set no limit.
    double low;
    double high;
    // Must be set for integer and real rows, where it is printed on a range failure; the kinds
    // without a range leave it null.
    const char* range_trace;
};

// key, value, command, channel, low, high, range trace
constexpr link_row link_rows[] = {
    {"PARAM_PACK_NUM", value_kind::integer, "LINK:CONFigure:PACKet:NUMBer %d", -1, 1, 50000, "[ERROR] pack_num out of 1 ~ 50000"},
    {"PARAM_PACK_TYPE", value_kind::packet, "LINK:CONFigure:PACKet:TYPE %s", -1, 0, 0, nullptr},
    {"PARAM_HOPPING", value_kind::boolean, "LINK:CONFigure:CHANnel:HOPPing %s", -1, 0, 0, nullptr},
    {"PARAM_LCH_STA", value_kind::channel, "LINK:CONFigure:CHANnel:%s:STATe %s", CHAN_LOW, 0, 0, nullptr},
    {"PARAM_MCH_STA", value_kind::channel, "LINK:CONFigure:CHANnel:%s:STATe %s", CHAN_MEDIUM, 0, 0, nullptr},
    {"PARAM_HCH_STA", value_kind::channel, "LINK:CONFigure:CHANnel:%s:STATe %s", CHAN_HIGH, 0, 0, nullptr},
    {"PARAM_BIT_NUM", value_kind::integer, "LINK:CONFigure:BITS %d", -1, 1, 200000000, "[ERROR] pack_num out of 1 ~ 200000000"},
    {"PARAM_TX_PWR", value_kind::real, "LINK:CONFigure:TX:POWer:LEVel %0.3f", -1, -90, 0, "[ERROR] txpwr out of -90 ~ 0"},
    {"PARAM_PAY_BLOCK", value_kind::integer, "LINK:CONFigure:FSMaccuracy:BLOCks %d", -1, 1, 50000, "[ERROR] Payload Blocks out of 1 ~ 50000"},
};

// --- limits

enum class limit_range { any, plus_minus_100, zero_to_100 };

// One limit: {type, key, suffix and format, accepted range, EDR instance, factor}.
// The command is "CALCulate:" + SCPI name + ":LIMit:" + suffix; an EDR row's
// format ends with ",%d" for the instance.
struct limit_row {
    // Part of the lookup together with the key, because keys repeat: LIMIT_LOW stands under four
    // types with different suffixes.
    int type;
    const char* key;
    const char* suffix;
    // Applied to the number as written in the plan, before the factor.
    limit_range range;
    // Must be true exactly when the suffix ends with ",%d", since it decides whether an instance
    // argument is passed to the format.
    bool instance;
    // Scales the plan's number to what is sent. The guard time rows use a millionth, so 5 becomes
    // 0.000005, which is why their format has nine decimals.
    double factor;
};

// type, key, suffix and format, range, EDR instance, factor
constexpr limit_row limit_rows[] = {
    {SEQ_OPOWER, "LIMIT_AVGLOW", "AVERage:LOWer %0.3f", limit_range::plus_minus_100, false, 1.0},
    {SEQ_OPOWER, "LIMIT_AVGUP", "AVERage:UPPer %0.3f", limit_range::plus_minus_100, false, 1.0},
    {SEQ_OPOWER, "LIMIT_PEAK", "PEAK:UPPer %0.3f", limit_range::plus_minus_100, false, 1.0},
    {SEQ_PCONTROL, "LIMIT_STEP_LOW", "STEP:LOWer %0.3f", limit_range::zero_to_100, false, 1.0},
    {SEQ_PCONTROL, "LIMIT_STEP_UP", "STEP:UPPer %0.3f", limit_range::zero_to_100, false, 1.0},
    {SEQ_PCONTROL, "LIMIT_PWR_UP", "AVERage:UPPer %0.3f", limit_range::plus_minus_100, false, 1.0},
    {SEQ_MCHAR, "LIMIT_F1AVGMIN", "DF1Average:LOWer %0.3fKHZ", limit_range::any, false, 1.0},
    {SEQ_MCHAR, "LIMIT_F1AVGMAX", "DF1Average:UPPer %0.3fKHZ", limit_range::any, false, 1.0},
    {SEQ_MCHAR, "LIMIT_F2MAXLIM", "DF2Maximum:LOWER %0.3fKHZ", limit_range::any, false, 1.0},
    {SEQ_MCHAR, "LIMIT_F1F2MAX", "RATio:LOWer %0.3f", limit_range::any, false, 1.0},
    {SEQ_ICFT, "LIMIT_LOW", "LOWer %0.3fKHZ", limit_range::any, false, 1.0},
    {SEQ_ICFT, "LIMIT_UPP", "UPPer %0.3fKHZ", limit_range::any, false, 1.0},
    {SEQ_CFDRIFT, "LIMIT_LOW", "DRIFt:LOWer %0.3fKHZ", limit_range::any, false, 1.0},
    {SEQ_CFDRIFT, "LIMIT_UPP", "DRIFt:UPPer %0.3fKHZ", limit_range::any, false, 1.0},
    {SEQ_CFDRIFT, "LIMIT_RATE", "RATE:UPPer %0.3fKHZ", limit_range::any, false, 1.0},
    {SEQ_SSENSITIVITY, "LIMIT_BER_UPP", "BER:UPPer %0.3f", limit_range::any, false, 1.0},
    {SEQ_SSENSITIVITY, "LIMIT_PER_UPP", "PER:UPPer %0.3f", limit_range::any, false, 1.0},
    {SEQ_MSENSITIVITY, "LIMIT_BER_UPP", "BER:UPPer %0.3f", limit_range::any, false, 1.0},
    {SEQ_MSENSITIVITY, "LIMIT_PER_UPP", "PER:UPPer %0.3f", limit_range::any, false, 1.0},
    {SEQ_MILEVEL, "LIMIT_BER_UPP", "BER:UPPer %0.3f", limit_range::any, false, 1.0},
    {SEQ_MILEVEL, "LIMIT_PER_UPP", "PER:UPPer %0.3f", limit_range::any, false, 1.0},
    {SEQ_RPOWER, "LIMIT_LOW", "LOWer %0.3f,%d", limit_range::any, true, 1.0},
    {SEQ_RPOWER, "LIMIT_UPP", "UPPer %0.3f,%d", limit_range::any, true, 1.0},
    {SEQ_FSMACCURACY, "LIMIT_DEVM_NNP_UPP", "DEVM:NNPercentile:UPPer %0.3f,%d", limit_range::any, true, 1.0},
    {SEQ_FSMACCURACY, "LIMIT_DEVM_PEAK_UPP", "DEVM:PEAK:UPPer %0.3f,%d", limit_range::any, true, 1.0},
    {SEQ_FSMACCURACY, "LIMIT_DEVM_RMS_UPP", "DEVM:RMS:UPPer %0.3f,%d", limit_range::any, true, 1.0},
    {SEQ_FSMACCURACY, "LIMIT_DEVM_FER_INIT_LOW", "FERRor:INITial:LOWer %0.3fKHZ,%d", limit_range::any, true, 1.0},
    {SEQ_FSMACCURACY, "LIMIT_DEVM_FER_INIT_UPP", "FERRor:INITial:UPPer %0.3fKHZ,%d", limit_range::any, true, 1.0},
    {SEQ_FSMACCURACY, "LIMIT_DEVM_FER_BLOC_LOW", "FERRor:BLOCk:LOWer %0.3fKHZ,%d", limit_range::any, true, 1.0},
    {SEQ_FSMACCURACY, "LIMIT_DEVM_FER_BLOC_UPP", "FERRor:BLOCk:UPPer %0.3fKHZ,%d", limit_range::any, true, 1.0},
    {SEQ_FSMACCURACY, "LIMIT_DEVM_FER_TOTA_LOW", "FERRor:TOTal:LOWer %0.3fKHZ,%d", limit_range::any, true, 1.0},
    {SEQ_FSMACCURACY, "LIMIT_DEVM_FER_TOTA_UPP", "FERRor:TOTal:UPPer %0.3fKHZ,%d", limit_range::any, true, 1.0},
    {SEQ_DPENCODING, "LIMIT_UPP", "UPPer %0.3f,%d", limit_range::any, true, 1.0},
    {SEQ_ESENSITIVITY, "LIMIT_BER_UPP", "BER:UPPer %0.3f,%d", limit_range::any, true, 1.0},
    {SEQ_ESENSITIVITY, "LIMIT_PER_UPP", "PER:UPPer %0.3f,%d", limit_range::any, true, 1.0},
    {SEQ_BFPERFORM, "LIMIT_BER_UPP", "BER:UPPer %0.3f,%d", limit_range::any, true, 1.0},
    {SEQ_BFPERFORM, "LIMIT_PER_UPP", "PER:UPPer %0.3f,%d", limit_range::any, true, 1.0},
    {SEQ_EMILEVEL, "LIMIT_BER_UPP", "BER:UPPer %0.3f,%d", limit_range::any, true, 1.0},
    {SEQ_EMILEVEL, "LIMIT_PER_UPP", "PER:UPPer %0.3f,%d", limit_range::any, true, 1.0},
    {SEQ_GTIME, "LIMIT_LOW", "LOWer %0.9f,%d", limit_range::any, true, 0.000001},
    {SEQ_GTIME, "LIMIT_UPP", "UPPer %0.9f,%d", limit_range::any, true, 0.000001},
};

// The tokens of a parameter text.
std::vector<std::string> tokens_of(const std::string& text)
{
    // The parser is a temporary; the returned vector is complete before it is released at the end
    // of the statement.
    return make_parser(text)->tokens();
}

}  // namespace

// --- the plan

std::vector<std::string> gen_edr2m3m_test(const std::string& text)
{
    std::vector<std::string> lines;
    const std::vector<std::string> tokens = tokens_of(text);
    const char* keys[2] = {"PARAM_PACK_TYPE_2M", "PARAM_PACK_TYPE_3M"};
    for (int pass = 0; pass < 2; ++pass) {
        const std::string own = keys[pass];
        const std::string other = keys[1 - pass];
        std::string line;
        bool off = false;
        // Tokens are taken as name and value pairs. Testing i + 1 keeps the value read inside the
        // vector, and also avoids the unsigned wrap that size() - 1 would give on an empty list.
        for (std::size_t i = 0; i + 1 < tokens.size(); i += 2) {
            std::string name = tokens[i];
            const std::string& value = tokens[i + 1];
            if (iequals(name, own)) {
                name = "PARAM_PACK_TYPE";
                if (iequals(value, "OFF")) {
                    // The flag is needed besides the break, because pairs that came before the OFF
                    // entry are already in the line.
                    off = true;
                    break;
                }
            } else if (iequals(name, other)) {
                continue;
            }
            line += name + " " + value + " ";
        }
        // A dropped rate leaves no gap: with 2M off, the 3M line is first in the result and is
        // configured as instance 1. The test for an empty line also protects the pop_back below,
        // which removes the trailing space.
        if (off || line.empty()) {
            continue;
        }
        line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Empties the instrument's sequence list and then configures the plan's types in ascending order.
// It stops at the first failure, and sequences configured before that point stay in the instrument
// until the next clear.
bool agi_4010::config_test_plan(const n4010_test_plan& plan)
{
    if (!set_testmode_active() || !clear_sequences()) {
        return false;
    }
    for (const auto& [type, text] : plan) {
        const config_function function = find_config_function(type);
        // An empty function object must be caught here, since calling one throws
        // std::bad_function_call.
        if (!function) {
            get_trace_printer()("[ERROR] Cannot find config function");
            return false;
        }
        std::vector<std::string> lines;
        if (is_edr(type)) {
            lines = gen_edr2m3m_test(text);
            if (lines.empty()) {
                get_trace_printer()("[ERROR] gen_edr2m3m_test is empty");
                return false;
            }
        } else {
            lines.push_back(text);
        }
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // Instances count from 1 within a type. A type outside the EDR range has one line and
            // so instance 1; an EDR type has one or two lines, giving instances 1 and 2.
            if (!function(lines[i], static_cast<int>(i) + 1)) {
                get_trace_printer()("[ERROR] Config %s Fail ", conv_seq_type2str(type).c_str());
                return false;
            }
        }
    }
    return true;
}

template <int Type>
bool agi_4010::config_seq(const std::string& text, int instance)
{
    // The order is required. The sequence must exist before it can be selected, and it must be
    // selected before its link settings are sent, because those commands name neither a type nor
    // an instance. The same text then goes to both the settings and the limits, each picking out
    // its own keys.
    return add_sequence(Type) && select_sequence(Type, instance) && set_sequence_params(text) &&
           set_limits<Type>(text, instance);
}

template <int Type>
bool agi_4010::set_limits(const std::string& text, int instance)
{
    // Types outside the EDR range are held to instance 1, whatever number the caller passes.
    return set_limits_of(Type, text, is_edr(Type) ? instance : 1);
}

namespace {

// Expands to one assignment per type through a fold over the comma operator. This turns the type
// number, a template argument of config_seq, into a key that can be looked up at run time.
template <std::size_t... Types>
void register_all(std::map<int, agi_4010::config_function>& functions, agi_4010& driver,
                  std::index_sequence<Types...>)
{
    ((functions[static_cast<int>(Types)] = [&driver](const std::string& text, int instance) {
         // The driver is captured by reference, so a copy of this function must not be called
         // after the driver is gone.
         return driver.config_seq<static_cast<int>(Types)>(text, instance);
     }),
     ...);
}

}  // namespace

// Covers the numbers 0 to SEQ_END - 1, so a type added before SEQ_END is registered without a
// change here, though it also needs its entry in seq_codes. Clearing first lets the call be
// repeated with the same outcome.
void agi_4010::register_config_functions()
{
    config_func_.clear();
    register_all(config_func_, *this, std::make_index_sequence<SEQ_END>{});
}

// Gives back a copy of the registered function, or an empty one for an unknown type, which the
// caller has to test before calling.
agi_4010::config_function agi_4010::find_config_function(int type) const
{
    const auto found = config_func_.find(type);
    if (found == config_func_.end()) {
        get_trace_printer()("[ERROR] No function point in config_func_ map");
        return {};
    }
    return found->second;
}

// --- single commands

bool agi_4010::send_traced(const std::string& command)
{
    if (!send_text(true, command)) {
        get_trace_printer()("[ERROR] Send %s Fail", command.c_str());
        return false;
    }
    return true;
}

bool agi_4010::set_testmode_active()
{
    if (!send_command(true, gpib_link::command_timeout_ms, "SEQuence:TESTmode:ACTive %d", 0)) {
        get_trace_printer()("[ERROR] Send %s Fail", "SEQuence:TESTmode:ACTive 0");
        return false;
    }
    return true;
}

// config_test_plan numbers the instances of each type from 1, so sequences left from an earlier
// plan have to be removed or those numbers would point at the old ones.
bool agi_4010::clear_sequences()
{
    if (!send_command(true, gpib_link::command_timeout_ms, "SEQuence:CLEar")) {
        get_trace_printer()("[ERROR] Send %s Fail", "SEQuence:CLEar");
        return false;
    }
    return true;
}

namespace {

// The type's SCPI name, traced when the type has none.
bool seq_name(int type, std::string& name)
{
    name = conv_seq_type2str(type);
    if (name.empty()) {
        get_trace_printer()("[ERROR] conv_seq_type2str()");
        return false;
    }
    return true;
}

}  // namespace

// Sends the command made from the sequence name of the type; false (with the
// name's trace) for a type without a name.
template <class MakeCommand>
bool agi_4010::send_for_sequence(int type, MakeCommand make_command)
{
    std::string name;
    if (!seq_name(type, name))
        return false;
    // The command is built only after the name is known. The callers' lambdas may capture their
    // arguments by reference because they are used up before this call returns.
    return send_traced(make_command(name));
}

// Takes no instance number: config_seq selects the new sequence by number in the next step, so
// that number has to match how many of the type were added since the list was cleared.
bool agi_4010::add_sequence(int type)
{
    return send_for_sequence(type, [](const std::string& name) { return "SEQuence:ADD " + name; });
}

// For the second line of an EDR type the text ends with the sequence name followed by ",2".
bool agi_4010::select_sequence(int type, int instance)
{
    return send_for_sequence(type, [&](const std::string& name) {
        return format_string("SEQuence:SELect %s,%d", name.c_str(), instance);
    });
}

// The state comes before the instance in this command, while the clear and default commands take
// the instance alone.
bool agi_4010::limit_state(int type, int instance)
{
    return send_for_sequence(type, [&](const std::string& name) {
        return format_string("CALCulate:%s:LIMit:STATe %s,%d", name.c_str(), "ON", instance);
    });
}

bool agi_4010::limit_clear(int type, int instance)
{
    return send_for_sequence(type, [&](const std::string& name) {
        return format_string("CALCulate:%s:LIMit:CLEar %d", name.c_str(), instance);
    });
}

bool agi_4010::limit_default(int type, int instance)
{
    return send_for_sequence(type, [&](const std::string& name) {
        return format_string("CALCulate:%s:LIMit:DEFault %d", name.c_str(), instance);
    });
}

// --- link settings

bool agi_4010::set_sequence_params(const std::string& text)
{
    const std::vector<std::string> tokens = tokens_of(text);
    // An odd count means that a name has lost its value; refusing it here keeps tokens[i + 1] in
    // the loop within bounds.
    if (tokens.size() % 2 != 0) {
        get_trace_printer()("[ERROR] param. line format error : %s", text.c_str());
        return false;
    }
    // Starts from the defaults, so a setting that the text does not mention cannot carry over from
    // an earlier configuration.
    if (!send_command(true, gpib_link::command_timeout_ms, "LINK:CONFigure:DEFault")) {
        get_trace_printer()("[ERROR] set Sequence parameters default");
        return false;
    }
    for (std::size_t i = 0; i < tokens.size(); i += 2) {
        const std::string& name = tokens[i];
        const std::string& value = tokens[i + 1];
        const link_row* row = nullptr;
        for (const auto& candidate : link_rows) {
            if (iequals(candidate.key, name)) {
                row = &candidate;
                break;
            }
        }
        // Keys without a row are skipped and not refused, because the same text also holds the
        // LIMIT_ keys that set_limits_of reads later.
        if (row == nullptr) {
            continue;
        }
        std::string command;
        bool ok = true;
        switch (row->kind) {
        case value_kind::integer: {
            const int number = benchrun::to_int_or(value);
            // -1 can serve as the failure value because the integer rows all start at 1.
            ok = number != -1;
            // The bounds themselves pass: a PARAM_PACK_NUM of 50000 is sent, 50001 is traced and
            // refused.
            if (ok && (number < row->low || number > row->high)) {
                get_trace_printer()("%s", row->range_trace);
                ok = false;
            }
            if (ok) {
                command = format_table_text(row->command, number);
            }
            break;
        }
        case value_kind::real: {
            const double number = benchrun::to_double_or(real_failure, value);
            ok = number != real_failure;
            if (ok && (number < row->low || number > row->high)) {
                get_trace_printer()("%s", row->range_trace);
                ok = false;
            }
            if (ok) {
                // A PARAM_TX_PWR of -70 gives "LINK:CONFigure:TX:POWer:LEVel -70.000".
                command = format_table_text(row->command, number);
            }
            break;
        }
        case value_kind::packet: {
            // Converts the text to a packet type and back, so what is sent is the instrument's
            // name for it and not the plan's spelling. An empty name refuses the pair.
            const std::string packet = conv_pkt_type2str(conv_str2pkt_type(value));
            if (packet.empty()) {
                get_trace_printer()("[ERROR] conv_pkt_type2str()");
                ok = false;
            } else {
                command = "LINK:CONFigure:PACKet:TYPE " + packet;
            }
            break;
        }
        case value_kind::boolean:
            command = std::string("LINK:CONFigure:CHANnel:HOPPing ") + (benchrun::to_bool(value) ? "ON" : "OFF");
            break;
        case value_kind::channel: {
            // The channel comes from the row and the plan's value supplies only the state, so the
            // three channel keys share this branch.
            const std::string channel = conv_chan_in2str(row->channel);
            if (channel.empty()) {
                get_trace_printer()("[ERROR] Undefined conv_chan_in2str()");
                ok = false;
            } else {
                command = "LINK:CONFigure:CHANnel:" + channel + ":STATe " + (benchrun::to_bool(value) ? "ON" : "OFF");
            }
            break;
        }
        }
        // Each kind ends here, so sending and checking are done once for all of them. A pair
        // already refused above is not sent, but still reaches the trace below that names it.
        if (ok && !send_text(true, command)) {
            get_trace_printer()("[ERROR] Set %s Fail", command.c_str());
            ok = false;
        }
        if (!ok) {
            get_trace_printer()("[ERROR] Sequence config Name:%s - Val:%s", name.c_str(), value.c_str());
            return false;
        }
    }
    return true;
}

// --- limits

bool agi_4010::default_limits(int type, int instance)
{
    std::string name;
    if (!seq_name(type, name)) {
        return false;
    }
    bool ok = true;
    if (!limit_state(type, instance)) {
        get_trace_printer()("[ERROR] Enable %s Calculate Fail", name.c_str());
        ok = false;
    } else if (!limit_clear(type, instance)) {
        get_trace_printer()("[ERROR] Clear %s Calculate Fail", name.c_str());
        ok = false;
    } else if (!limit_default(type, instance)) {
        get_trace_printer()("[ERROR] Default %s Calculate Fail", name.c_str());
        ok = false;
    }
    if (!ok) {
        // The type is used directly as an index, so it has to lie within the 15 entries of
        // seq_codes, 0 to 14.
        get_trace_printer()("[ERROR] SEQ_%s calc default Fail", seq_codes[type]);
    }
    return ok;
}

// Checks the plan's number against the row's range and then sends it scaled by the row's factor.
// For SEQ_GTIME, a LIMIT_LOW of 5 on instance 2 ends the command with "LOWer 0.000005000,2".
bool agi_4010::send_limit(int type, std::size_t row_index, double value, int instance)
{
    const limit_row& row = limit_rows[row_index];
    if (row.range == limit_range::plus_minus_100 && (value < -100.0 || value > 100.0)) {
        get_trace_printer()("[ERROR] The %f out of -100 ~ 100", value);
        return false;
    }
    if (row.range == limit_range::zero_to_100 && (value < 0.0 || value > 100.0)) {
        get_trace_printer()("[ERROR] The %f out of 0 ~ 100", value);
        return false;
    }
    // The two calls differ in argument count: the instance is passed only to formats that have a
    // place for it.
    const std::string command = "CALCulate:" + conv_seq_type2str(type) + ":LIMit:" +
                                (row.instance ? format_table_text(row.suffix, value * row.factor, instance)
                                              : format_table_text(row.suffix, value * row.factor));
    return send_traced(command);
}

// Loads the default limits and then replaces those that the text names, so a limit left out of the
// plan keeps its default. The text is checked for complete pairs before the first command is sent.
bool agi_4010::set_limits_of(int type, const std::string& text, int instance)
{
    const std::vector<std::string> tokens = tokens_of(text);
    if (tokens.size() % 2 != 0) {
        get_trace_printer()("[ERROR] param. line format error : %s", text.c_str());
        return false;
    }
    if (!default_limits(type, instance)) {
        return false;
    }
    for (std::size_t i = 0; i < tokens.size(); i += 2) {
        const std::string& name = tokens[i];
        const std::string& value = tokens[i + 1];
        // The table size, one past the last row, stands for "not found".
        std::size_t found = std::size(limit_rows);
        for (std::size_t r = 0; r < std::size(limit_rows); ++r) {
            if (limit_rows[r].type == type && iequals(limit_rows[r].key, name)) {
                found = r;
                break;
            }
        }
        // Skips the PARAM_ keys, which set_sequence_params has already handled, and limit keys
        // that have no row for this type.
        if (found == std::size(limit_rows)) {
            continue;
        }
        const double number = benchrun::to_double_or(real_failure, value);
        // Text that is not a number is refused before send_limit is called. On either failure the
        // limits already sent stay set, and false ends the whole plan.
        if (number == real_failure || !send_limit(type, found, number, instance)) {
            if (type != SEQ_EMILEVEL) {
                get_trace_printer()("[ERROR] Config %s Calculate Name:%s - Val:%s", seq_codes[type], name.c_str(),
                                    value.c_str());
            }
            return false;
        }
    }
    return true;
}

}  // namespace zvbttool::zvbtdev
