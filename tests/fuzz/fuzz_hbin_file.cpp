// Fuzz target of the handler bin map (.hbin) reader: the input after its form
// byte is the file, read under one of the handler types against a station
// of three items. Form byte: bits 0-1 the type (MANUAL, HT3000, PKX_ATS, an
// unknown one), bit 2 appends a correct checksum line for the input's lines,
// so the item comparison behind the checksum is reached too. A file that
// loads names exactly the station's items, each with a bin the type takes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "benchrun/apply/handler_bin_form.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace br = zvbttool::benchrun;
    namespace fs = std::filesystem;
    if (size == 0)
        return 0;
    static const fs::path path = fs::temp_directory_path() / ("zv_fuzz_hbin_" + std::to_string(::getpid()) + ".hbin");
    static const char* const types[] = {"MANUAL", "HT3000", "PKX_ATS", "OTHER"};
    static const std::map<std::uint32_t, int> station{{0, 1}, {40, 2}, {10000, 1}};

    const std::uint8_t form = data[0];
    std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((form & 4) != 0) {
        std::vector<std::string> lines;
        std::string line;
        for (const char c : file) {
            if (c != '\r' && c != '\n') {
                line += c;
                continue;
            }
            if (!line.empty())
                lines.push_back(line);
            line.clear();
        }
        if (!line.empty())
            lines.push_back(line);
        file += "\rCHECKSUM " + std::to_string(br::hbin_checksum(lines)) + "\n";
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << file;

    const std::string type = types[form & 3];
    const br::hbin_load loaded = br::read_hbin_file(path, type, station);
    if (!loaded.error.empty())
        return 0;
    if (loaded.bins.size() != station.size())
        __builtin_trap();
    auto expected = station.begin();
    for (const auto& [item, bin] : loaded.bins) {
        if (item != expected->first || bin < 0)
            __builtin_trap();
        if (type == "HT3000" && bin > br::ht3000_bin_max)
            __builtin_trap();
        if (type == "PKX_ATS" && bin > br::pkx_ats_bin_max)
            __builtin_trap();
        ++expected;
    }
    return 0;
}
