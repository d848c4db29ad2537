// vline: a simulated line of up to eight boot-mode devices for burnix.
// Starts N simulated devices on pseudo-terminals and writes, into a folder it
// prints, a settings file and a sealed MP script that fit them. In burnix:
// CONFIGURE, Load that settings file, Apply, then RUN programs every slot.
// Serves until Ctrl-C or SIGTERM; `vline --help` explains the options.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "burnix/settings_file.h"
#include "burnix/settings_keys.h"
#include "sim/cli/option_table.h"
#include "sim/cli/options.h"
#include "sim/cli/stop_signals.h"
#include "sim/bin/line_settings.h"
#include "sim/line/sim_line.h"

namespace {

// Opens the simulated devices first, because the settings file has to name the ports they were
// given, then writes the script, then the settings that point to both. Only when all of this has
// worked does it print the summary and wait for a signal. The device line lives in main and
// answers while main waits, so it has to stay alive until the closing counts are printed. Each
// failure on the way returns at once, and the devices already opened go with their owner.
constexpr std::uint64_t most_devices = zvbttool::device_slot_count;

// The upper limit of N follows most_devices, but the help texts spell out 8 and the defaults as
// words, so a change to the limit or to a starting value in main has to be made here too.
constexpr zvsim::cli::option_spec options_table[] = {
    {"N", zvsim::cli::value_kind::decimal, 1, most_devices, "N", "devices, 1 to 8 (default 8).", true},
    {"--folder", zvsim::cli::value_kind::text, 0, 0, "--folder DIR",
     "where the files go (default: a new folder under /tmp);\n"
     "a line.ini or line.msf already there is kept unless --force.", false},
    {"--force", zvsim::cli::value_kind::flag, 0, 0, "--force",
     "overwrite line.ini and line.msf in an existing folder.", false},
    {"--baud", zvsim::cli::value_kind::baud_or_zero, 0, 0, "--baud N",
     "pace each line like a UART at N baud, 8N1; any rate the\n"
     "station opens, standard or not (default 115200, what\n"
     "burnix's dialog writes); 0 leaves the line unpaced.", false, "115200"},
    {"--image-size", zvsim::cli::value_kind::decimal, 1, 0x10000, "--image-size BYTES",
     "the flash image's size, 1 to 65536 (default 16384).", false},
    {"--help", zvsim::cli::value_kind::help, 0, 0, "--help", "show this text.", false},
};

constexpr zvsim::cli::program_spec program = {
    "vline",
    "[N] [--folder DIR [--force]] [--baud N] [--image-size BYTES]",
    "Serves N simulated boot-mode devices (boot loaders) on fresh pseudo-terminals\n"
    "and writes into a folder a flash-programmer settings file (line.ini) naming\n"
    "one device per slot, a sealed MP script (line.msf: RAM check and a flash\n"
    "image) and a log folder. In burnix: CONFIGURE, Load line.ini, Apply, RUN.\n"
    "Answers until Ctrl-C or SIGTERM.",
    19,
    options_table,
};

}  // namespace

int main(int argc, char** argv)
{
    // These starting values are what a run without options uses, since the callback below touches
    // only what the command line names.
    std::uint64_t count = most_devices;
    std::uint32_t baud = 115200;
    std::uint64_t image_size = 16384;
    std::string folder;
    bool force = false;
    const int refused = zvsim::cli::parse_options(
        program, argc, argv, [&](const zvsim::cli::option_spec& option, const zvsim::cli::option_value& value) {
            // The last branch takes whatever the others did not, which is --image-size; a new
            // option needs its own branch before it, or its number would become the image size.
            const std::string name = option.name;
            if (name == "N")
                count = value.number;
            else if (name == "--folder")
                folder = value.text;
            else if (name == "--force")
                force = true;
            else if (name == "--baud")
                baud = static_cast<std::uint32_t>(value.number);
            else
                image_size = value.number;
            return std::string();
        });
    // A status of 0 or more is the exit code of a run that ends here; a negative one means carry
    // on.
    if (refused >= 0)
        return refused;

    namespace fs = std::filesystem;
    // The two names are the files this run will write, handed over so that a folder already
    // holding them can be refused before any device is opened.
    const zvsim::cli::output_folder taken = zvsim::cli::take_output_folder(
        program.name, folder, force, {zvsim::line_settings_name, zvsim::line_script_name});
    if (taken.status >= 0)
        return taken.status;
    // Refers into taken, which therefore has to live as long as root is used.
    const fs::path& root = taken.path;

    const zvsim::cli::stop_signals stop;
    std::unique_ptr<zvsim::sim_line> devices;
    try {
        // Gets the baud rate itself, not bytes per second, so 0 arrives unchanged as the request
        // for an unpaced line.
        devices = std::make_unique<zvsim::sim_line>(count, baud);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vline: cannot open the pseudo-terminals: %s\n", e.what());
        return 1;
    }
    zvsim::sim_line& line = *devices;
    std::vector<std::string> ports;
    // Position n in ports is device n; the settings and the printed list both rely on this order.
    for (std::size_t n = 0; n < line.size(); ++n)
        ports.push_back(line.port(n));

    const fs::path script = root / zvsim::line_script_name;
    const fs::path settings_file = root / zvsim::line_settings_name;
    try {
        // Written before the settings, so a failure here leaves no new settings file naming a
        // script that was not made.
        zvsim::write_line_script(script, zvsim::line_script_lines(image_size));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vline: %s\n", e.what());
        return 1;
    }
    // Reports failure by a non-empty text instead of an exception, unlike the script writer above.
    const std::string saved =
        zvbttool::save_settings_file(settings_file, zvsim::line_settings(ports, script, root / "log"));
    if (!saved.empty()) {
        std::fprintf(stderr, "vline: %s (%s)\n", saved.c_str(), settings_file.c_str());
        return 1;
    }

    std::printf("vline: %zu simulated devices at %u baud in %s\n", line.size(), baud, root.c_str());
    for (std::size_t n = 0; n < ports.size(); ++n)
        std::printf("  DEVICE %zu  %s\n", n, ports[n].c_str());
    std::printf("settings file: %s\nscript:        %s\nlog folder:    %s\n", settings_file.c_str(), script.c_str(),
                (root / "log").c_str());
    std::printf("In burnix: CONFIGURE, Load the settings file, Apply, then RUN. Ctrl-C ends the line.\n");
    // When stdout is a pipe or a file it is buffered, and without the flush the paths would stay
    // unseen until the program ends.
    std::fflush(stdout);

    stop.wait();
    // The counts go to standard error, which keeps standard output to the list of ports and files.
    for (std::size_t n = 0; n < line.size(); ++n)
        std::fprintf(stderr, "vline: DEVICE %zu served %zu commands\n", n, line.core(n).commands().size());
    return 0;
}
