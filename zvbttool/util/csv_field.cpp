/*
 * Quotes a CSV field only when its text would otherwise break the row: a"b becomes "a""b".
 */
#include "zvbttool/util/csv_field.h"

namespace zvbttool {

std::string csv_field(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

}  // namespace zvbttool
