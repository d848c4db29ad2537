#pragma once
// The lines of a text whose lines end in CR LF (the result logs'), without
// their ends; a last piece without its end is kept as it is.

#include <string>
#include <vector>

namespace zv_test {

inline std::vector<std::string> crlf_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

}  // namespace zv_test
