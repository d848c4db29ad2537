/*
 * Plays the controller's side of connecting to and pairing with a single peer. Each handler checks
 * its parameters, sends its status or completion and the follow-up events through an
 * event_sequence, and returns nullopt because the answer has already gone out. The host's replies
 * drive the dialogue: authentication asks for a link key, the negative reply leads to the IO
 * capability exchange, and the confirmation ends in a new key. Create_Connection must come first,
 * since it stores the peer address that the pairing replies are compared with.
 */
#include "sim/vdut/pairing_model.h"

#include <algorithm>

#include "sim/vdut/controller.h"

namespace zvsim::vdut {
namespace {

using answer = std::optional<byte_vector>;

constexpr std::uint8_t ok = 0x00;
constexpr std::uint8_t invalid = hci_status_invalid_parameters;
constexpr std::uint8_t page_timeout = 0x04;
constexpr std::uint8_t handle_low = 0x01;   // the connection handle 0x0001
constexpr std::uint8_t handle_high = 0x00;

constexpr std::uint8_t connection_complete = 0x03;
constexpr std::uint8_t disconnection_complete = 0x05;
constexpr std::uint8_t authentication_complete = 0x06;
constexpr std::uint8_t link_key_request = 0x17;
constexpr std::uint8_t link_key_notification = 0x18;
constexpr std::uint8_t max_slots_change = 0x1B;
constexpr std::uint8_t packet_type_changed = 0x1D;
constexpr std::uint8_t io_capability_request = 0x31;
constexpr std::uint8_t io_capability_response = 0x32;
constexpr std::uint8_t user_confirmation_request = 0x33;
constexpr std::uint8_t simple_pairing_complete = 0x36;

byte_vector peer_bytes(const pairing_state& s) { return byte_vector(s.peer.begin(), s.peer.end()); }

// Takes head by value so it can grow in place. For Connection Complete, 3 head bytes, 6 address
// bytes and 2 tail bytes make 11.
byte_vector with_peer(byte_vector head, const pairing_state& s, const byte_vector& tail = {})
{
    const byte_vector peer = peer_bytes(s);
    head.insert(head.end(), peer.begin(), peer.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// A command whose parameters start with a six-byte address that must be the peer's.
bool names_peer(const hci_command& cmd, const pairing_state& s, std::size_t length)
{
    // The size is compared first, so std::equal never reads past short parameters.
    return cmd.parameters.size() == length && std::equal(s.peer.begin(), s.peer.end(), cmd.parameters.begin());
}

// The commands answered by Command Status refuse that way.
answer refuse_by_status(controller& ctl, const hci_command& cmd)
{
    // Sent directly instead of through event_sequence, so a refusal is neither dropped nor counted
    // in events_sent.
    ctl.send_command_status(invalid, cmd.opcode);
    return std::nullopt;
}

// The events of one command, numbered from 1, leaving out the one the
// drop fault names; those sent are counted.
class event_sequence {
public:
    // Built afresh for each command, which restarts the numbering at 1.
    event_sequence(controller& ctl, std::uint16_t opcode, pairing_state& s) : ctl(ctl), opcode(opcode), s(s) {}
    void status(std::uint8_t code)
    {
        if (next())
            ctl.send_command_status(code, opcode);
    }
    void complete(const byte_vector& parameters)
    {
        if (next())
            ctl.send_command_complete(opcode, parameters);
    }
    void event(std::uint8_t code, const byte_vector& parameters)
    {
        if (next())
            ctl.send_event(code, parameters);
    }

private:
    bool next()
    {
        // For 0x0405, drop_event 2 suppresses Connection Complete, as the status is number 1; 0
        // drops nothing. The fault is not cleared here, so each later command with that opcode
        // loses the same event. Only the sending is skipped: the handler still updates its state.
        if (s.drop_opcode == opcode && s.drop_event == ++count)
            return false;
        ++s.events_sent;
        return true;
    }

    controller& ctl;
    std::uint16_t opcode;
    pairing_state& s;
    std::uint32_t count = 0;
};

}  // namespace

void install_pairing_commands(controller& c)
{
    // Create_Connection: address (6), packet type (2), page scan repetition
    // mode, reserved, clock offset (2), allow role switch.
    c.set_handler(0x0405, [](controller& ctl, const hci_command& cmd) -> answer {
        if (cmd.parameters.size() != 13)
            return refuse_by_status(ctl, cmd);
        pairing_state& s = ctl.chip().pairing;
        event_sequence seq(ctl, cmd.opcode, s);
        // Stored in the order received, and before the listener comparison below that needs it.
        // The address is replaced even if the page then fails.
        std::copy(cmd.parameters.begin(), cmd.parameters.begin() + 6, s.peer.begin());
        std::uint8_t status = s.connection_status;
        // A configured failure status takes precedence; the listener matters only when the
        // connection would otherwise succeed.
        if (status == ok && s.pages_need_listener && (!s.listening || s.listener != s.peer))
            status = page_timeout;
        // The command itself is accepted even when paging fails; the failure is reported in
        // Connection Complete, and no further events follow it.
        seq.status(ok);
        seq.event(connection_complete, with_peer({status, handle_low, handle_high}, s, {0x01, 0x00}));
        if (status != ok)
            return std::nullopt;
        s.connected = true;
        seq.event(max_slots_change, {handle_low, handle_high, 0x05});
        // The packet type goes low byte first: 0x18, 0xCC is 0xCC18.
        seq.event(packet_type_changed, {ok, handle_low, handle_high, 0x18, 0xCC});
        return std::nullopt;
    });
    c.set_handler(0x0411, [](controller& ctl, const hci_command& cmd) -> answer {
        pairing_state& s = ctl.chip().pairing;
        event_sequence seq(ctl, cmd.opcode, s);
        // Comparing the whole vector checks length and handle at once.
        if (cmd.parameters != byte_vector{handle_low, handle_high} || !s.connected)
            return refuse_by_status(ctl, cmd);
        seq.status(ok);
        // Asked for even after an earlier pairing, since paired is not consulted here.
        seq.event(link_key_request, peer_bytes(s));
        return std::nullopt;
    });
    c.set_handler(0x040C, [](controller& ctl, const hci_command& cmd) -> answer {
        pairing_state& s = ctl.chip().pairing;
        event_sequence seq(ctl, cmd.opcode, s);
        // Commands that finish with Command Complete refuse by returning the status as their
        // return parameters, not by Command Status. Only the address and length are checked, not
        // whether a link key was requested before.
        if (!names_peer(cmd, s, 6))
            return byte_vector{invalid};
        seq.complete(with_peer({ok}, s));
        seq.event(io_capability_request, peer_bytes(s));
        return std::nullopt;
    });
    // IO_Capability_Request_Reply: address, IO capability, OOB data present, authentication requirements.
    c.set_handler(0x042B, [](controller& ctl, const hci_command& cmd) -> answer {
        pairing_state& s = ctl.chip().pairing;
        event_sequence seq(ctl, cmd.opcode, s);
        if (!names_peer(cmd, s, 9))
            return byte_vector{invalid};
        seq.complete(with_peer({ok}, s));
        seq.event(io_capability_response, with_peer({}, s, {0x03, 0x00, 0x04}));
        // The numeric value follows the address low byte first: 0x0001E240, which is 123456.
        seq.event(user_confirmation_request, with_peer({}, s, {0x40, 0xE2, 0x01, 0x00}));
        return std::nullopt;
    });
    c.set_handler(0x042C, [](controller& ctl, const hci_command& cmd) -> answer {
        pairing_state& s = ctl.chip().pairing;
        event_sequence seq(ctl, cmd.opcode, s);
        if (!names_peer(cmd, s, 6))
            return byte_vector{invalid};
        seq.complete(with_peer({ok}, s));
        seq.event(simple_pairing_complete, with_peer({ok}, s));
        // The fixed 16-byte key plus its type byte, behind the 6-byte address, gives a 23-byte
        // event.
        byte_vector key(16, 0x5A);
        key.push_back(0x04);   // key type: authenticated P-192
        seq.event(link_key_notification, with_peer({}, s, key));
        // Comes last because it concludes the authentication that 0x0411 started, after the
        // pairing result and the key.
        seq.event(authentication_complete, {ok, handle_low, handle_high});
        s.paired = true;
        // Counts every accepted confirmation, so a repeated one raises it again.
        ++s.pairings;
        return std::nullopt;
    });
    // Disconnect: handle (2), reason.
    c.set_handler(0x0406, [](controller& ctl, const hci_command& cmd) -> answer {
        pairing_state& s = ctl.chip().pairing;
        event_sequence seq(ctl, cmd.opcode, s);
        if (cmd.parameters.size() != 3 || cmd.parameters[0] != handle_low || cmd.parameters[1] != handle_high ||
            !s.connected)
            return refuse_by_status(ctl, cmd);
        seq.status(ok);
        // Hands the host's own reason byte back in the event.
        seq.event(disconnection_complete, {ok, handle_low, handle_high, cmd.parameters[2]});
        // Further authentication and disconnect requests are refused until a new connection
        // succeeds; paired keeps its value.
        s.connected = false;
        return std::nullopt;
    });
}

}  // namespace zvsim::vdut
