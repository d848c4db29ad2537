/*
 * Packs HCI commands into byte packets and runs them in a fixed order against the golden unit,
 * stopping at the first that fails. Each step builds its packet through the shared helpers, sends
 * it and folds the reply into 0 or a code of its own, so the code alone tells which command
 * stopped the chain. No state is kept between steps: each relies on the controller having reached
 * the stage the previous command leads to.
 */
#include "benchrun/instruments/wendmark/ssp_pairing.h"

#include "zvbttool/base/byte_order.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {
namespace {

constexpr std::uint64_t pairing_timeout_ms = 8000;
constexpr std::size_t address_size = 6;

// The command bytes: opcode (little-endian), parameter length, parameters.
byte_vector command_bytes(std::uint16_t opcode, const byte_vector& parameters)
{
    // Opcode 0x0C56 with the single parameter 0x01 becomes 56 0C 01 01.
    byte_vector bytes;
    put_le16(bytes, opcode);
    // The length field is one byte, so parameters must stay within 255 bytes; the longest list
    // here is 13, Create_Connection's address plus seven.
    bytes.push_back(static_cast<std::uint8_t>(parameters.size()));
    bytes.insert(bytes.end(), parameters.begin(), parameters.end());
    return bytes;
}

// The address's first six bytes followed by the rest of the parameters.
byte_vector with_address(const byte_vector& address, const byte_vector& rest = {})
{
    // Needs at least six address bytes, since a shorter vector would be read past its end; each
    // caller checks the size first.
    byte_vector parameters(address.begin(), address.begin() + address_size);
    parameters.insert(parameters.end(), rest.begin(), rest.end());
    return parameters;
}

// Emptiness is tested first, so reply[0] is not touched when nothing came back.
int step_result(const byte_vector& reply, int code) { return !reply.empty() && reply[0] == 0 ? 0 : code; }

int multi_event_step(devbase_type& link, std::uint16_t opcode, const byte_vector& parameters, int events, int code)
{
    const byte_vector bytes = command_bytes(opcode, parameters);
    return step_result(link.sendMultCmd(bytes.data(), bytes.size(), events), code);
}

}  // namespace

int hci_write_simple_pairing_mode(devbase_type& link)
{
    // The only step sent with sendCmd, which takes the timeout as an argument; the others pass an
    // event count instead.
    const byte_vector bytes = command_bytes(0x0C56, {0x01});
    return step_result(link.sendCmd(bytes.data(), bytes.size(), pairing_timeout_ms), 10);
}

int hci_create_connection(const byte_vector& address, devbase_type& link)
{
    if (address.size() < address_size)
        return 20;
    // Packet type DM1 (0x0008), page scan repetition mode R0, reserved, clock offset 0, no role switch.
    return multi_event_step(link, 0x0405, with_address(address, {0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}), 4, 20);
}

// The parameters are the connection handle, low byte first. It is a constant, not taken from
// Create_Connection's reply, so the controller must have given the connection handle 1.
int hci_authentication_requested(devbase_type& link) { return multi_event_step(link, 0x0411, {0x01, 0x00}, 2, 30); }

int hci_link_key_request_negative_reply(const byte_vector& address, devbase_type& link)
{
    if (address.size() < address_size)
        return 40;
    return multi_event_step(link, 0x040C, with_address(address), 2, 40);
}

int hci_io_capability_request_reply(const byte_vector& address, devbase_type& link)
{
    if (address.size() < address_size)
        return 50;
    // NoInputNoOutput, no OOB data, general bonding without MITM protection.
    return multi_event_step(link, 0x042B, with_address(address, {0x03, 0x00, 0x04}), 3, 50);
}

int hci_user_confirmation_request_reply(const byte_vector& address, devbase_type& link)
{
    if (address.size() < address_size)
        return 60;
    // Accepts the confirmation without looking at any numeric value; the address is the whole
    // parameter list.
    return multi_event_step(link, 0x042C, with_address(address), 4, 60);
}

// The first two bytes must name the same handle as the authentication step; the third is the
// reason.
int hci_disconnect(devbase_type& link) { return multi_event_step(link, 0x0406, {0x01, 0x00, 0x13}, 2, 70); }

int ssp_pairing_sequence(devbase_type* golden_unit, const byte_vector& bd_address)
{
    if (golden_unit == nullptr || !golden_unit->is_open())
        return -1;
    devbase_type& link = *golden_unit;
    // The order matters: simple pairing has to be enabled before the connection is authenticated,
    // and the three replies answer requests that the authentication raises. Each code is returned
    // unchanged, so 30 means the first two commands succeeded and the third did not.
    if (const int code = hci_write_simple_pairing_mode(link); code != 0) {
        get_trace_printer()("[ERROR] rf_ssp_wspm HCI return error");
        return code;
    }
    if (const int code = hci_create_connection(bd_address, link); code != 0) {
        get_trace_printer()("[ERROR] rf_ssp_cc HCI return error");
        return code;
    }
    if (const int code = hci_authentication_requested(link); code != 0) {
        get_trace_printer()("[ERROR] rf_ssp_ar HCI return error");
        return code;
    }
    if (const int code = hci_link_key_request_negative_reply(bd_address, link); code != 0) {
        get_trace_printer()("[ERROR] rf_ssp_lkrnr HCI return error");
        return code;
    }
    if (const int code = hci_io_capability_request_reply(bd_address, link); code != 0) {
        get_trace_printer()("[ERROR] rf_ssp_iocrr HCI return error");
        return code;
    }
    if (const int code = hci_user_confirmation_request_reply(bd_address, link); code != 0) {
        get_trace_printer()("[ERROR] rf_ssp_ucrr HCI return error");
        return code;
    }
    // Reached only when all six earlier steps returned 0.
    if (const int code = hci_disconnect(link); code != 0) {
        get_trace_printer()("[ERROR] rf_ssp_d HCI return error");
        return code;
    }
    return 0;
}

}  // namespace zvbttool::zvbtdev
