// vboot: serves a simulated boot loader on a pseudo-terminal until stopped.
// For trying the flash programmer by hand; `vboot --help` explains the options.

#include <cstdio>
#include <string>

#include "sim/bootloader/bootloader_uart.h"
#include "sim/cli/option_table.h"
#include "sim/cli/options.h"
#include "sim/cli/stop_signals.h"

namespace {

// The boot-loader protocol selects a bank with one byte and checksums at most
// 255 banks; bank addresses are 16 bits.
constexpr std::uint64_t most_banks = 255;
// 16-bit addresses run from 0 to 0xFFFF, which makes 65536 bytes; the limit itself no longer fits
// in 16 bits, hence the wider type.
constexpr std::uint64_t largest_bank = 0x10000;

// The limits in the rows let main narrow the numbers without loss: --flash-id stops at 0xFFFF, the
// largest value its 16-bit field can hold.
constexpr zvsim::cli::option_spec options_table[] = {
    {"--baud", zvsim::cli::value_kind::baud, 0, 0, "--baud N",
     "pace the line like a UART at N baud, 8N1 (N / 10 bytes a\n"
     "second each way); N is any rate the station opens,\n"
     "standard or not (115200, 921600, 28800). Without --baud\n"
     "the line is unpaced.", false, "an unpaced line"},
    {"--banks", zvsim::cli::value_kind::decimal, 1, most_banks, "--banks N",
     "number of flash banks, 1 to 255 (default 4).", false},
    {"--bank-size", zvsim::cli::value_kind::decimal, 1, largest_bank, "--bank-size N",
     "bytes per flash bank, 1 to 65536 (default 65536).", false},
    {"--flash-id", zvsim::cli::value_kind::hexadecimal, 0, 0xFFFF, "--flash-id HEX",
     "the flash identifier the boot loader reports, 0 to FFFF\n"
     "(default BF49).", false},
    {"--help", zvsim::cli::value_kind::help, 0, 0, "--help", "show this text.", false},
};

constexpr zvsim::cli::program_spec program = {
    "vboot",
    "[--baud N] [--banks N] [--bank-size N] [--flash-id HEX]",
    "Serves a simulated boot loader (flash banks, EEPROM, boot-loader memory)\n"
    "on a fresh pseudo-terminal. Prints the path a host opens as its serial\n"
    "port, then answers until Ctrl-C or SIGTERM.",
    16,
    options_table,
};

}  // namespace

int main(int argc, char** argv)
{
    // Options that are not given leave the configuration's own defaults in place.
    zvsim::bootloader_config config;
    // Stays 0 without --baud, and that 0 stands for the unpaced line.
    std::uint32_t baud = 0;
    // Options are gathered first and the simulator is built from them afterwards, so their order
    // on the command line does not matter to the result.
    const int refused = zvsim::cli::parse_options(
        program, argc, argv, [&](const zvsim::cli::option_spec& option, const zvsim::cli::option_value& value) {
            // The copy to a string makes the comparisons below compare characters rather than
            // pointers. The last branch takes the flash identifier without testing for its name,
            // so a further option needs a test ahead of it.
            const std::string name = option.name;
            if (name == "--baud")
                baud = static_cast<std::uint32_t>(value.number);
            else if (name == "--banks")
                config.bank_count = value.number;
            else if (name == "--bank-size")
                config.bank_size = value.number;
            else
                config.flash_id = static_cast<std::uint16_t>(value.number);
            return std::string();
        });
    // Zero counts as an end too: a result of 0 or more is returned as the exit code before a
    // pseudo-terminal is opened.
    if (refused >= 0)
        return refused;

    const zvsim::cli::stop_signals stop;
    std::unique_ptr<zvsim::bootloader_uart> sim;
    try {
        // The rate is converted from baud to bytes a second here: 115200 baud at ten bits a byte
        // is 11520.
        sim = std::make_unique<zvsim::bootloader_uart>(config, zvsim::cli::uart_bytes_per_second(baud));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vboot: cannot open a pseudo-terminal: %s\n", e.what());
        return 1;
    }
    std::printf("%s\n", sim->path().c_str());
    // The path must leave the buffer before main blocks in the wait, or a program reading it
    // through a pipe would hang.
    std::fflush(stdout);

    // Blocks main until a stop is requested; the simulator is destroyed on return, before the stop
    // object declared ahead of it.
    stop.wait();
    std::fprintf(stderr, "vboot: %zu commands served\n", sim->core().commands().size());
    return 0;
}
