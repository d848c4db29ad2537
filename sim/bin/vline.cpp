// vline: a simulated production line for the flash programmer. Starts N
// simulated boot-mode devices on pseudo-terminals and writes, into a folder
// it prints, a settings file and a sealed MP script that fit them. In burnix:
// CONFIGURE, Load that settings file, Apply, then RUN programs every slot.
// Serves until it is interrupted (Ctrl-C) or terminated.
//
//   vline [N] [--folder DIR] [--baud N] [--image-size BYTES]
//
// N: devices, 1 to 8 (default 8). --folder: where the files go (default a new
// folder under /tmp). --baud: the line rate the devices are paced at (default
// 115200, what the configuration dialog writes; 0 unpaced). --image-size: the
// flash image's size in bytes (default 16384, at most 65536).

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "burnix/settings_file.h"
#include "sim/line/sim_line.h"

namespace {

volatile std::sig_atomic_t interrupted = 0;

void on_signal(int) { interrupted = 1; }

bool read_number(const char* text, unsigned long& out)
{
    char* end = nullptr;
    out = std::strtoul(text, &end, 10);
    return end != text && *end == '\0' && text[0] != '-';
}

int usage()
{
    std::fprintf(stderr,
                 "usage: vline [N] [--folder DIR] [--baud N] [--image-size BYTES]\n"
                 "  N             simulated devices, 1 to 8 (default 8)\n"
                 "  --folder      folder for the settings file, script and log (default: new under /tmp)\n"
                 "  --baud        line rate the devices are paced at: 0 (unpaced), 9600 ... 921600 (default 115200)\n"
                 "  --image-size  flash image bytes, 1 to 65536 (default 16384)\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    unsigned long count = 8;
    unsigned long baud = 115200;
    unsigned long image_size = 16384;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h")
            return usage(), 0;
        if (option.rfind("--", 0) != 0) {
            if (!read_number(argv[i], count) || count < 1 || count > 8)
                return usage();
            continue;
        }
        if (i + 1 >= argc)
            return usage();
        const char* value = argv[++i];
        unsigned long number = 0;
        if (option == "--folder")
            folder = value;
        else if (option == "--baud" && read_number(value, number) && (number == 0 || (number >= 1200 && number <= 921600)))
            baud = number;
        else if (option == "--image-size" && read_number(value, number) && number >= 1 && number <= 0x10000)
            image_size = number;
        else
            return usage();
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

    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    zvsim::sim_line line(count, static_cast<std::uint32_t>(baud));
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

    std::printf("vline: %lu simulated devices at %lu baud in %s\n", count, baud, root.c_str());
    for (std::size_t n = 0; n < ports.size(); ++n)
        std::printf("  DEVICE %zu  %s\n", n, ports[n].c_str());
    std::printf("settings file: %s\nscript:        %s\nlog folder:    %s\n", settings_file.c_str(), script.c_str(),
                (root / "log").c_str());
    std::printf("In burnix: CONFIGURE, Load the settings file, Apply, then RUN. Ctrl-C ends the line.\n");
    std::fflush(stdout);

    while (!interrupted)
        usleep(200 * 1000);
    for (std::size_t n = 0; n < line.size(); ++n)
        std::fprintf(stderr, "vline: DEVICE %zu served %zu commands\n", n, line.core(n).commands().size());
    return 0;
}
