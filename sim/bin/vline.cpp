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
#include "sim/cli/options.h"
#include "sim/cli/stop_signals.h"
#include "sim/line/sim_line.h"

namespace {

constexpr const char* help_text =
    "usage: vline [N] [--folder DIR] [--baud N] [--image-size BYTES]\n"
    "\n"
    "Serves N simulated boot-mode devices (boot loaders) on fresh pseudo-terminals\n"
    "and writes into a folder a flash-programmer settings file (line.ini) naming\n"
    "one device per slot, a sealed MP script (line.msf: RAM check and a flash\n"
    "image) and a log folder. In burnix: CONFIGURE, Load line.ini, Apply, RUN.\n"
    "Answers until Ctrl-C or SIGTERM.\n"
    "\n"
    "  N                  devices, 1 to 8 (default 8).\n"
    "  --folder DIR       where the files go (default: a new folder under /tmp).\n"
    "  --baud N           pace each line like a UART at N baud, 8N1; a standard\n"
    "                     rate (default 115200, what burnix's dialog writes);\n"
    "                     0 leaves the line unpaced.\n"
    "  --image-size BYTES the flash image's size, 1 to 65536 (default 16384).\n"
    "  --help             show this text.\n";

int usage_error(const std::string& problem) { return zvsim::cli::refuse("vline", problem); }

}  // namespace

int main(int argc, char** argv)
{
    std::uint64_t count = 8;
    std::uint32_t baud = 115200;
    std::uint64_t image_size = 16384;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        std::string problem;
        if (option == "--help" || option == "-h") {
            std::fputs(help_text, stdout);
            return 0;
        }
        if (option.rfind("--", 0) != 0) {
            const auto n = zvsim::cli::parse_number("N", argv[i], 10, 1, 8, problem);
            if (!n)
                return usage_error(problem);
            count = *n;
            continue;
        }
        if (option != "--folder" && option != "--baud" && option != "--image-size")
            return usage_error("unknown option " + option);
        if (i + 1 >= argc)
            return usage_error(option + " needs a value");
        const char* value = argv[++i];
        if (option == "--folder") {
            folder = value;
        } else if (option == "--baud" && std::string(value) == "0") {
            baud = 0;
        } else if (option == "--baud") {
            const auto b = zvsim::cli::parse_baud(option, value, problem);
            if (!b)
                return usage_error(problem);
            baud = *b;
        } else {
            const auto n = zvsim::cli::parse_number(option, value, 10, 1, 0x10000, problem);
            if (!n)
                return usage_error(problem);
            image_size = *n;
        }
    }

    namespace fs = std::filesystem;
    if (folder.empty()) {
        std::string pattern = (fs::temp_directory_path() / "vline.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("vline: mkdtemp");
            return 1;
        }
        folder = pattern;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path root = fs::absolute(folder);

    const zvsim::cli::stop_signals stop;
    std::unique_ptr<zvsim::sim_line> devices;
    try {
        devices = std::make_unique<zvsim::sim_line>(count, baud);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vline: cannot open the pseudo-terminals: %s\n", e.what());
        return 1;
    }
    zvsim::sim_line& line = *devices;
    std::vector<std::string> ports;
    for (std::size_t n = 0; n < line.size(); ++n)
        ports.push_back(line.port(n));

    const fs::path script = root / "line.msf";
    const fs::path settings_file = root / "line.ini";
    try {
        zvsim::write_line_script(script, zvsim::line_script_lines(image_size));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vline: %s\n", e.what());
        return 1;
    }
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
    std::fflush(stdout);

    stop.wait();
    for (std::size_t n = 0; n < line.size(); ++n)
        std::fprintf(stderr, "vline: DEVICE %zu served %zu commands\n", n, line.core(n).commands().size());
    return 0;
}
