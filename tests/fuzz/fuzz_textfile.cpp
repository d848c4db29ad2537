// Fuzz target of the text file reader: every line of the input as a file, in
// wide and in narrow text, whatever byte-order mark it starts with.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "zvbttool/base/strings.h"
#include "zvbttool/util/textfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = "/tmp/zv_fuzz_text_" + std::to_string(::getpid()) + ".txt";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    try {
        zvbttool::CTextFileRead wide(zvbttool::to_wide(path));
        std::wstring line;
        while (wide.read_line(line)) {
        }
        zvbttool::CTextFileRead narrow(zvbttool::to_wide(path));
        std::string text;
        while (narrow.read_line(text)) {
        }
    } catch (const zvbttool::CTextFileException&) {
        // A read error is the caller's to handle.
    }
    return 0;
}
