// vsbox: serves one simulated PKX shielding box on a pseudo-terminal until stopped.
// `vsbox --help` explains the options.

#include <cstdio>
#include <string>

#include "sim/cli/options.h"
#include "sim/cli/stop_signals.h"
#include "sim/sbox/pkx_box.h"

namespace {

constexpr const char* help_text =
    "usage: vsbox [--baud N] [--closed] [--crlf] [--no-status] [--wrong-case] [--delay MS]\n"
    "\n"
    "Serves one simulated PKX shielding box on a fresh pseudo-terminal. Prints\n"
    "the path the station opens as the box's port, then answers \"OPEN\",\n"
    "\"CLOSE\" and \"Status\" (each ending with CR) with the echo of the command\n"
    "and the lid's status line until Ctrl-C or SIGTERM.\n"
    "\n"
    "  --baud N       pace the line like a UART at N baud, 8N1; N is a standard\n"
    "                 rate (default 9600).\n"
    "  --closed       start with the lid closed (default open).\n"
    "  --crlf         end the box's lines with CR LF instead of CR.\n"
    "  --no-status    answer with the echo only (a lost status line).\n"
    "  --wrong-case   send the status line in lower case.\n"
    "  --delay MS     wait MS milliseconds (0 to 10000) before each answer.\n"
    "  --help         show this text.\n";

int usage_error(const std::string& problem) { return zvsim::cli::refuse("vsbox", problem); }

}  // namespace

int main(int argc, char** argv)
{
    std::uint32_t bytes_per_second = 960;
    bool closed = false;
    zvsim::sbox::box_faults faults;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(help_text, stdout);
            return 0;
        }
        if (arg == "--closed") {
            closed = true;
            continue;
        }
        if (arg == "--crlf") {
            faults.line_feed = true;
            continue;
        }
        if (arg == "--no-status") {
            faults.missing_status = true;
            continue;
        }
        if (arg == "--wrong-case") {
            faults.wrong_case = true;
            continue;
        }
        if (arg != "--baud" && arg != "--delay")
            return usage_error("unknown option " + arg);
        if (i + 1 >= argc)
            return usage_error(arg + " needs a value");
        const char* value = argv[++i];
        std::string problem;
        if (arg == "--baud") {
            const auto baud = zvsim::cli::parse_baud(arg, value, problem, "9600");
            if (!baud)
                return usage_error(problem);
            bytes_per_second = *baud / 10;
        } else {
            const auto ms = zvsim::cli::parse_number(arg, value, 10, 0, 10000, problem);
            if (!ms)
                return usage_error(problem);
            faults.answer_plan.delay = std::chrono::milliseconds(*ms);
        }
    }

    const zvsim::cli::stop_signals stop;

    std::unique_ptr<zvsim::sbox::pkx_box> box;
    try {
        box = std::make_unique<zvsim::sbox::pkx_box>(bytes_per_second);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vsbox: cannot open a pseudo-terminal: %s\n", e.what());
        return 1;
    }
    box->set_lid_closed(closed);
    box->set_faults(faults);
    std::printf("%s\n", box->path().c_str());
    std::fflush(stdout);

    stop.wait();
    std::fprintf(stderr, "vsbox: %zu commands served, lid %s\n", box->commands().size(),
                 box->lid_closed() ? "closed" : "open");
    return 0;
}
