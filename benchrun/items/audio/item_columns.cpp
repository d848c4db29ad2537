/*
 * Turns a list of items and one shared column list into a key map and a result table per item;
 * item 7140 with number 5 and name PEAK gets the key 714005:PEAK.
 */
#include "benchrun/items/audio/item_columns.h"

#include "zvbttool/base/strings.h"

namespace zvbttool::benchrun {

std::map<std::uint32_t, item_columns> build_item_columns(std::span<const std::uint32_t> items,
                                                         std::span<const numbered_column> columns)
{
    std::map<std::uint32_t, item_columns> built;
    for (const std::uint32_t item : items) {
        item_columns& table = built[item];
        for (const numbered_column& column : columns)
            table.keys[column.number] =
                format_string("%04u%02d:%s", static_cast<unsigned>(item), column.number, column.name);
        // A second pass, so that every key is final before its pointer is handed to a row.
        for (const numbered_column& column : columns)
            table.rows.push_back({column.kind, table.key(column.number)});
        table.rows.push_back({kind_end, ""});
    }
    return built;
}

}  // namespace zvbttool::benchrun
