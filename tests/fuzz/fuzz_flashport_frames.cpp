// Fuzz target of the flash port's serial frames: the end-marker scan and the
// frame decoder, fed with the received bytes as the port's reply reader takes
// them (an end marker too early for the minimum reply is dropped with what
// came before it). First byte: the minimum reply length.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "zvbttool/transport/flashport_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace wire = zvbttool::zvbtdev::flashport_wire;
    zv_fuzz::input in(data, size);
    const std::size_t minimum = in.byte();
    zv_fuzz::byte_vector received = in.take(in.remaining());
    std::size_t from = 0;
    for (;;) {
        const wire::scan_result scan = wire::scan_marker(received.data(), received.size(), from, wire::frame_end);
        if (!scan.found) {
            if (scan.stop > received.size())
                __builtin_trap();
            return 0;  // the reader would wait for more bytes
        }
        if (scan.at + 2 > received.size())
            __builtin_trap();
        if (scan.at <= minimum) {
            received.erase(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(scan.at + 2));
            from = 0;
            continue;
        }
        zv_fuzz::byte_vector payload;
        const wire::decode_result r = wire::decode_frame(received.data(), scan.at + 2, payload);
        if (r.status == wire::decode_status::decode_status_ok) {
            // What decodes must encode to the same frame.
            if (wire::encode_frame(payload) !=
                zv_fuzz::byte_vector(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(scan.at + 2)))
                __builtin_trap();
        }
        received.erase(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(scan.at + 2));
        from = 0;
    }
}
