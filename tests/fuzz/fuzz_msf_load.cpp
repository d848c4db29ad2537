// Fuzz target of the script loader: the sample product's definition and a
// script whose body is the input, sealed with its check line, loaded into a
// fresh tree.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "scribbet/ini_file.h"
#include "sim/scribbet_ds/ds_sample.h"
#include "zvbttool/formats/msf_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace fs = std::filesystem;
    using namespace zvbttool::scribbet;
    // The process id keeps fuzzing processes that run side by side out of each other's files.
    static const fs::path folder = fs::temp_directory_path() / ("fuzz_msf_load_" + std::to_string(::getpid()));
    // Runs on the first input only, after folder is set; later inputs reuse the definition file.
    static const fs::path definition = [] {
        fs::create_directories(folder);
        zvsim::scribbet_ds::sample_files files;
        files.flash = folder / "flash.hex";
        files.image = folder / "demo.bin";
        files.patch = folder / "demo.ipf";
        files.app_code = folder / "app_code.hex";
        const fs::path path = folder / "DEMO.ini";
        std::ofstream(path, std::ios::binary) << zvsim::scribbet_ds::sample_definition(files);
        return path;
    }();
    std::string script(reinterpret_cast<const char*>(data), size);
    // The check value is computed before the append changes script, so it covers the input bytes
    // alone, not the ENDS text.
    script += "ENDS " + std::to_string(zvbttool::msf_check_value(script.data(), script.size()));
    const fs::path path = folder / "IN.msf";
    // The temporary stream closes at the end of this statement, so the whole script is written out
    // before LoadMsf reads it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << script;

    param_handle root;
    std::wstring product;
    item_name_map names;
    item_name_map optional_items;
    item_name_map selected_items;
    std::wstring error;
    const std::uint32_t key = zvsim::scribbet_ds::sample_device_key;
    const bool loaded = CIniFile::LoadMsf(path.wstring(), {{key, L"DEMO"}}, {{key, definition.wstring()}}, root, product,
                                          names, optional_items, selected_items, error);
    // Success and a non-null root must go together: a rejected script that leaves a tree behind
    // traps too. The error text and the maps are not checked.
    if (loaded != static_cast<bool>(root))
        __builtin_trap();
    return 0;
}
