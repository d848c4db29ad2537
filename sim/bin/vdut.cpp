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
#include "sim/vdut/vdut.h"

namespace {

constexpr zvsim::cli::option_spec options_table[] = {
    {"--baud", zvsim::cli::value_kind::baud, 0, 0, "--baud N",
     "pace the line like a UART at N baud, 8N1 (N / 10 bytes a\n"
     "second each way); N is a standard rate such as 115200 or\n"
     "921600. Without --baud or --rate the line is unpaced.", false, "an unpaced line", "--rate"},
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
    {"--help", zvsim::cli::value_kind::help, 0, 0, "--help", "show this text.", false},
};

constexpr zvsim::cli::program_spec program = {
    "vdut",
    "[--baud N | --rate BYTES_PER_SECOND] [--link PATH] [--chip KEY]",
    "Serves one simulated Bluetooth chip (HCI and vendor commands, EEPROM,\n"
    "memory) on a fresh pseudo-terminal. Prints the path a host opens as its\n"
    "serial port, then answers until Ctrl-C or SIGTERM.",
    14,
    options_table,
};

}  // namespace

int main(int argc, char** argv)
{
    zvsim::vdut::pty_options options;
    const zvsim::vdut::chip_identity* identity = nullptr;
    const int refused = zvsim::cli::parse_options(
        program, argc, argv, [&](const zvsim::cli::option_spec& option, const zvsim::cli::option_value& value) {
            const std::string name = option.name;
            if (name == "--baud") {
                options.bytes_per_second = static_cast<std::uint32_t>(value.number / 10);
            } else if (name == "--rate") {
                options.bytes_per_second = static_cast<std::uint32_t>(value.number);
            } else if (name == "--chip") {
                identity = zvsim::vdut::find_chip_identity(static_cast<std::uint32_t>(value.number));
                if (identity == nullptr)
                    return name + " " + value.text + ": no chip model has this key";
            } else {
                options.link_path = value.text;
            }
            return std::string();
        });
    if (refused >= 0)
        return refused;

    const zvsim::cli::stop_signals stop;

    std::unique_ptr<zvsim::vdut::virtual_dut> dut;
    try {
        dut = zvsim::vdut::virtual_dut::on_pty(options);
    } catch (const zvsim::link_refused& e) {
        return zvsim::cli::refuse(program.name, e.what());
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
