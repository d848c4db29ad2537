// vdut: serves one simulated chip on a pseudo-terminal until stopped.
// `vdut --help` explains the options.

#include <cstdio>
#include <cstring>
#include <string>

#include <boost/thread/lock_guard.hpp>

#include "sim/cli/options.h"
#include "sim/cli/stop_signals.h"
#include "sim/vdut/chip_identities.h"
#include "sim/vdut/vdut.h"

namespace {

constexpr const char* help_text =
    "usage: vdut [--baud N | --rate BYTES_PER_SECOND] [--link PATH] [--chip KEY]\n"
    "\n"
    "Serves one simulated Bluetooth chip (HCI and vendor commands, EEPROM,\n"
    "memory) on a fresh pseudo-terminal. Prints the path a host opens as its\n"
    "serial port, then answers until Ctrl-C or SIGTERM.\n"
    "\n"
    "  --baud N      pace the line like a UART at N baud, 8N1 (N / 10 bytes a\n"
    "                second each way); N is a standard rate such as 115200 or\n"
    "                921600. Without --baud or --rate the line is unpaced.\n"
    "  --rate B      pace the line at B bytes a second each way (1 to 400000).\n"
    "  --link PATH   also make PATH a symbolic link to the pseudo-terminal and\n"
    "                print PATH instead (removed again on exit).\n"
    "  --chip KEY    answer as the chip of a chip model's device key\n"
    "                (hexadecimal, e.g. 0x06108A1C): its IC version record,\n"
    "                local version and strap bits.\n"
    "  --help        show this text.\n";

int usage_error(const std::string& problem) { return zvsim::cli::refuse("vdut", problem); }

}  // namespace

int main(int argc, char** argv)
{
    zvsim::vdut::pty_options options;
    const zvsim::vdut::chip_identity* identity = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(help_text, stdout);
            return 0;
        }
        if (arg != "--baud" && arg != "--rate" && arg != "--link" && arg != "--chip")
            return usage_error("unknown option " + arg);
        if (i + 1 >= argc)
            return usage_error(arg + " needs a value");
        const char* value = argv[++i];
        std::string problem;
        if (arg == "--baud") {
            const auto baud = zvsim::cli::parse_baud(arg, value, problem);
            if (!baud)
                return usage_error(problem);
            options.bytes_per_second = *baud / 10;
        } else if (arg == "--rate") {
            const auto rate = zvsim::cli::parse_number(arg, value, 10, 1, 400000, problem);
            if (!rate)
                return usage_error(problem);
            options.bytes_per_second = static_cast<std::uint32_t>(*rate);
        } else if (arg == "--chip") {
            const auto key = zvsim::cli::parse_number(arg, value, 16, 0, 0xFFFFFFFF, problem);
            if (!key)
                return usage_error(problem);
            identity = zvsim::vdut::find_chip_identity(static_cast<std::uint32_t>(*key));
            if (identity == nullptr)
                return usage_error(arg + " " + value + ": no chip model has this key");
        } else {
            if (*value == '\0')
                return usage_error("--link needs a path");
            options.link_path = value;
        }
    }

    const zvsim::cli::stop_signals stop;

    std::unique_ptr<zvsim::vdut::virtual_dut> dut;
    try {
        dut = zvsim::vdut::virtual_dut::on_pty(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vdut: cannot open a pseudo-terminal: %s\n", e.what());
        return 1;
    }
    if (identity != nullptr) {
        boost::lock_guard<boost::recursive_mutex> guard(dut->hci().mutex());
        zvsim::vdut::apply_identity(dut->hci().chip(), *identity);
    }
    std::printf("%s\n", dut->pty()->path().c_str());
    std::fflush(stdout);

    stop.wait();
    std::fprintf(stderr, "vdut: %zu commands served\n", dut->hci().command_count());
    return 0;
}
