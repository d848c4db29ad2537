// vboard: serves one simulated test board on a pseudo-terminal until stopped.
// `vboard --help` explains the options.

#include <cstdio>
#include <cstring>
#include <string>

#include "sim/board/virtual_board.h"
#include "sim/cli/options.h"
#include "sim/cli/stop_signals.h"
#include "sim/pty/path_link.h"

namespace {

constexpr const char* help_text =
    "usage: vboard [--model 1] [--site 1|2] [--baud N | --rate BYTES_PER_SECOND] [--link PATH]\n"
    "\n"
    "Serves one simulated power/RF test board (its controller's GPIO lines,\n"
    "SAR converter, board EEPROM and golden-unit radio, over HCI and vendor\n"
    "commands) on a fresh pseudo-terminal. Prints the path a host opens as its\n"
    "serial port, then answers until Ctrl-C or SIGTERM.\n"
    "\n"
    "  --model M     the board model: 1 (the default).\n"
    "  --site S      the site its strap pins report: 1 (the default) or 2.\n"
    "  --baud N      pace the line like a UART at N baud, 8N1; N is a standard\n"
    "                rate. The default is 115200.\n"
    "  --rate B      pace the line at B bytes a second each way (1 to 400000).\n"
    "  --link PATH   also make PATH a symbolic link to the pseudo-terminal and\n"
    "                print PATH instead (removed again on exit).\n"
    "  --help        show this text.\n";

constexpr std::uint32_t default_baud = 115200;

int usage_error(const std::string& problem) { return zvsim::cli::refuse("vboard", problem); }

}  // namespace

int main(int argc, char** argv)
{
    zvsim::vdut::pty_options options;
    options.bytes_per_second = default_baud / 10;
    zvsim::board::board_model model = zvsim::board::board_model::model1;
    int site = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(help_text, stdout);
            return 0;
        }
        if (arg != "--model" && arg != "--site" && arg != "--baud" && arg != "--rate" && arg != "--link")
            return usage_error("unknown option " + arg);
        if (i + 1 >= argc)
            return usage_error(arg + " needs a value");
        const char* value = argv[++i];
        std::string problem;
        if (arg == "--model") {
            if (std::strcmp(value, "1") != 0)
                return usage_error(arg + " " + value + ": the board models served are 1");
            model = zvsim::board::board_model::model1;
        } else if (arg == "--site") {
            const auto n = zvsim::cli::parse_number(arg, value, 10, 1, 2, problem);
            if (!n)
                return usage_error(problem);
            site = static_cast<int>(*n);
        } else if (arg == "--baud") {
            const auto baud = zvsim::cli::parse_baud(arg, value, problem, "115200");
            if (!baud)
                return usage_error(problem);
            options.bytes_per_second = *baud / 10;
        } else if (arg == "--rate") {
            const auto rate = zvsim::cli::parse_number(arg, value, 10, 1, 400000, problem);
            if (!rate)
                return usage_error(problem);
            options.bytes_per_second = static_cast<std::uint32_t>(*rate);
        } else {
            if (*value == '\0')
                return usage_error("--link needs a path");
            options.link_path = value;
        }
    }

    const zvsim::cli::stop_signals stop;

    std::unique_ptr<zvsim::board::virtual_board> board;
    try {
        board = zvsim::board::virtual_board::on_pty(model, site, options);
    } catch (const zvsim::link_refused& e) {
        return usage_error(e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vboard: cannot open a pseudo-terminal: %s\n", e.what());
        return 1;
    }
    std::printf("%s\n", board->dut().pty()->path().c_str());
    std::fflush(stdout);

    stop.wait();
    std::fprintf(stderr, "vboard: %zu commands served\n", board->hci().command_count());
    return 0;
}
