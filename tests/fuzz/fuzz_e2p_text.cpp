// Fuzz target of the EEPROM text file reader: the input is a file's content,
// split into lines as the file-level reader does, then read as a text file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zvbttool/formats/e2p_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    zvbttool::e2p_image image;
    zvbttool::e2pfile::parse_e2p_text(zvbttool::e2pfile::split_file_lines(content), image);
    return 0;
}
