// Fuzz target of the Intel HEX reader: the input is split into lines at CR
// and LF, each widened byte by byte, as a script block hands them on.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zvbttool/formats/intel_hex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::wstring> lines;
    std::wstring line;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == '\n' || data[i] == '\r') {
            lines.push_back(line);
            line.clear();
            continue;
        }
        line += static_cast<wchar_t>(data[i]);
    }
    zvbttool::read_intel_hex_image(lines);
    return 0;
}
