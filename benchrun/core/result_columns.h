#pragma once
// The result columns a run records: the value kinds, the constant column
// tables the items declare, and how a stored value reads by its kind.
//
// A column key is six digits, a colon and the column's name: the item number
// times 100 plus the column number ("058000:ITEM NO"), so keys sorted as texts
// give the log's columns in item order.

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zvbttool::benchrun {

enum value_kind : int {
    kind_integer = 0,   // "%d"; "0" when the text is no number
    kind_text = 1,      // as stored
    kind_boolean = 2,   // "%d" of to_bool
    kind_real = 3,      // "%.4f"; "0.0" when the text is no number
    kind_hex8 = 4,      // "0x%02X" of the text read as hexadecimal
    kind_hex16 = 5,     // "0x%04X"
    kind_hex32 = 6,     // "0x%08X"
    kind_utf8 = 7,      // UTF-8 text shown in the narrow code page
    kind_end = 8,       // ends a column table; never stored
};

// One row of an item's column table; a table ends with {kind_end, ""}.
struct column_row {
    int kind;
    const char* key;
};

using column_registry = std::map<std::string, int>;    // column key -> kind
// Column keys with their kinds in the order of the table they come from; a
// key past two digits of its number would sort out of place in a map.
using column_list = std::vector<std::pair<std::string, int>>;
using result_record = std::map<std::string, std::string>;

// The value as the log prints it for the kind; an absent value is "0".
std::string format_result_value(int kind, const std::string& stored);

// The key's text after the first ":", the whole key when it has none.
std::string column_title(const std::string& key);

}  // namespace zvbttool::benchrun
