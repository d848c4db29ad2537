// Fuzz target of the HCI event framing of both link transports (H4 on a
// serial port, bare events from the USB driver), fed to the decoder in the
// pieces the input asks for, as the link's wait for a Command Complete does.
// First byte: bit 0 selects H4, the rest is the piece size; the next two the opcode.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "zvbttool/transport/hci_events.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace zvbttool::zvbtdev;
    zv_fuzz::input in(data, size);
    const std::uint8_t form = in.byte();
    const bool h4 = (form & 1) != 0;
    const std::size_t piece = (form >> 1) + 1;
    const auto opcode = static_cast<std::uint16_t>(in.byte() | (in.byte() << 8));

    zv_fuzz::byte_vector received;
    while (!in.empty() || !received.empty()) {
        const zv_fuzz::byte_vector more = in.take(piece);
        received.insert(received.end(), more.begin(), more.end());
        const hci_scan_result scan = scan_hci_event(received, h4, opcode);
        switch (scan.kind) {
        case hci_scan_kind::hci_scan_kind_more:
            if (more.empty())
                return 0;  // the input ran out inside an event
            continue;
        case hci_scan_kind::hci_scan_kind_short_complete:
        case hci_scan_kind::hci_scan_kind_misaligned:
            return 0;  // the link fails the command here
        case hci_scan_kind::hci_scan_kind_reply:
            if (scan.parameters > scan.total || scan.total > received.size())
                __builtin_trap();
            break;
        case hci_scan_kind::hci_scan_kind_other:
            (void)hci_event_name_of(scan.code);
            break;
        }
        if (scan.total == 0 || scan.total > received.size())
            __builtin_trap();
        received.erase(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(scan.total));
    }
    return 0;
}
