#pragma once
// Names of the HCI events, as the link's trace lines print them.

#include <array>
#include <cstddef>
#include <cstdint>

#include "zvbttool/base/strings.h"
#include "zvbttool/transport/h4_packet.h"

namespace zvbttool::zvbtdev {

struct hci_event_name {
    std::uint8_t code;
    const char* name;
};

inline constexpr std::array<hci_event_name, 38> hci_event_names{{
    {0x00, "<Invalid Event>"},
    {0x01, "Inquiry Complete"},
    {0x02, "Inquiry Result"},
    {0x03, "Connection Complete"},
    {0x04, "Connection Request"},
    {0x05, "Disconnection Complete"},
    {0x06, "Authentication Complete"},
    {0x07, "Remote Name Request Complete"},
    {0x08, "Encryption Change"},
    {0x09, "Change Connection Link Key Complete"},
    {0x0A, "Master Link Key Complete"},
    {0x0B, "Read Remote Supported Features Complete"},
    {0x0C, "Read Remote Version Information"},
    {0x0D, "QoS Setup Complete"},
    {0x0E, "Command Complete"},
    {0x0F, "Command Status"},
    {0x10, "Hardware Error"},
    {0x11, "Flush Occurred"},
    {0x12, "Role Change"},
    {0x13, "Number Of Completed Packets"},
    {0x14, "Mode Change"},
    {0x15, "Return Link Keys"},
    {0x16, "PIN Code Request"},
    {0x17, "Link Key Request"},
    {0x18, "Link Key Notification"},
    {0x19, "Loopback Command"},
    {0x1A, "Data Buffer Overflow"},
    {0x1B, "Max Slots Change"},
    {0x1C, "Read Clock Offset Complete"},
    {0x1D, "Connection Packet Type Changed"},
    {0x1E, "QoS Violation"},
    {0x1F, "Page Scan Mode Change"},
    {0x20, "Page Scan Repetition Mode Change"},
    {0x21, "Flow Specification"},
    {0x22, "Inquiry Result with RSSI"},
    {0x23, "Read Remoteextended features"},
    {0x24, "Synchronous Connection"},
    {0x25, "Synchronous Connection Changed"},
}};

// The name of an event code; "unkown" for a code the table does not list.
const char* hci_event_name_of(std::uint8_t code) noexcept;

inline constexpr std::uint8_t event_command_complete = 0x0E;
inline constexpr std::uint8_t event_hardware_error = 0x10;

// What the received bytes start with, for a command waiting for its Command
// Complete. A serial link puts the H4 indicator before each event (h4), the
// USB driver hands over bare events.
enum class hci_scan_kind {
    hci_scan_kind_more,            // no whole event yet
    hci_scan_kind_reply,           // the Command Complete of the opcode
    hci_scan_kind_other,           // a whole event that is not the reply (code, opcode of a Complete)
    hci_scan_kind_short_complete,  // a Command Complete too short to carry an opcode
    hci_scan_kind_misaligned,      // serial: an event that does not start with the indicator
};

struct hci_scan_result {
    hci_scan_kind kind = hci_scan_kind::hci_scan_kind_more;
    std::size_t total = 0;    // bytes of the whole event, indicator included
    std::size_t want = 0;     // more: bytes still missing once the head is there (0: head incomplete)
    std::uint8_t code = 0;    // event code
    std::uint16_t opcode = 0; // opcode of a Command Complete
    std::size_t parameters = 0;  // reply: where its return parameters start (they end at total)
};

// Looks at the start of the received bytes; never reads past them.
hci_scan_result scan_hci_event(const byte_vector& received, bool h4, std::uint16_t opcode) noexcept;

}  // namespace zvbttool::zvbtdev
