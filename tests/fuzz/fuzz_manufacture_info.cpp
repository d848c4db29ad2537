// Fuzz target of the MANUFACTURE INFO file reader: the input is the file,
// loaded into the page's list after a file of one row. A file that loads
// replaces the rows: each a name without a comma and a data, neither with a
// line feed or a NUL, no longer together than a line may be, and the stored
// text joins them as "NAME:DATA,". A file that does not load keeps the row.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "benchrun/apply/manufacture_info.h"
#include "zvbttool/formats/e2p_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace br = zvbttool::benchrun;
    namespace fs = std::filesystem;
    static const std::string stem = "zv_fuzz_manufacture_" + std::to_string(::getpid());
    static const fs::path first = [] {
        const fs::path path = fs::temp_directory_path() / (stem + "_first.txt");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << "BATCH,A12\r\n";
        return path;
    }();
    static const fs::path path = fs::temp_directory_path() / (stem + ".txt");
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    br::manuf_info_form form;
    if (form.load_file(first) || form.rows().size() != 1)
        __builtin_trap();
    if (form.load_file(path)) {
        if (form.rows().size() != 1 || form.rows().front().name != "BATCH" || form.rows().front().data != "A12")
            __builtin_trap();
        return 0;
    }
    std::string joined;
    for (const br::manufacture_row& row : form.rows()) {
        if (row.name.find_first_of(std::string(",\n\0", 3)) != std::string::npos
            || row.data.find_first_of(std::string("\n\0", 2)) != std::string::npos
            || row.name.size() + 1 + row.data.size() > zvbttool::e2pfile::max_line_length)
            __builtin_trap();
        joined += row.name + ":" + row.data + ",";
    }
    if (br::manufacture_info_text(form.rows()) != joined)
        __builtin_trap();
    return 0;
}
