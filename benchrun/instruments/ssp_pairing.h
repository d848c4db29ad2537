#pragma once
// Secure Simple Pairing of a board's golden unit with a DUT, over the board's
// own HCI link: Write_Simple_Pairing_Mode, Create_Connection,
// Authentication_Requested, Link_Key_Request_Negative_Reply,
// IO_Capability_Request_Reply, User_Confirmation_Request_Reply and Disconnect,
// in this order. Each step gives 0 or its own code (10, 20, ..., 70); the
// sequence stops at the first failure.
//
// Only the first step is built here: the steps from Create_Connection on wait
// for several HCI events in one exchange, which the link does not offer yet,
// so the sequence fails at Create_Connection (20) without sending it.

#include "zvbttool/base/strings.h"
#include "zvbttool/transport/devbase.h"

namespace zvbttool::zvbtdev {

// Write_Simple_Pairing_Mode (0x0C56) enabled, 8000 ms: 0, else 10.
[[nodiscard]] int hci_write_simple_pairing_mode(devbase_type& link);

// The whole sequence with the DUT's address (at least six bytes, least
// significant first): 0 when every step succeeded, else the first step's
// code. The traces of the steps after Create_Connection are written here;
// the caller writes those of codes 10 and 20.
[[nodiscard]] int ssp_pairing_sequence(devbase_type& link, const byte_vector& bd_address);

}  // namespace zvbttool::zvbtdev
