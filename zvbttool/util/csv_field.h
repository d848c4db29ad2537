#pragma once
// One field of a CSV row as the programs' log files write it.

#include <string>

namespace zvbttool {

// The text as it stands, or quoted (quotes doubled) when it holds a comma, a
// quote, CR or LF.
std::string csv_field(const std::string& text);

}  // namespace zvbttool
