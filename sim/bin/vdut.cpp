// vdut: serves one simulated chip on a pseudo-terminal until stopped.
// `vdut --help` explains the options.

#include <cstdio>
#include <string>

#include <boost/thread/lock_guard.hpp>

#include "sim/cli/option_table.h"
#include "sim/cli/options.h"
#include "sim/cli/stop_signals.h"
#include "sim/pty/path_link.h"
#include "sim/vdut/chip_identities.h"
#include "sim/vdut/switching_dut.h"
#include "sim/vdut/vdut.h"

namespace {

// main compares the chosen text with "boot" and treats the other one as firmware, so a third mode
// would need handling there.
constexpr const char* start_modes[] = {"firmware", "boot"};
constexpr zvsim::cli::choice_spec start_choice = {start_modes, "the chip starts in firmware or boot"};

constexpr zvsim::cli::option_spec options_table[] = {
    {"--baud", zvsim::cli::value_kind::baud, 0, 0, "--baud N",
     "pace the line like a UART at N baud, 8N1 (N / 10 bytes a\n"
     "second each way); N is any rate the station opens,\n"
     "standard or not (115200, 921600, 28800). Without --baud\n"
     "or --rate the line is unpaced.", false, "an unpaced line", "--rate"},
    {"--rate", zvsim::cli::value_kind::decimal, 1, 400000, "--rate B",
     "pace the line at B bytes a second each way (1 to 400000).", false},
    {"--link", zvsim::cli::value_kind::path, 0, 0, "--link PATH",
     "also make PATH a symbolic link to the pseudo-terminal and\n"
     "print PATH instead (removed again on exit). A symbolic\n"
     "link at PATH is replaced; anything else there is refused.", false},
    {"--chip", zvsim::cli::value_kind::hexadecimal, 0, 0xFFFFFFFF, "--chip KEY",
     "answer as the chip of a chip model's device key\n"
     "(hexadecimal, e.g. 0x06108A1C): its IC version record,\n"
     "local version and strap bits.", false},
    {"--switching", zvsim::cli::value_kind::choice, 0, 0, "--switching S",
     "serve a chip that runs its firmware or its boot loader on\n"
     "the one line, starting in S (firmware or boot): 0xFC37\n"
     "enters the boot loader, the frame 3C 66 75 01 75 01 3C 5A\n"
     "returns to the firmware.", false, nullptr, nullptr, &start_choice},
    {"--help", zvsim::cli::value_kind::help, 0, 0, "--help", "show this text.", false},
};

constexpr zvsim::cli::program_spec program = {
    "vdut",
    "[--baud N | --rate BYTES_PER_SECOND] [--link PATH] [--chip KEY] [--switching S]",
    "Serves one simulated Bluetooth chip (HCI and vendor commands, EEPROM,\n"
    "memory) on a fresh pseudo-terminal. Prints the path a host opens as its\n"
    "serial port, then answers until Ctrl-C or SIGTERM.",
    16,
    options_table,
};

}  // namespace

int main(int argc, char** argv)
{
    // Without --baud or --rate the pace keeps the default of this structure; unlike vboard, no
    // rate is set here.
    zvsim::vdut::pty_options options;
    // Null means no --chip was given, and the chip then keeps the identity it was built with.
    const zvsim::vdut::chip_identity* identity = nullptr;
    std::string switching;   // empty: the firmware alone
    const int refused = zvsim::cli::parse_options(
        program, argc, argv, [&](const zvsim::cli::option_spec& option, const zvsim::cli::option_value& value) {
            const std::string name = option.name;
            if (name == "--baud") {
                // Both pacing options end in the same field, in bytes a second: --baud 921600
                // becomes 92160, while --rate is stored as given.
                options.bytes_per_second = zvsim::cli::uart_bytes_per_second(static_cast<std::uint32_t>(value.number));
            } else if (name == "--rate") {
                options.bytes_per_second = static_cast<std::uint32_t>(value.number);
            } else if (name == "--chip") {
                // The key is looked up while parsing, so an unknown one is refused with a message
                // before a pseudo-terminal is opened.
                identity = zvsim::vdut::find_chip_identity(static_cast<std::uint32_t>(value.number));
                if (identity == nullptr)
                    return name + " " + value.text + ": no chip model has this key";
            } else if (name == "--switching") {
                switching = value.text;
            } else {
                options.link_path = value.text;
            }
            // An empty text accepts the option; a non-empty one, as for an unknown chip key, is
            // the reason for refusing it.
            return std::string();
        });
    if (refused >= 0)
        return refused;

    // Declared before the chip objects, so they are destroyed first when main returns.
    const zvsim::cli::stop_signals stop;

    // Once the try block has succeeded, exactly one of these two pointers is set. The code below
    // relies on that: it tests one and uses the other without a check.
    std::unique_ptr<zvsim::vdut::virtual_dut> dut;
    std::unique_ptr<zvsim::vdut::switching_dut> chip;
    try {
        if (switching.empty())
            dut = zvsim::vdut::virtual_dut::on_pty(options);
        else
            chip = std::make_unique<zvsim::vdut::switching_dut>(options);
    } catch (const zvsim::link_refused& e) {
        // A link path that cannot be used is reported as a refused option, apart from a failure to
        // open the pseudo-terminal, which returns 1.
        return zvsim::cli::refuse(program.name, e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vdut: cannot open a pseudo-terminal: %s\n", e.what());
        return 1;
    }
    // The reference points into whichever object was created, so it stays valid until main returns
    // and can still be used for the count at the end.
    zvsim::vdut::controller& hci = dut ? dut->hci() : chip->hci();
    if (identity != nullptr) {
        // The line is already open at this point, so the chip's state is changed under the
        // controller's mutex. The block releases the lock before the chip is powered and before
        // main waits.
        boost::lock_guard<boost::recursive_mutex> guard(hci.mutex());
        zvsim::vdut::apply_identity(hci.chip(), *identity);
    }
    // The second argument is true for --switching boot and false for firmware. Power comes on
    // after the identity is applied and before the path is printed, so a host that waits for the
    // path finds the chip already set up and running.
    if (chip)
        chip->set_power(true, switching == "boot");
    std::printf("%s\n", dut ? dut->pty()->path().c_str() : chip->pty().path().c_str());
    // Flushed because main blocks next, and a path left in the buffer would not reach a reader on
    // a pipe.
    std::fflush(stdout);

    stop.wait();
    std::fprintf(stderr, "vdut: %zu commands served\n", hci.command_count());
    return 0;
}
