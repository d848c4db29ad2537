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

#include "sim/cli/option_table.h"
#include "sim/cli/options.h"
#include "sim/cli/stop_signals.h"
#include "sim/handler/ht3000_peer.h"

namespace {

// A player thread repeats the handshake and the wait for a result on the pseudo-terminal while
// main waits for a signal. The two share the peer, the stop flag and the result count, which all
// live in main, so main has to join the thread before it returns. Reaching the cycle limit ends
// the run the same way as Ctrl-C: either wakes main, which sets the flag, interrupts the pending
// read, joins and prints the count.
constexpr zvsim::cli::option_spec options_table[] = {
    {"--baud", zvsim::cli::value_kind::baud, 0, 0, "--baud N",
     "pace the line like a UART at N baud, 8N1; N is any rate\n"
     "the station opens, standard or not (default 38400).", false, "38400"},
    {"--mac", zvsim::cli::value_kind::text, 0, 0, "--mac HEX12", "the DUT's Bluetooth address, 12 hexadecimal digits.",
     false},
    {"--cycles", zvsim::cli::value_kind::decimal, 1, 1000000, "--cycles N",
     "stop after N results (1 to 1000000; default: no end).", false},
    {"--help", zvsim::cli::value_kind::help, 0, 0, "--help", "show this text.", false},
};

constexpr zvsim::cli::program_spec program = {
    "vht3000",
    "[--baud N] [--mac HEX12] [--cycles N]",
    "Plays the HT3000 auto handler on a fresh pseudo-terminal. Prints the path\n"
    "the station opens as the handler's port, then over and over: announces a\n"
    "DUT (with --mac its address frame first), sends START and NEXT, checking\n"
    "the station's acknowledgements (\"SERIALNO_OK\", \"DOSOK\"), and prints the\n"
    "result line the station sends at the end of the test, until Ctrl-C or\n"
    "SIGTERM. Without an acknowledgement it tries again a second later.",
    14,
    options_table,
};

// Takes exactly 12 digits, upper or lower case, without separators: 001122AABBCC passes,
// 00:11:22:AA:BB:CC has 17 characters and fails.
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
    // 38400 baud at 10 bits a byte (start, eight data, stop) is 3840 bytes a second; this has to
    // match the default the help text names.
    std::uint32_t bytes_per_second = 3840;
    std::string address;
    // 0 stands for no end, which is free for that use because the option's range starts at 1.
    std::uint64_t cycles = 0;
    const int refused = zvsim::cli::parse_options(
        program, argc, argv, [&](const zvsim::cli::option_spec& option, const zvsim::cli::option_value& value) {
            const std::string name = option.name;
            if (name == "--baud") {
                bytes_per_second = zvsim::cli::uart_bytes_per_second(static_cast<std::uint32_t>(value.number));
            } else if (name == "--cycles") {
                cycles = value.number;
            } else {
                if (!is_address(value.text))
                    return "--mac takes 12 hexadecimal digits, not " + value.text;
                address = value.text;
            }
            return std::string();
        });
    if (refused >= 0)
        return refused;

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
                // A late or partial answer left in the line could otherwise be read as the reply
                // to the next handshake.
                peer->line().discard_input();
                std::this_thread::sleep_for(1s);
                continue;
            }
            std::string result;
            // An empty string means no result within the second, so the wait goes on for as long
            // as the test takes; only a stop ends it empty-handed.
            while (!stopping && result.empty())
                result = peer->read_result(1000ms);
            if (result.empty())
                break;
            std::printf("%s\n", result.c_str());
            std::fflush(stdout);
            ++results;
        }
        // Wakes main through the signal it already waits for. With --cycles 3 the third result
        // ends the loop and this sends SIGTERM; after an earlier stop the count is short and
        // nothing is sent.
        if (cycles != 0 && results >= cycles)
            ::kill(::getpid(), SIGTERM);
    });

    stop.wait();
    // The flag is set before the read is interrupted; in the reverse order the player could still
    // see false and begin another wait.
    stopping = true;
    peer->line().interrupt_reads();
    player.join();
    std::fprintf(stderr, "vht3000: %llu results taken\n", static_cast<unsigned long long>(results.load()));
    return 0;
}
