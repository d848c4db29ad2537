// Fuzz target of the patch text reader: the input is split into lines at CR
// and LF, empty lines dropped, as the file-level reader hands them on.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zvbttool/formats/e2pfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == '\n' || data[i] == '\r') {
            if (!line.empty())
                lines.push_back(line);
            line.clear();
            continue;
        }
        line += static_cast<char>(data[i]);
    }
    zvbttool::ipf_patch patch;
    zvbttool::e2pfile::parse_ipf(lines, patch);
    return 0;
}
