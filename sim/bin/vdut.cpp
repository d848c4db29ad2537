// vdut: serves one simulated chip on a pseudo-terminal until stopped.
//
//   vdut [--baud N | --rate BYTES_PER_SECOND] [--link PATH]
//
// Prints the path a host opens (the slave device, or the symbolic link given
// with --link), then answers HCI and vendor commands on it. --baud paces the
// line at N / 10 bytes per second (8N1); --rate sets the byte rate directly.
// Ctrl-C or SIGTERM stops it.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "sim/vdut/vdut.h"

namespace {

volatile std::sig_atomic_t stop_requested = 0;

void on_signal(int) { stop_requested = 1; }

int usage(const char* program)
{
    std::fprintf(stderr, "usage: %s [--baud N | --rate BYTES_PER_SECOND] [--link PATH]\n", program);
    return 2;
}

bool parse_number(const char* text, std::uint32_t& value)
{
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || v > 0xFFFFFFFFul)
        return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    zvsim::vdut::pty_options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return usage(argv[0]);
        std::uint32_t value = 0;
        if (arg == "--baud" && parse_number(argv[i + 1], value))
            options.bytes_per_second = value / 10;
        else if (arg == "--rate" && parse_number(argv[i + 1], value))
            options.bytes_per_second = value;
        else if (arg == "--link")
            options.link_path = argv[i + 1];
        else
            return usage(argv[0]);
        ++i;
    }

    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);

    std::unique_ptr<zvsim::vdut::virtual_dut> dut;
    try {
        dut = zvsim::vdut::virtual_dut::on_pty(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vdut: cannot open a pseudo-terminal: %s\n", e.what());
        return 1;
    }
    std::printf("%s\n", dut->pty()->path().c_str());
    std::fflush(stdout);

    while (stop_requested == 0)
        pause();
    std::fprintf(stderr, "vdut: %zu commands served\n", dut->hci().command_count());
    return 0;
}
