// Fuzz target of the shielding box's line cutter: arbitrary answer bytes,
// arriving in reads of at most 11 bytes as the box driver takes them, are cut
// into lines until none is left.
#include <cstddef>
#include <cstdint>
#include <string>

#include "benchrun/instruments/pkx/pkx_sbox.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zv_fuzz::input in(data, size);
    const std::size_t piece = in.byte() % 11 + 1;
    std::string buffer;
    while (!in.empty()) {
        const zv_fuzz::byte_vector more = in.take(piece);
        buffer.append(more.begin(), more.end());
        std::string line;
        const std::size_t before = buffer.size();
        while (zvbttool::benchrun::cut_line(buffer, line)) {
            if (line.find('\r') != std::string::npos || line.size() >= before)
                __builtin_trap();
            if (buffer.find('\r') != std::string::npos)
                __builtin_trap();  // the rest never holds a line end
        }
    }
    return 0;
}
