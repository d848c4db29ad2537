// The event-name table against the names the link's trace lines use.

#include <gtest/gtest.h>

#include "zvbttool/transport/hci_events.h"

namespace test_hci_events {

TEST(hci_events, table_holds_every_listed_event_in_code_order)
{
    // The position of a name is its event code: "Command Complete" is the fifteenth entry, so it
    // stands for 14 (0x0E). Inserting or dropping a name in the middle shifts the expected code of
    // each one after it.
    const char* const expected[] = {
        "<Invalid Event>", "Inquiry Complete", "Inquiry Result", "Connection Complete", "Connection Request",
        "Disconnection Complete", "Authentication Complete", "Remote Name Request Complete", "Encryption Change",
        "Change Connection Link Key Complete", "Master Link Key Complete", "Read Remote Supported Features Complete",
        "Read Remote Version Information", "QoS Setup Complete", "Command Complete", "Command Status",
        "Hardware Error", "Flush Occurred", "Role Change", "Number Of Completed Packets", "Mode Change",
        "Return Link Keys", "PIN Code Request", "Link Key Request", "Link Key Notification", "Loopback Command",
        "Data Buffer Overflow", "Max Slots Change", "Read Clock Offset Complete", "Connection Packet Type Changed",
        "QoS Violation", "Page Scan Mode Change", "Page Scan Repetition Mode Change", "Flow Specification",
        "Inquiry Result with RSSI", "Read Remoteextended features", "Synchronous Connection",
        "Synchronous Connection Changed",
    };
    // This has to stop the test on a mismatch: the loop indexes the table by the size of this
    // list, so a shorter table would be read past its end.
    ASSERT_EQ(std::size(expected), zvbttool::zvbtdev::hci_event_names.size());
    for (std::size_t code = 0; code < std::size(expected); ++code) {
        EXPECT_EQ(zvbttool::zvbtdev::hci_event_names[code].code, code);
        EXPECT_STREQ(zvbttool::zvbtdev::hci_event_name_of(static_cast<std::uint8_t>(code)), expected[code]);
    }
}

TEST(hci_events, codes_not_listed_are_unknown)
{
    // The list ends at 0x25 (38 names from 0), so 0x26 is the first code past it, and 0xFF is the
    // largest a byte can hold.
    for (const int code : {0x26, 0x3E, 0xFF})
        EXPECT_STREQ(zvbttool::zvbtdev::hci_event_name_of(static_cast<std::uint8_t>(code)), "unkown");
}

}  // namespace
