#pragma once
// Names of the HCI events, as the link's trace lines print them.

#include <array>
#include <cstdint>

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

}  // namespace zvbttool::zvbtdev
