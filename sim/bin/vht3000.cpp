// vht3000: plays the HT3000 auto handler on a pseudo-terminal until stopped.
// `vht3000 --help` explains the options.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "sim/cli/options.h"
#include "sim/cli/stop_signals.h"
#include "sim/handler/ht3000_peer.h"

namespace {

constexpr const char* help_text =
    "usage: vht3000 [--baud N] [--mac HEX12] [--cycles N]\n"
    "\n"
    "Plays the HT3000 auto handler on a fresh pseudo-terminal. Prints the path\n"
    "the station opens as the handler's port, then over and over: announces a\n"
    "DUT (with --mac its address frame first), sends START and NEXT, checking\n"
    "the station's acknowledgements (\"SERIALNO_OK\", \"DOSOK\"), and prints the\n"
    "result line the station sends at the end of the test, until Ctrl-C or\n"
    "SIGTERM. Without an acknowledgement it tries again a second later.\n"
    "\n"
    "  --baud N      pace the line like a UART at N baud, 8N1; N is a standard\n"
    "                rate (default 38400).\n"
    "  --mac HEX12   the DUT's Bluetooth address, 12 hexadecimal digits.\n"
    "  --cycles N    stop after N results (1 to 1000000; default: no end).\n"
    "  --help        show this text.\n";

int usage_error(const std::string& problem) { return zvsim::cli::refuse("vht3000", problem); }

bool is_address(const std::string& text)
{
    if (text.size() != 12)
        return false;
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace std::chrono_literals;
    std::uint32_t bytes_per_second = 3840;
    std::string address;
    std::uint64_t cycles = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(help_text, stdout);
            return 0;
        }
        if (arg != "--baud" && arg != "--mac" && arg != "--cycles")
            return usage_error("unknown option " + arg);
        if (i + 1 >= argc)
            return usage_error(arg + " needs a value");
        const char* value = argv[++i];
        std::string problem;
        if (arg == "--baud") {
            const auto baud = zvsim::cli::parse_baud(arg, value, problem, "38400");
            if (!baud)
                return usage_error(problem);
            bytes_per_second = *baud / 10;
        } else if (arg == "--cycles") {
            const auto n = zvsim::cli::parse_number(arg, value, 10, 1, 1000000, problem);
            if (!n)
                return usage_error(problem);
            cycles = *n;
        } else {
            address = value;
            if (!is_address(address))
                return usage_error("--mac takes 12 hexadecimal digits, not " + address);
        }
    }

    const zvsim::cli::stop_signals stop;

    std::unique_ptr<zvsim::handler::ht3000_peer> peer;
    try {
        peer = std::make_unique<zvsim::handler::ht3000_peer>(bytes_per_second);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vht3000: cannot open a pseudo-terminal: %s\n", e.what());
        return 1;
    }
    std::printf("%s\n", peer->path().c_str());
    std::fflush(stdout);

    std::atomic<bool> stopping{false};
    std::atomic<std::uint64_t> results{0};
    std::thread player([&] {
        while (!stopping && (cycles == 0 || results < cycles)) {
            if (!peer->handshake(address, 2000ms)) {
                if (stopping)
                    break;
                std::fprintf(stderr, "vht3000: no acknowledgement, trying again\n");
                peer->line().discard_input();
                std::this_thread::sleep_for(1s);
                continue;
            }
            std::string result;
            while (!stopping && result.empty())
                result = peer->read_result(1000ms);
            if (result.empty())
                break;
            std::printf("%s\n", result.c_str());
            std::fflush(stdout);
            ++results;
        }
        if (cycles != 0 && results >= cycles)
            ::kill(::getpid(), SIGTERM);
    });

    stop.wait();
    stopping = true;
    peer->line().interrupt_reads();
    player.join();
    std::fprintf(stderr, "vht3000: %llu results taken\n", static_cast<unsigned long long>(results.load()));
    return 0;
}
