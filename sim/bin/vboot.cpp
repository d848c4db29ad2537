// vboot: serves a simulated boot loader on a pseudo-terminal until stopped.
// For trying the flash programmer by hand; `vboot --help` explains the options.

#include <cstdio>
#include <string>

#include "sim/bootloader/bootloader_uart.h"
#include "sim/cli/options.h"
#include "sim/cli/stop_signals.h"

namespace {

// The boot-loader protocol selects a bank with one byte and checksums at most
// 255 banks; bank addresses are 16 bits.
constexpr std::uint64_t most_banks = 255;
constexpr std::uint64_t largest_bank = 0x10000;

constexpr const char* help_text =
    "usage: vboot [--baud N] [--banks N] [--bank-size N] [--flash-id HEX]\n"
    "\n"
    "Serves a simulated boot loader (flash banks, EEPROM, boot-loader memory)\n"
    "on a fresh pseudo-terminal. Prints the path a host opens as its serial\n"
    "port, then answers until Ctrl-C or SIGTERM.\n"
    "\n"
    "  --baud N        pace the line like a UART at N baud, 8N1 (N / 10 bytes a\n"
    "                  second each way); N is a standard rate such as 115200\n"
    "                  or 921600. Without --baud the line is unpaced.\n"
    "  --banks N       number of flash banks, 1 to 255 (default 4).\n"
    "  --bank-size N   bytes per flash bank, 1 to 65536 (default 65536).\n"
    "  --flash-id HEX  the flash identifier the boot loader reports, 0 to FFFF\n"
    "                  (default BF49).\n"
    "  --help          show this text.\n";

int usage_error(const std::string& problem) { return zvsim::cli::refuse("vboot", problem); }

}  // namespace

int main(int argc, char** argv)
{
    zvsim::bootloader_config config;
    std::uint32_t baud = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(help_text, stdout);
            return 0;
        }
        if (option != "--baud" && option != "--banks" && option != "--bank-size" && option != "--flash-id")
            return usage_error("unknown option " + option);
        if (i + 1 >= argc)
            return usage_error(option + " needs a value");
        const char* value = argv[++i];
        std::string problem;
        if (option == "--baud") {
            const auto b = zvsim::cli::parse_baud(option, value, problem);
            if (!b)
                return usage_error(problem);
            baud = *b;
            continue;
        }
        const bool id = option == "--flash-id";
        const std::uint64_t max = id ? 0xFFFF : option == "--banks" ? most_banks : largest_bank;
        const auto n = zvsim::cli::parse_number(option, value, id ? 16 : 10, id ? 0 : 1, max, problem);
        if (!n)
            return usage_error(problem);
        if (option == "--banks")
            config.bank_count = *n;
        else if (option == "--bank-size")
            config.bank_size = *n;
        else
            config.flash_id = static_cast<std::uint16_t>(*n);
    }

    const zvsim::cli::stop_signals stop;
    std::unique_ptr<zvsim::bootloader_uart> sim;
    try {
        sim = std::make_unique<zvsim::bootloader_uart>(config, baud / 10);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vboot: cannot open a pseudo-terminal: %s\n", e.what());
        return 1;
    }
    std::printf("%s\n", sim->path().c_str());
    std::fflush(stdout);

    stop.wait();
    std::fprintf(stderr, "vboot: %zu commands served\n", sim->core().commands().size());
    return 0;
}
