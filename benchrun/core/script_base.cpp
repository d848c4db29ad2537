/*
 * Loads one script, checks its header lines and then its test items, and keeps the item texts with
 * missing or malformed defaults filled in. The constructor fills two maps of check functions, and
 * load looks up each header key and item number there, except the environment keys it skips. In
 * both maps an empty result means rejection, and an empty string from load means success. The
 * header pass must come first, because its device check stores the key that some item checks read.
 * The table check here completes a parameter text by appending to it, and can gather the reasons
 * for a rejection.
 */
#include "benchrun/core/script_base.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "benchrun/instruments/can885x/can885x.h"
#include "benchrun/base/conversions.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/catalogue/catalogue.h"
#include "zvbttool/util/parser.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/util/zvparser.h"

namespace zvbttool::benchrun {

namespace {

// Header keys of the script's environment parameters, which the items read.
constexpr char environment_prefix[] = "SET:";

// The whole non-empty value as a number in the base, below 0xFFFFFFFF.
std::optional<std::uint32_t> header_number(const std::string& value, int base)
{
    // Without this test an empty value could pass as 0, since the end pointer would already stand
    // on the terminator.
    if (value.empty()) return std::nullopt;
    const char* end = nullptr;
    const std::uint32_t number = strtoul32(value.c_str(), &end, base);
    // Trailing characters reject the value, so "2003x" fails. 0xFFFFFFFF is refused too, which
    // keeps it free as the mark of an unset dut_key.
    if (end == nullptr || *end != '\0' || number >= 0xFFFFFFFF) return std::nullopt;
    return number;
}

// A check accepting a decimal value from the list of instrument identifiers.
script_base::check_function accept_numbers(std::initializer_list<std::uint32_t> accepted)
{
    // The returned function outlives the initializer list's array, so it needs its own copy of the
    // numbers.
    std::vector<std::uint32_t> numbers(accepted);
    return [numbers](const std::string& value) -> std::string {
        const std::optional<std::uint32_t> number = header_number(value, 10);
        if (!number) return {};
        return std::find(numbers.begin(), numbers.end(), *number) != numbers.end() ? value : std::string();
    };
}

// The key's UTF-16 code units: header keys are taken in that order.
std::vector<std::uint16_t> utf16_units(const std::wstring& text)
{
    const byte_vector bytes = to_utf16le(text);
    std::vector<std::uint16_t> units(bytes.size() / 2);
    // Joins the bytes low one first: 0x44 0x00 becomes 0x0044, the unit of "D".
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return units;
}

// Only the parser's verdict counts here; the converted value is dropped, and the testers read it
// from the text again.
bool value_is_valid(const zvparser& parser, const param_spec& row)
{
    switch (row.kind) {
    case param_kind::real: {
        double number = 0;
        return parser.get_double(row.name, number);
    }
    case param_kind::dec:
    case param_kind::hex: {
        std::uint32_t number = 0;
        return parser.get_ulong(row.name, number, row.kind == param_kind::hex ? 16 : 10);
    }
    case param_kind::boolean: {
        bool flag = false;
        return parser.get_bool(row.name, flag);
    }
    case param_kind::text: {
        std::string value;
        return parser.get_string(row.name, value);
    }
    }
    return false;
}

const char* kind_text(param_kind kind)
{
    switch (kind) {
    case param_kind::real:
        return "a number";
    case param_kind::dec:
        return "an unsigned decimal number";
    case param_kind::hex:
        return "an unsigned hexadecimal number";
    case param_kind::boolean:
        return "on, off, true, false, 1, 0, enable or disable";
    case param_kind::text:
        return "a value";
    }
    return "a value";
}

}  // namespace

// Tells an absent parameter from a malformed one by reading it as plain text first: RETRY given as
// abc yields RETRY "abc" is not an unsigned decimal number.
std::string parameter_fault(const zvparser& parameters, const param_spec& row)
{
    std::string value;
    if (!parameters.get_string(row.name, value)) return format_string("%s is missing", row.name);
    return format_string("%s \"%s\" is not %s", row.name, value.c_str(), kind_text(row.kind));
}

std::string check_item_params(const param_spec* table, const std::string& text, std::string* why)
{
    // The parser sees the original text throughout, so defaults appended to result do not affect
    // the rows still to be checked. With a row MEASURE, default 10, the text "MEASURE x RETRY 3"
    // becomes "MEASURE x RETRY 3 MEASURE 10", where the later pair wins.
    const handle<zvparser> parser = zvparser::create(text);
    std::string result = text;
    std::vector<std::string> faults;   // every mandatory parameter that fails, for the operator
    for (const param_spec* row = table; row != nullptr && row->name != nullptr; ++row) {
        if (value_is_valid(*parser, *row)) continue;
        if (!row->default_text) {
            // Without why the first mandatory failure settles the result; with it the loop goes
            // on, so that one message can name every failing parameter.
            if (why == nullptr) return {};
            faults.push_back(parameter_fault(*parser, *row));
            continue;
        }
        result += format_string(" %s %s", row->name, *row->default_text);
    }
    // Faults are collected only when why was given, so the code below may write through it without
    // a null test.
    if (faults.empty()) return result;
    // An odd word count leaves the parser with no parameters, so the list would call every
    // mandatory one missing. "RETRY 3 ALGORITHM" is reported as 3 words that do not pair up
    // instead.
    if (const std::size_t words = make_parser(text)->tokens().size(); words % 2 != 0) {
        *why = format_string("its %zu words are not NAME VALUE pairs", words);
        return {};
    }
    *why = faults.front();
    for (std::size_t i = 1; i < faults.size(); ++i) *why += "; " + faults[i];
    *why += faults.size() == 1 ? " and has no default" : "; none of these has a default";
    return {};
}

void read_8852_extlog_options(const std::map<std::uint32_t, std::string>& params, int& hop_mode, int& hopping,
                              bool& low_sel, bool& mid_sel, bool& high_sel)
{
    // All five outputs are set before the lookups, so nothing the caller held in them survives
    // when an id is absent.
    hop_mode = 3;
    hopping = 3;
    low_sel = false;
    mid_sel = false;
    high_sel = false;
    if (const auto it = params.find(11); it != params.end()) hop_mode = zvbtdev::Can885x::parse_hop_mode(it->second);
    if (const auto it = params.find(10); it != params.end()) hopping = zvbtdev::Can885x::parse_hopping(it->second);
    if (const auto it = params.find(4); it != params.end()) low_sel = to_bool(it->second);
    if (const auto it = params.find(5); it != params.end()) mid_sel = to_bool(it->second);
    if (const auto it = params.find(6); it != params.end()) high_sel = to_bool(it->second);
}

script_base::script_base()
{
    // The registered functions capture this and use the object's dut_key and item_rejection. A
    // copied object's functions would still point at the first one, so copying must stay deleted.
    register_checks();
}

void script_base::register_checks()
{
    register_header_checks();
    register_item_checks();
}

void script_base::register_header_checks()
{
    // Any name is accepted except an empty one, which check_header takes as a rejection.
    header_checks["PRODUCTNAME"] = [](const std::string& value) { return value; };
    // Besides accepting the line, this stores the key, read as hexadecimal, for the item checks:
    // items 20 and 50 choose or refuse by it. An unknown device leaves dut_key as it was.
    header_checks["DUT"] = [this](const std::string& value) -> std::string {
        const std::optional<std::uint32_t> key = header_number(value, 16);
        if (!key || !zvbtdev::device_is_known(*key, false)) return {};
        dut_key = *key;
        return value;
    };
    header_checks["GU"] = accept_numbers({1});
    header_checks["RFINDEVICE"] = accept_numbers({2001, 2002, 2003, 2401, 2501});
    header_checks["METERDEVICE"] = accept_numbers({2003, 2012, 2013, 2014});
    header_checks["I-METERDEVICE"] = accept_numbers({2003, 2012, 2013, 2014});
    header_checks["V-METERDEVICE"] = accept_numbers({2003, 2012, 2013, 2014});
    header_checks["SUPPLYDEVICE"] = accept_numbers({2003});
    header_checks["GPIO_GU"] = accept_numbers({2});
    header_checks["L-METERDEVICE"] = accept_numbers({2101});
}

void script_base::clear_content()
{
    header_content.clear();
    item_content.clear();
    extdata_content.clear();
}

std::string script_base::load(const std::string& path)
{
    clear_content();

    std::wstring message;
    if (!load_msf_script(to_wide(path), item_content, message, header_content, extdata_content)) {
        const std::string error = to_multibyte(message);
        get_trace_printer()("load script err : %s", error.c_str());
        return error;
    }

    // A header error returns before the item pass, so item_content then still holds the reader's
    // texts, unchecked and without defaults.
    const std::string header_error = check_header();
    if (!header_error.empty()) return header_error;
    return check_items();
}

std::string script_base::check_header()
{
    // Pointers into header_content avoid copying the lines; the map must not change while they are
    // in use.
    std::vector<const msf_header_map::value_type*> lines;
    for (const auto& line : header_content) lines.push_back(&line);
    // The order decides which error is reported when several lines are bad. UTF-16 units sort
    // differently from whole code points: U+10000 starts with 0xD800 and so comes before U+E000.
    std::stable_sort(lines.begin(), lines.end(), [](const auto* a, const auto* b) {
        return utf16_units(a->first) < utf16_units(b->first);
    });

    std::map<std::string, std::string> accepted;   // the checks' results; not kept
    for (const auto* line : lines) {
        const std::string key = to_multibyte(line->first);
        const std::string value = to_multibyte(line->second);
        // The script's environment parameters ("SET:..."): kept for the items that read them.
        if (to_upper(key).rfind(environment_prefix, 0) == 0) continue;
        // Keys match in any letter case because the map holds upper-case names, while the messages
        // keep the script's spelling.
        const auto check = header_checks.find(to_upper(key));
        if (check == header_checks.end()) return format_string("function %s is unknown", key.c_str());
        std::string result = check->second(value);
        if (result.empty()) return format_string("load %s failed", key.c_str());
        accepted[key] = std::move(result);
    }
    return {};
}

std::string script_base::check_items()
{
    msf_item_map checked;
    std::string error;
    for (const auto& [number, text] : item_content) {
        // A negative number turns into a huge unsigned one, which has no registered check, so it
        // is reported as unknown.
        const auto check = item_checks.find(static_cast<unsigned>(number));
        if (check == item_checks.end()) {
            error = format_string("test item %d is unknown", number);
            break;
        }
        // Emptied for each item, so that a check that gives no reason cannot show one left by an
        // earlier item.
        item_rejection.clear();
        const std::string result = check->second(to_multibyte(text));
        if (result.empty()) {
            error = format_string("load test item %d failed", number);
            if (!item_rejection.empty()) error += "\n" + item_rejection;
            break;
        }
        // The completed text is stored, not the original, so the defaults reach whoever copies the
        // items out.
        checked[number] = to_wide(result);
    }
    // This runs after a failure as well: the failed item and those not yet visited are dropped,
    // and only completed texts remain.
    item_content = std::move(checked);
    return error;
}

}  // namespace zvbttool::benchrun
