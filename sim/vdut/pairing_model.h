#pragma once
// The chip as the golden unit of a pairing test: the standard HCI commands
// with which it connects to a DUT and pairs with it by Secure Simple Pairing
// (Create_Connection, Authentication_Requested,
// Link_Key_Request_Negative_Reply, IO_Capability_Request_Reply,
// User_Confirmation_Request_Reply, Disconnect), each answered with the
// events a controller sends while a peer that answers "yes" pairs with it:
//   Create_Connection            Command Status, Connection Complete,
//                                Max Slots Change, Connection Packet Type Changed
//   Authentication_Requested     Command Status, Link Key Request
//   Link_Key_Request_Negative_Reply  Command Complete, IO Capability Request
//   IO_Capability_Request_Reply  Command Complete, IO Capability Response,
//                                User Confirmation Request
//   User_Confirmation_Request_Reply  Command Complete, Simple Pairing Complete,
//                                Link Key Notification, Authentication Complete
//   Disconnect                   Command Status, Disconnection Complete
// A Connection Complete status other than 0 (a peer that does not answer
// the page, 0x04) ends the connection's events there. With pages_need_listener
// set, only the listening peer (listener, while listening) answers the page;
// a Create_Connection to any other address completes with 0x04. Plain data
// inside chip_state, guarded by the controller's lock.

#include <array>
#include <cstdint>

namespace zvsim::vdut {

class controller;

struct pairing_state {
    std::uint8_t connection_status = 0;   // the status Connection Complete reports
    bool connected = false;
    bool paired = false;
    std::array<std::uint8_t, 6> peer{};   // the address of the last Create_Connection
    std::uint32_t pairings = 0;           // Authentication Complete events sent
    std::uint32_t events_sent = 0;        // events the pairing commands sent, of every kind
    bool pages_need_listener = false;
    bool listening = false;
    std::array<std::uint8_t, 6> listener{};
    // Fault: the drop_event-th event (from 1) of the command drop_opcode is
    // not sent, every time that command runs; 0 drops nothing.
    std::uint16_t drop_opcode = 0;
    std::uint32_t drop_event = 0;
};

// Registers the pairing commands.
void install_pairing_commands(controller& c);

}  // namespace zvsim::vdut
