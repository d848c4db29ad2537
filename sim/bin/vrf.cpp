// vrf: serves one simulated MT885x Bluetooth test set on a TCP port of
// 127.0.0.1 until stopped. `vrf --help` explains the options.

#include <cstdio>
#include <memory>
#include <string>

#include "sim/cli/options.h"
#include "sim/cli/stop_signals.h"
#include "sim/rfinst/instrument_core.h"
#include "sim/rfinst/mt885x_model.h"
#include "sim/rfinst/tcp_server.h"

namespace {

constexpr const char* help_text =
    "usage: vrf [--model NAME] [--firmware VERSION] [--board N] [--primary N] [--log]\n"
    "\n"
    "Serves one simulated MT885x Bluetooth test set (identification, status\n"
    "registers, operation modes, CW measurements, script configuration, runs\n"
    "and results, every test passing) on a TCP port of 127.0.0.1 that the\n"
    "system chooses. Prints\n"
    "the settings-store section that makes a station reach it through the LAN\n"
    "form of its GPIB seam, then answers until Ctrl-C or SIGTERM.\n"
    "\n"
    "  --model NAME        MT8852B (default), MT8852A or MT8850A.\n"
    "  --firmware VERSION  the firmware field of the identification (default\n"
    "                      4.16), e.g. 4.14 or C4.16.902c.\n"
    "  --board N           the GPIB board index of the printed section (0 to 15,\n"
    "                      default 0).\n"
    "  --primary N         the primary address of the printed key (0 to 30,\n"
    "                      default 27).\n"
    "  --log               on exit, print every command the host sent, one a\n"
    "                      line, on standard error.\n"
    "  --help              show this text.\n";

int usage_error(const std::string& problem) { return zvsim::cli::refuse("vrf", problem); }

}  // namespace

int main(int argc, char** argv)
{
    std::string model = "MT8852B";
    std::string firmware = "4.16";
    std::uint64_t board = 0;
    std::uint64_t primary = 27;
    bool print_log = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(help_text, stdout);
            return 0;
        }
        if (arg == "--log") {
            print_log = true;
            continue;
        }
        if (arg != "--model" && arg != "--firmware" && arg != "--board" && arg != "--primary")
            return usage_error("unknown option " + arg);
        if (i + 1 >= argc)
            return usage_error(arg + " needs a value");
        const char* value = argv[++i];
        std::string problem;
        if (arg == "--model") {
            model = value;
            if (model != "MT8852B" && model != "MT8852A" && model != "MT8850A")
                return usage_error("--model " + model + ": MT8852B, MT8852A or MT8850A");
        } else if (arg == "--firmware") {
            firmware = value;
            if (firmware.empty() || firmware.find_first_of(",\r\n") != std::string::npos)
                return usage_error("--firmware needs a version without commas");
        } else {
            const std::uint64_t limit = arg == "--board" ? 15 : 30;
            const auto number = zvsim::cli::parse_number(arg, value, 10, 0, limit, problem);
            if (!number)
                return usage_error(problem);
            (arg == "--board" ? board : primary) = *number;
        }
    }

    const zvsim::cli::stop_signals stop;

    zvsim::rfinst::mt885x_model instrument;
    instrument.model = model;
    instrument.firmware = firmware;
    // Every test passes: a result line per test and an extended line per sub-result.
    for (const char* test : {"OP", "PC", "IC", "CD", "SS", "MS", "MI", "MP", "ERP", "ECM", "EDP", "EBS", "EFS",
                             "EMP", "LEOP", "LEICD", "LEMI", "LESS", "LEPRI", "LEMP"}) {
        instrument.results.push_back(std::string(test) + "0,TRUE,PASS");
        for (const char* hop : {"HOPOFF", "HOPON"}) {
            for (const char* channel : {"L", "M", "H", "ALL", "ANY"}) {
                for (const char* bound : {"", "MIN", "MAX"}) {
                    instrument.results.push_back("X" + std::string(test) + "," + hop + channel + bound + ",TRUE,PASS");
                }
            }
        }
    }
    zvsim::rfinst::instrument_core core(instrument);
    std::unique_ptr<zvsim::rfinst::tcp_server> server;
    try {
        server = std::make_unique<zvsim::rfinst::tcp_server>(core);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vrf: cannot listen: %s\n", e.what());
        return 1;
    }
    std::printf("[GPIB%llu]\n%llu=%s\n", static_cast<unsigned long long>(board),
                static_cast<unsigned long long>(primary), server->address().c_str());
    std::fflush(stdout);

    stop.wait();
    server->stop();
    if (print_log) {
        for (const auto& command : core.log()) {
            std::fprintf(stderr, "%s\n", command.c_str());
        }
    }
    std::fprintf(stderr, "vrf: %zu commands served\n", core.command_count());
    return 0;
}
