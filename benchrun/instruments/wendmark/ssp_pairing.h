#pragma once
// Secure Simple Pairing of a board's golden unit with a DUT, over the board's
// own HCI link: the seven standard HCI commands in the order the pairing runs
// them. Each returns 0, or its own code when the reply is empty or its first
// byte (the status) is not 0; the HCI status itself is not handed on. Every
// step but the first waits for several events in one exchange
// (devbase_type::sendMultCmd, 8000 ms for all of them).
//
// Address bytes: at least six, least significant first (as Read_BD_ADDR
// gives them); the first six are sent. A shorter list fails the step that
// needs it without sending it.

#include "zvbttool/base/strings.h"
#include "zvbttool/transport/devbase.h"

namespace zvbttool::zvbtdev {

// Write_Simple_Pairing_Mode (0x0C56) enabled: 0, else 10.
[[nodiscard]] int hci_write_simple_pairing_mode(devbase_type& link);
// Create_Connection (0x0405) to the address, DM1 packets, no role switch, 4 events: 0, else 20.
[[nodiscard]] int hci_create_connection(const byte_vector& address, devbase_type& link);
// Authentication_Requested (0x0411) for handle 1, 2 events: 0, else 30.
[[nodiscard]] int hci_authentication_requested(devbase_type& link);
// Link_Key_Request_Negative_Reply (0x040C), 2 events: 0, else 40.
[[nodiscard]] int hci_link_key_request_negative_reply(const byte_vector& address, devbase_type& link);
// IO_Capability_Request_Reply (0x042B): no input or output, no OOB data,
// general bonding; 3 events: 0, else 50.
[[nodiscard]] int hci_io_capability_request_reply(const byte_vector& address, devbase_type& link);
// User_Confirmation_Request_Reply (0x042C), 4 events: 0, else 60.
[[nodiscard]] int hci_user_confirmation_request_reply(const byte_vector& address, devbase_type& link);
// Disconnect (0x0406) of handle 1 with reason 0x13, 2 events: 0, else 70.
[[nodiscard]] int hci_disconnect(devbase_type& link);

// The golden unit's pairing test with the DUT's address (a test board's
// ssp_pairing_test; every board that carries a golden unit runs it on that
// unit's link): -1, the failed-link status, when the link is null or not
// open; else 0 when every step succeeded, or the first failed step's code
// after that step's trace line.
[[nodiscard]] int ssp_pairing_sequence(devbase_type* link, const byte_vector& bd_address);

}  // namespace zvbttool::zvbtdev
