// Fuzz target of the script editor's definition reader and formatter: the
// input is a definition file; an accepted definition is formatted, the copy
// must read back, and formatting the copy again must give the same bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "scribbet/ini_file.h"

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace zvbttool::scribbet;
    static const fs::path folder = fs::temp_directory_path() / ("fuzz_definition_" + std::to_string(::getpid()));
    static const bool made = fs::create_directories(folder / "NEW" / "NEW") || fs::is_directory(folder / "NEW");
    (void)made;
    const fs::path file = folder / "DEF.ini";
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                    static_cast<std::streamsize>(size));
    param_handle root;
    item_name_map names;
    item_name_map optional_items;
    item_name_map selected_items;
    std::wstring error;
    if (!CIniFile::ReadIni(file.wstring(), root, names, optional_items, selected_items, error))
        return 0;
    if (!CIniFile::FormatIni(file.wstring(), error))
        return 0;
    const fs::path copy = folder / "NEW" / "DEF.ini";
    param_handle again;
    if (!CIniFile::ReadIni(copy.wstring(), again, names, optional_items, selected_items, error))
        __builtin_trap();
    if (!CIniFile::FormatIni(copy.wstring(), error))
        __builtin_trap();
    if (read_all(copy) != read_all(folder / "NEW" / "NEW" / "DEF.ini"))
        __builtin_trap();
    return 0;
}
