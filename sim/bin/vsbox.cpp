// vsbox: serves one simulated PKX shielding box on a pseudo-terminal until stopped.
// `vsbox --help` explains the options.

#include <cstdio>
#include <string>

#include "sim/cli/option_table.h"
#include "sim/cli/options.h"
#include "sim/cli/stop_signals.h"
#include "sim/sbox/pkx_box.h"

namespace {

// Turns the options into a line speed, a lid position and a set of faults, gives them to one
// simulated box and waits for a signal while the box answers. The box is fully set up before its
// path is printed, so a station that learns the port from that line meets the chosen state from
// its first command. The box stays alive until the closing line has read its command count and lid
// position.
constexpr zvsim::cli::option_spec options_table[] = {
    {"--baud", zvsim::cli::value_kind::baud, 0, 0, "--baud N",
     "pace the line like a UART at N baud, 8N1; N is any rate\n"
     "the station opens, standard or not (default 9600).", false, "9600"},
    {"--closed", zvsim::cli::value_kind::flag, 0, 0, "--closed", "start with the lid closed (default open).", false},
    {"--crlf", zvsim::cli::value_kind::flag, 0, 0, "--crlf", "end the box's lines with CR LF instead of CR.", false},
    {"--no-status", zvsim::cli::value_kind::flag, 0, 0, "--no-status", "answer with the echo only (a lost status line).",
     false},
    {"--wrong-case", zvsim::cli::value_kind::flag, 0, 0, "--wrong-case", "send the status line in lower case.", false},
    {"--delay", zvsim::cli::value_kind::decimal, 0, 10000, "--delay MS",
     "wait MS milliseconds (0 to 10000) before each answer.", false},
    {"--help", zvsim::cli::value_kind::help, 0, 0, "--help", "show this text.", false},
};

constexpr zvsim::cli::program_spec program = {
    "vsbox",
    "[--baud N] [--closed] [--crlf] [--no-status] [--wrong-case] [--delay MS]",
    "Serves one simulated PKX shielding box on a fresh pseudo-terminal. Prints\n"
    "the path the station opens as the box's port, then answers \"OPEN\",\n"
    "\"CLOSE\" and \"Status\" (each ending with CR) with the echo of the command\n"
    "and the lid's status line until Ctrl-C or SIGTERM.",
    15,
    options_table,
};

}  // namespace

int main(int argc, char** argv)
{
    // 9600 baud at 10 bits a byte (start, eight data, stop) is 960 bytes a second, in step with
    // the default in the help text.
    std::uint32_t bytes_per_second = 960;
    bool closed = false;
    zvsim::sbox::box_faults faults;
    // Each fault option sets its own field, so several can be combined, such as --crlf with
    // --delay 500. The last branch takes --delay because nothing else is left; a new option needs
    // a branch before it. The empty string returned at the end means the option was accepted.
    const int refused = zvsim::cli::parse_options(
        program, argc, argv, [&](const zvsim::cli::option_spec& option, const zvsim::cli::option_value& value) {
            const std::string name = option.name;
            if (name == "--baud")
                bytes_per_second = zvsim::cli::uart_bytes_per_second(static_cast<std::uint32_t>(value.number));
            else if (name == "--closed")
                closed = true;
            else if (name == "--crlf")
                faults.line_feed = true;
            else if (name == "--no-status")
                faults.missing_status = true;
            else if (name == "--wrong-case")
                faults.wrong_case = true;
            else
                faults.answer_plan.delay = std::chrono::milliseconds(value.number);
            return std::string();
        });
    // 0 or more is the exit code of a run that ends here, before any pseudo-terminal is opened.
    if (refused >= 0)
        return refused;

    const zvsim::cli::stop_signals stop;

    std::unique_ptr<zvsim::sbox::pkx_box> box;
    try {
        // Opening can throw, and catching it here turns the failure into a message and exit code
        // 1.
        box = std::make_unique<zvsim::sbox::pkx_box>(bytes_per_second);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vsbox: cannot open a pseudo-terminal: %s\n", e.what());
        return 1;
    }
    box->set_lid_closed(closed);
    box->set_faults(faults);
    std::printf("%s\n", box->path().c_str());
    // A script that reads the path through a pipe would wait in vain without the flush, since the
    // program goes on running.
    std::fflush(stdout);

    stop.wait();
    // The lid is read from the box and not from the option, so it shows where the box stands at
    // the end of the run.
    std::fprintf(stderr, "vsbox: %zu commands served, lid %s\n", box->commands().size(),
                 box->lid_closed() ? "closed" : "open");
    return 0;
}
