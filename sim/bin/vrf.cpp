// vrf: serves one simulated MT885x or N4010A Bluetooth test set on a TCP
// port of 127.0.0.1 until stopped. `vrf --help` explains the options.

#include <cstdio>
#include <memory>
#include <string>

#include "sim/cli/option_table.h"
#include "sim/cli/stop_signals.h"
#include "sim/rfinst/instrument_core.h"
#include "sim/rfinst/mt885x_model.h"
#include "sim/rfinst/n4010_model.h"
#include "sim/rfinst/tcp_server.h"

namespace {

// Builds both instrument models, picks one by name and puts it behind a command core that a TCP
// server feeds. The models, the core and the server are declared in that order because each uses
// the one before it, and they are destroyed in reverse. Main prints where the server listens,
// waits for a signal, stops the server and only then reads the core's log and count. These model
// names are the accepted choices; main compares with n4010a exactly, so that spelling has to stay
// the same in both places.
constexpr const char* instrument_models[] = {"MT8852B", "MT8852A", "MT8850A", "n4010a"};
// The text repeats the array's names for the reader and is not derived from it, so a new model has
// to be added to both.
constexpr zvsim::cli::choice_spec model_choice = {instrument_models, "MT8852B, MT8852A, MT8850A or n4010a"};

constexpr zvsim::cli::option_spec options_table[] = {
    {"--model", zvsim::cli::value_kind::choice, 0, 0, "--model NAME",
     "MT8852B (default), MT8852A, MT8850A or n4010a (an\n"
     "Agilent N4010A).", false, nullptr, nullptr, &model_choice},
    {"--firmware", zvsim::cli::value_kind::text, 0, 0, "--firmware VERSION",
     "the firmware field of the identification (default\n"
     "4.16, A.05.03.00 for the N4010A), e.g. 4.14 or\n"
     "C4.16.902c.", false},
    {"--endless-run", zvsim::cli::value_kind::flag, 0, 0, "--endless-run",
     "N4010A: a started test plan never ends.", false},
    {"--sticky-link", zvsim::cli::value_kind::flag, 0, 0, "--sticky-link",
     "N4010A: the link to the DUT never drops.", false},
    {"--board", zvsim::cli::value_kind::decimal, 0, 15, "--board N",
     "the GPIB board index of the printed section (0 to 15,\n"
     "default 0).", false},
    {"--primary", zvsim::cli::value_kind::decimal, 0, 30, "--primary N",
     "the primary address of the printed key (0 to 30,\n"
     "default 27).", false},
    {"--log", zvsim::cli::value_kind::flag, 0, 0, "--log",
     "on exit, print every command the host sent, one a\n"
     "line, on standard error.", false},
    {"--help", zvsim::cli::value_kind::help, 0, 0, "--help", "show this text.", false},
};

constexpr zvsim::cli::program_spec program = {
    "vrf",
    "[--model NAME] [--firmware VERSION] [--endless-run] [--sticky-link]\n"
    "           [--board N] [--primary N] [--log]",
    "Serves one simulated MT885x Bluetooth test set (identification, status\n"
    "registers, operation modes, CW measurements, script configuration, runs\n"
    "and results, every test passing) or N4010A (identification, options,\n"
    "error queue, RF analyser and link personalities, a test plan of\n"
    "sequences, runs and results, every instance passing) on a TCP port of\n"
    "127.0.0.1 that the system chooses. Prints\n"
    "the settings-store section that makes a station reach it through the LAN\n"
    "form of its GPIB seam, then answers until Ctrl-C or SIGTERM.",
    20,
    options_table,
};

}  // namespace

