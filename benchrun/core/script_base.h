#pragma once
// The test station's view of one MP script: reads it through the library's
// script reader, then checks every header line against the ten header rules
// (a line whose key begins with "SET:" is an environment parameter, kept
// unchecked for the items that read it)
// and every test item against its registered parameter check. An item's check
// also completes its parameter text with the defaults of parameters that are
// missing or malformed, so the testers find every parameter they read.
//
// The configuration page constructs one on its stack for each load, copies
// header, items and extension data out on success, and discards it.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "zvbttool/formats/msf_script.h"
#include "zvbttool/util/zvparser.h"

namespace zvbttool::benchrun {

// How a parameter's value must read in a parameter table.
enum class param_kind {
    real,      // the whole value is a floating-point number
    dec,       // the whole value is an unsigned decimal number
    hex,       // the whole value is an unsigned hexadecimal number
    boolean,   // a switch word: on, off, true, false, 1, 0, enable, disable
    text,      // any value; the parameter must be present
};

// One row of a parameter table; a table ends with a row without a name.
struct param_spec {
    const char* name = nullptr;                 // as written in the parameter text
    std::optional<const char*> default_text;    // appended when missing or malformed; none: mandatory
    param_kind kind = param_kind::text;
};

// The table check: the item's text with " NAME DEFAULT" appended for every
// row whose parameter is missing or malformed and has a default; an empty text
// when such a row has no default. A text with an odd token count has no
// parameters at all. The last occurrence of a key wins, so an appended default
// also replaces a malformed value; parameters not in the table pass through.
// With why given, a rejection also says there which mandatory parameters are
// missing or do not read as their kind (or that the words do not pair up).
std::string check_item_params(const param_spec* table, const std::string& text, std::string* why = nullptr);

// Why the row's parameter fails: "NAME is missing", or "NAME "value" is not
// <what the kind reads as>".
std::string parameter_fault(const zvparser& parameters, const param_spec& row);

// The options of an MT8852 result item from its parameter-id dictionary
// (id -> value text): hop mode (id 11) and hopping (id 10) through the
// tester's parsers, the low, middle and high channel flags (ids 4, 5, 6)
// through to_bool. Absent ids leave 3, 3 and false.
void read_8852_extlog_options(const std::map<std::uint32_t, std::string>& params, int& hop_mode, int& hopping,
                              bool& low_sel, bool& mid_sel, bool& high_sel);

class script_base {
public:
    // Takes the narrow value or parameter text; returns the accepted
    // (completed) text, or an empty text to reject it.
    using check_function = std::function<std::string(const std::string&)>;

    script_base();
    virtual ~script_base() = default;
    script_base(const script_base&) = delete;
    script_base& operator=(const script_base&) = delete;

    // Reads and checks the script at path (narrow text). Empty on success,
    // else the error: the reader's own text (also traced as
    // "load script err : %s"), or "function %s is unknown", "load %s failed",
    // "test item %d is unknown", "load test item %d failed". A rejected item
    // adds a second line with the check's reason (the parameter and what is
    // wrong with it). After a failed item pass, items holds the items checked
    // before the failure.
    std::string load(const std::string& path);

    msf_header_map header() const { return header_content; }
    msf_item_map items() const { return item_content; }
    msf_extdata_map ext_data() const { return extdata_content; }

protected:
    msf_header_map header_content;     // key as written -> value, as the reader returns them
    msf_item_map item_content;         // item number -> parameter text (completed after a load)
    msf_extdata_map extdata_content;   // EXTDATA blocks, untouched by the checks
    std::uint32_t dut_key = 0xFFFFFFFF;   // the DUT line's device key once checked

    std::map<std::string, check_function> header_checks;   // upper-case header key -> check
    std::map<unsigned, check_function> item_checks;        // item number -> parameter check
    // Why the last item check rejected its text (the operator's second line);
    // set by the check that rejects, emptied before each check.
    std::string item_rejection;

private:
    void register_checks();
    void register_header_checks();
    // The item numbers and their parameter checks (script_item_checks.cpp).
    void register_item_checks();
    void clear_content();
    std::string check_header();
    std::string check_items();
};

}  // namespace zvbttool::benchrun
