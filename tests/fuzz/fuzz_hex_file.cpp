// Fuzz target of the script editor's Intel HEX file type: the input's lines
// parsed as a script block's lines, then ranges read at the first address and
// at an address the input's first bytes give.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scribbet/hex_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using zvbttool::mp_file::hex_file::hex_file_type;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    const auto hex = hex_file_type::create();
    const bool parsed = hex->parse_lines(lines);
    std::uint32_t address = 0;
    for (std::size_t i = 0; i < 4 && i < size; ++i)
        address = address << 8 | data[i];
    zvbttool::byte_vector out;
    const std::uint32_t first = hex->first_address();
    if (parsed && hex->find_offset_data(first, 1, out) && out.size() != 1)
        __builtin_trap();
    if (hex->find_offset_data(address, size % 4096, out) && out.size() != size % 4096)
        __builtin_trap();
    (void)hex->segment_length(static_cast<std::uint16_t>(first >> 16));
    std::vector<std::wstring> listed;
    (void)hex->all_lines(listed);
    (void)hex->comment_lines(listed);
    return 0;
}
