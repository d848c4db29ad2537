/*
 * Keeps two separate mappings over the script parameter ids. Going from id to name uses the fixed
 * table here; going from key to id uses Can885x::param_key and does not consult that table.
 * Parsing splits the text into tokens, then resolves, validates and stores one pair at a time, and
 * sets the enable flag only once all pairs have passed.
 */
#include "benchrun/instruments/can885x/script_params.h"

#include <iterator>

#include "zvbttool/base/strings.h"
#include "zvbttool/util/parser.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {
namespace {

struct param_name_row {
    int id;
    const char* name;
};
// id, name
constexpr param_name_row param_names[] = {
    {0, "IOVOLTAGE"},
    {1, "CODETYPE"},
    {2, "EEPTYPE"},
    {11, "SET:FREQEEPVAL"},
    {12, "SET:TX0EEPVAL"},
    {13, "SET:TX1EEPVAL"},
    {14, "SET:TX2EEPVAL"},
    {15, "SET:TX3EEPVAL"},
    {16, "SET:TX4EEPVAL"},
    {17, "SET:VMETER_PORT"},
    {18, "SET:IMETER_PORT"},
    {19, "SET:VMETER_PRIMARY"},
    {20, "SET:VMETER_PRIMARY"},
    {21, "SET:VMETER_SECONDAR"},
    {22, "SET:IMETER_PRIMARY"},
    {23, "SET:IMETER_PRIMARY"},
    {24, "SET:IMETER_SECONDAR"},
    {25, "SET:RMETER_TYPE"},
    {26, "SET:RF_TEST_TIEM"},
    {27, "SET:CHANNEL_INFO"},
    {30, "SET:LMETER_TYPE2"},
    {31, "SET:LMETER_COM2"},
    {32, "SET:LMETER_RATE2"},
};

// The parameter id of a key (ignoring case); -1 for none. Ids 0, 7, 8 and 9
// have no key.
int param_id_of(const std::string& key)
{
    // The search starts at 1 because id 0 is the enable flag, which parse_param_text sets itself,
    // so no key in a text can reach it.
    for (int id = 1; id < zvbtdev::Can885x::CFG_PARAM_COUNT; ++id) {
        const std::string known = zvbtdev::Can885x::param_key(id);
        if (!known.empty() && iequals(known, key))
            return id;
    }
    return -1;
}

}  // namespace

std::string script_param_name(int id)
{
    // The ids have gaps (2 is followed by 11), so the rows are searched by id and not indexed.
    for (const param_name_row& row : param_names)
        if (row.id == id)
            return row.name;
    return {};
}

bool parse_param_text(const std::string& text, zvbtdev::cfg_param_map& params)
{
    const handle<parser> tokens = make_parser(text);
    const std::size_t count = tokens->tokens().size();
    // Checked before anything is stored, so an odd count leaves params as it was. A text without
    // tokens passes, and only the enable flag is set.
    if (count % 2 != 0) {
        get_trace_printer()(" the format error :%s", text.c_str());
        return false;
    }
    for (std::size_t pair = 0; pair < count / 2; ++pair) {
        // Key and value are read in two statements because each get_string moves the parser on; as
        // arguments of one call their order would not be fixed.
        const std::string key = tokens->get_string();
        const std::string value = tokens->get_string();
        const int id = param_id_of(key);
        if (id < 0) {
            get_trace_printer()("unknow paramter :%s", key.c_str());
            return false;
        }
        if (!zvbtdev::Can885x::validate_param(value, id))
            return false;
        // A key given twice keeps its last value, and entries the caller had under other ids
        // remain.
        params[id] = value;
    }
    return zvbtdev::Can885x::set_param(zvbtdev::Can885x::CFG_ENABLE, params, "ON");
}

}  // namespace zvbttool::benchrun