int main(int argc, char** argv)
{
    std::string model = "MT8852B";
    // Empty means not given, which lets each model fall back to its own default further down.
    std::string firmware;
    bool endless_run = false;
    bool sticky_link = false;
    std::uint64_t board = 0;
    std::uint64_t primary = 27;
    bool print_log = false;
    const int refused = zvsim::cli::parse_options(
        program, argc, argv, [&](const zvsim::cli::option_spec& option, const zvsim::cli::option_value& value) {
            const std::string name = option.name;
            if (name == "--model") {
                model = value.text;
            } else if (name == "--firmware") {
                // The identification is a comma-separated line: a comma would add a field and a CR
                // or LF would cut the answer short. Empty is refused because it already means not
                // given.
                if (value.text.empty() || value.text.find_first_of(",\r\n") != std::string::npos)
                    return std::string("--firmware needs a version without commas");
                firmware = value.text;
            } else if (name == "--endless-run") {
                endless_run = true;
            } else if (name == "--sticky-link") {
                sticky_link = true;
            } else if (name == "--board") {
                board = value.number;
            } else if (name == "--primary") {
                primary = value.number;
            } else {
                // Reached by --log alone as the table stands; an option added without its own
                // branch would switch the log on.
                print_log = true;
            }
            return std::string();
        });
    if (refused >= 0)
        return refused;

    const zvsim::cli::stop_signals stop;

    zvsim::rfinst::n4010_model n4010;
    zvsim::rfinst::mt885x_model instrument;
    // The choice decides which settings count: --endless-run and --sticky-link change only the
    // N4010A model and have no effect on an MT885x.
    const bool is_n4010 = model == "n4010a";
    if (is_n4010) {
        // Without --firmware the model keeps the version it was built with.
        if (!firmware.empty())
            n4010.firmware = firmware;
        // The negative count stands for a run that never finishes, however often the host polls
        // it; the link setting below works the same way.
        if (endless_run)
            n4010.run_busy_polls = -1;
        if (sticky_link)
            n4010.link_drop_polls = -1;
    }
    // Filled in even when the N4010A is served; the core then never gets this model.
    instrument.model = model;
    instrument.firmware = firmware.empty() ? "4.16" : firmware;
    // Every test passes: a result line per test and an extended line per sub-result.
    for (const char* test : {"OP", "PC", "IC", "CD", "SS", "MS", "MI", "MP", "ERP", "ECM", "EDP", "EBS", "EFS",
                             "EMP", "LEOP", "LEICD", "LEMI", "LESS", "LEPRI", "LEMP"}) {
        // Each of the 20 tests gives 31 lines, this one and 2 x 5 x 3 = 30 extended ones, 620 in
        // all. For OP this line is OP0,TRUE,PASS.
        instrument.results.push_back(std::string(test) + "0,TRUE,PASS");
        for (const char* hop : {"HOPOFF", "HOPON"}) {
            for (const char* channel : {"L", "M", "H", "ALL", "ANY"}) {
                // The empty bound gives the line without a suffix, so OP with HOPOFF and L yields
                // XOP,HOPOFFL,TRUE,PASS, then the same with HOPOFFLMIN and HOPOFFLMAX.
                for (const char* bound : {"", "MIN", "MAX"}) {
                    instrument.results.push_back("X" + std::string(test) + "," + hop + channel + bound + ",TRUE,PASS");
                }
            }
        }
    }
    // The two models are different types, so both sides are cast to their common base; the result
    // refers to the chosen model and copies nothing.
    zvsim::rfinst::instrument_core core(is_n4010 ? static_cast<zvsim::rfinst::instrument_model&>(n4010)
                                                 : static_cast<zvsim::rfinst::instrument_model&>(instrument));
    std::unique_ptr<zvsim::rfinst::tcp_server> server;
    try {
        server = std::make_unique<zvsim::rfinst::tcp_server>(core);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vrf: cannot listen: %s\n", e.what());
        return 1;
    }
    // With the defaults this prints the section [GPIB0] and the key 27 with the server's address
    // as its value.
    std::printf("[GPIB%llu]\n%llu=%s\n", static_cast<unsigned long long>(board),
                static_cast<unsigned long long>(primary), server->address().c_str());
    std::fflush(stdout);

    stop.wait();
    // Comes before the log is read, so that no connection adds commands while the loop below walks
    // it.
    server->stop();
    // The flag is not passed to the core; it decides only whether the commands are printed, and
    // the count below appears either way.
    if (print_log) {
        for (const auto& command : core.log()) {
            std::fprintf(stderr, "%s\n", command.c_str());
        }
    }
    std::fprintf(stderr, "vrf: %zu commands served\n", core.command_count());
    return 0;
}
