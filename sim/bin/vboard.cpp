// vboard: serves one simulated test board on a pseudo-terminal until stopped.
// `vboard --help` explains the options.

#include <cstdio>
#include <string>

#include "sim/board/virtual_board.h"
#include "sim/cli/option_table.h"
#include "sim/cli/options.h"
#include "sim/cli/stop_signals.h"
#include "sim/pty/path_link.h"

namespace {

// These texts are matched again by name in main, so a model added here also needs a branch there;
// otherwise it would be served as model 1.
constexpr const char* board_models[] = {"1", "2", "2.5"};
constexpr zvsim::cli::choice_spec model_choice = {board_models, "the board models served are 1, 2 and 2.5"};

constexpr zvsim::cli::option_spec options_table[] = {
    {"--model", zvsim::cli::value_kind::choice, 0, 0, "--model M",
     "the board model: 1 (the default), 2 or 2.5.", false,
     nullptr, nullptr, &model_choice},
    {"--site", zvsim::cli::value_kind::decimal, 1, 2, "--site S",
     "the site its strap pins report: 1 (the default) or 2.", false},
    {"--baud", zvsim::cli::value_kind::baud, 0, 0, "--baud N",
     "pace the line like a UART at N baud, 8N1; N is any rate\n"
     "the station opens, standard or not (28800 too). The\n"
     "default is 115200.", false, "115200", "--rate"},
    {"--rate", zvsim::cli::value_kind::decimal, 1, 400000, "--rate B",
     "pace the line at B bytes a second each way (1 to 400000).", false},
    {"--link", zvsim::cli::value_kind::path, 0, 0, "--link PATH",
     "also make PATH a symbolic link to the pseudo-terminal and\n"
     "print PATH instead (removed again on exit).", false},
    {"--help", zvsim::cli::value_kind::help, 0, 0, "--help", "show this text.", false},
};

constexpr zvsim::cli::program_spec program = {
    "vboard",
    "[--model 1|2|2.5] [--site 1|2] [--baud N | --rate BYTES_PER_SECOND] [--link PATH]",
    "Serves one simulated power/RF test board (its controller's GPIO lines,\n"
    "SAR converter, board EEPROM and golden-unit radio, over HCI and vendor\n"
    "commands) on a fresh pseudo-terminal. Prints the path a host opens as its\n"
    "serial port, then answers until Ctrl-C or SIGTERM.",
    14,
    options_table,
};

// In bits per second; main divides it by 10, because 8N1 sends a start bit, eight data bits and a
// stop bit for each byte.
constexpr std::uint32_t default_baud = 115200;

}  // namespace

int main(int argc, char** argv)
{
    zvsim::vdut::pty_options options;
    // The default pace, 115200 / 10 = 11520 bytes a second, is set before parsing so that --baud
    // or --rate can overwrite it.
    options.bytes_per_second = default_baud / 10;
    zvsim::board::board_model model = zvsim::board::board_model::model1;
    int site = 1;
    // The callback stores one accepted option at a time into the locals above. A result of 0 or
    // more is the exit code to end with; a negative one means carry on.
    const int refused = zvsim::cli::parse_options(
        program, argc, argv, [&](const zvsim::cli::option_spec& option, const zvsim::cli::option_value& value) {
            const std::string name = option.name;
            // Model 1 is the fallback of this chain, so the text "1" needs no test of its own. The
            // last branch of the outer chain likewise takes what is left, the link path; a new
            // option needs its own test before it.
            if (name == "--model")
                model = value.text == "2"     ? zvsim::board::board_model::model2
                        : value.text == "2.5" ? zvsim::board::board_model::model2_5
                                              : zvsim::board::board_model::model1;
            else if (name == "--site")
                site = static_cast<int>(value.number);
            else if (name == "--baud")
                options.bytes_per_second = zvsim::cli::uart_bytes_per_second(static_cast<std::uint32_t>(value.number));
            else if (name == "--rate")
                options.bytes_per_second = static_cast<std::uint32_t>(value.number);
            else
                options.link_path = value.text;
            return std::string();
        });
    if (refused >= 0)
        return refused;

    // Constructed before the board, so it is destroyed after it and still exists while the board
    // shuts down.
    const zvsim::cli::stop_signals stop;

    // Declared outside the try block because the board has to live until main returns.
    std::unique_ptr<zvsim::board::virtual_board> board;
    try {
        // The handlers are tried in order, so the refused link comes before the general one and
        // gets its own message instead of the pseudo-terminal one.
        board = zvsim::board::virtual_board::on_pty(model, site, options);
    } catch (const zvsim::link_refused& e) {
        return zvsim::cli::refuse("vboard", e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vboard: cannot open a pseudo-terminal: %s\n", e.what());
        return 1;
    }
    std::printf("%s\n", board->dut().pty()->path().c_str());
    // Output to a pipe is normally held in a buffer, and main blocks next; without the flush a
    // script waiting for the path would not get it.
    std::fflush(stdout);

    stop.wait();
    // The count goes to stderr, which leaves the path as the one line main itself prints on stdout
    // while serving.
    std::fprintf(stderr, "vboard: %zu commands served\n", board->hci().command_count());
    return 0;
}
