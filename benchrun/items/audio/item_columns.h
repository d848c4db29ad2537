#pragma once
// The columns of an item family declared behind each member's number: one
// name table, and per member the keys "<item><number>:<name>" ("%04u%02d")
// with their column table, built once per process.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "benchrun/core/result_columns.h"

namespace zvbttool::benchrun {

struct numbered_column {
    int kind;
    int number;   // the key's last two digits
    const char* name;
};

struct item_columns {
    std::map<int, std::string> keys;   // column number -> key
    std::vector<column_row> rows;      // in table order, ending with {kind_end, ""}
    const char* key(int number) const { return keys.at(number).c_str(); }
};

// Each member's keys and table; the map lives as long as the caller keeps it
// (a function-local static: built once, read-only after).
std::map<std::uint32_t, item_columns> build_item_columns(std::span<const std::uint32_t> items,
                                                         std::span<const numbered_column> columns);

}  // namespace zvbttool::benchrun
