// vboot: the simulated boot loader on a pseudo-terminal, for trying the flash
// programmer by hand. Prints the device path to open, then serves until it is
// interrupted (Ctrl-C) or its standard input ends.
//
//   vboot [--baud N] [--banks N] [--bank-size N] [--flash-id HEX]
//
// --baud paces the line as that rate with 8N1 framing (0: unpaced, the default).

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <poll.h>
#include <unistd.h>

#include "sim/bootloader/bootloader_uart.h"

namespace {

volatile std::sig_atomic_t interrupted = 0;

void on_signal(int) { interrupted = 1; }

bool read_number(const char* text, int base, unsigned long& out)
{
    char* end = nullptr;
    out = std::strtoul(text, &end, base);
    return end != text && *end == '\0';
}

int usage()
{
    std::fprintf(stderr, "usage: vboot [--baud N] [--banks N] [--bank-size N] [--flash-id HEX]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    zvsim::bootloader_config config;
    unsigned long baud = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return usage();
        unsigned long value = 0;
        const int base = option == "--flash-id" ? 16 : 10;
        if (!read_number(argv[++i], base, value))
            return usage();
        if (option == "--baud")
            baud = value;
        else if (option == "--banks")
            config.bank_count = value;
        else if (option == "--bank-size")
            config.bank_size = value;
        else if (option == "--flash-id")
            config.flash_id = static_cast<std::uint16_t>(value);
        else
            return usage();
    }

    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    zvsim::bootloader_uart sim(config, static_cast<std::uint32_t>(baud / 10));
    std::printf("%s\n", sim.path().c_str());
    std::fflush(stdout);

    pollfd input{STDIN_FILENO, POLLIN, 0};
    while (!interrupted) {
        if (poll(&input, 1, 200) > 0) {
            char buffer[256];
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                break;
        }
    }
    std::fprintf(stderr, "vboot: %zu commands served\n", sim.core().commands().size());
    return 0;
}
