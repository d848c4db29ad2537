// vds: writes a sample "DS" folder for the script editor scribbet.
// The folder DS holds a sealed product definition (DEMO.ini) and files/ the
// EEPROM image container, patch file and Intel HEX images it names; by
// default beside the built scribbet, which then offers the solution at start.
// `vds --help` explains the options.

#include <cstdio>
#include <filesystem>
#include <string>

#include "scribbet/ini_file.h"
#include "sim/cli/option_table.h"
#include "sim/cli/options.h"
#include "sim/scribbet_ds/ds_sample.h"
#include "zvbttool/base/strings.h"

namespace {

constexpr zvsim::cli::option_spec options_table[] = {
    {"FOLDER", zvsim::cli::value_kind::path, 0, 0, "FOLDER",
     "where DS/ and files/ go (default: the folder of the\nbuilt scribbet, " ZV_SCRIBBET_DIR ").", true},
    {"--force", zvsim::cli::value_kind::flag, 0, 0, "--force",
     "overwrite a sample (DS/DEMO.ini, files/) already in FOLDER.", false},
    {"--help", zvsim::cli::value_kind::help, 0, 0, "--help", "show this text.", false},
};

constexpr zvsim::cli::program_spec program = {
    "vds",
    "[FOLDER] [--force]",
    "Writes the sample product of the script editor: FOLDER/DS/DEMO.ini (a sealed\n"
    "definition, solution 0771A015) and the files it embeds under FOLDER/files.\n"
    "scribbet reads the DS folder beside its program file. A sample already there\n"
    "(an edited DEMO.ini) is kept unless --force.",
    11,
    options_table,
};

}  // namespace

int main(int argc, char** argv)
{
    std::string folder = ZV_SCRIBBET_DIR;
    bool force = false;
    const int refused = zvsim::cli::parse_options(
        program, argc, argv, [&](const zvsim::cli::option_spec& option, const zvsim::cli::option_value& value) {
            if (std::string(option.name) == "--force")
                force = true;
            else
                folder = value.text;
            return std::string();
        });
    if (refused >= 0)
        return refused;
    if (!force) {
        const std::string in_the_way = zvsim::scribbet_ds::sample_files_in_the_way(folder);
        if (!in_the_way.empty())
            return zvsim::cli::refuse(program.name, in_the_way);
    }

    zvsim::scribbet_ds::sample_files files;
    std::string error;
    if (!zvsim::scribbet_ds::write_sample(folder, files, &error)) {
        std::fprintf(stderr, "vds: %s\n", error.c_str());
        return 1;
    }
    std::wstring message;
    if (!zvbttool::scribbet::CIniFile::AddFileCheckSum(files.definition.wstring(), message)) {
        std::fprintf(stderr, "vds: sealing %s: %s\n", files.definition.string().c_str(),
                     zvbttool::to_multibyte(message).c_str());
        return 1;
    }
    std::printf("vds: wrote %s and the files under %s\n", files.definition.string().c_str(),
                (std::filesystem::path(folder) / "files").string().c_str());
    return 0;
}
