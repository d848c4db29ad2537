/*
 * Classifies the event at the start of a receive buffer for a waiting command, and looks up event
 * names. The scan consumes nothing: it reports sizes and offsets, from which a caller can tell how
 * much to read or drop.
 */
#include "zvbttool/transport/hci_events.h"

namespace zvbttool::zvbtdev {

const char* hci_event_name_of(std::uint8_t code) noexcept
{
    for (const hci_event_name& entry : hci_event_names) {
        if (entry.code == code)
            return entry.name;
    }
    return "unkown";
}

hci_scan_result scan_hci_event(const byte_vector& received, bool h4, std::uint16_t opcode) noexcept
{
    hci_scan_result r;
    const std::size_t off = h4 ? 1 : 0;
    const std::size_t head = off + 2;
    if (received.size() < head)
        return r;
    r.code = received[off];
    // With h4, the bytes 04 0E 04 give 3 + 4 = 7; if five have arrived, want becomes 2.
    r.total = head + received[off + 1];
    if (received.size() < r.total) {
        r.want = r.total - received.size();
        return r;
    }
    if (r.code == event_command_complete) {
        // Number of packets, opcode (2): a shorter event carries no opcode to compare.
        if (received[off + 1] < 3) {
            r.kind = hci_scan_kind::hci_scan_kind_short_complete;
            return r;
        }
        // Low byte first, after the packet count: 03 0C reads as 0x0C03.
        r.opcode = static_cast<std::uint16_t>(received[off + 3] | (received[off + 4] << 8));
        r.kind = r.opcode == opcode ? hci_scan_kind::hci_scan_kind_reply : hci_scan_kind::hci_scan_kind_other;
        // Equals total when the event carries nothing after the opcode.
        r.parameters = off + 5;
        return r;
    }
    r.kind = h4 && received[0] != h4_event ? hci_scan_kind::hci_scan_kind_misaligned
                                           : hci_scan_kind::hci_scan_kind_other;
    return r;
}

}  // namespace zvbttool::zvbtdev
