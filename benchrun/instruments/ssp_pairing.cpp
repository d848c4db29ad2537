/*
 * Enables simple pairing on the board's link and passes that step's failure code straight up; once
 * it succeeds, the sequence still ends with code 20.
 */
#include "benchrun/instruments/ssp_pairing.h"

namespace zvbttool::zvbtdev {
namespace {

constexpr std::uint64_t pairing_timeout_ms = 8000;
constexpr int code_write_simple_pairing_mode = 10;
constexpr int code_create_connection = 20;

}  // namespace

int hci_write_simple_pairing_mode(devbase_type& link)
{
    // The opcode 0x0C56 goes low byte first, then one parameter byte follows.
    const std::uint8_t command[] = {0x56, 0x0C, 0x01, 0x01};
    const byte_vector reply = link.sendCmd(command, sizeof command, pairing_timeout_ms);
    // The empty test comes first because reply[0] needs a byte.
    return !reply.empty() && reply[0] == 0 ? 0 : code_write_simple_pairing_mode;
}

int ssp_pairing_sequence(devbase_type& link, const byte_vector& /*bd_address*/)
{
    if (const int code = hci_write_simple_pairing_mode(link); code != 0)
        return code;
    // Create_Connection and the steps after it need the multi-event exchange.
    return code_create_connection;
}

}  // namespace zvbttool::zvbtdev
