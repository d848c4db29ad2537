// Fuzz target of the HCI proxy port's packet framing with its
// resynchronisation and its delivery of whole packets: arbitrary received bytes, arriving in the pieces the
// input asks for, are settled the way the port's reader does it (dropped
// packets leave the buffer, a whole command or event is delivered with
// everything behind it). First byte: the piece size.
#include <cstddef>
#include <cstdint>

#include "benchrun/instruments/links/hciproxy.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using zvbttool::hciproxy_type;
    zv_fuzz::input in(data, size);
    const std::size_t piece = static_cast<std::size_t>(in.byte()) + 1;
    zv_fuzz::byte_vector buffer;
    while (!in.empty()) {
        const zv_fuzz::byte_vector more = in.take(piece);
        buffer.insert(buffer.end(), more.begin(), more.end());
        std::size_t dropped = 0;
        const bool complete = hciproxy_type::settle(buffer.data(), buffer.size(), &dropped);
        if (dropped > buffer.size())
            __builtin_trap();
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(dropped));
        const hciproxy_type::front front = hciproxy_type::scan_front(buffer.data(), buffer.size());
        if (complete) {
            if (front.kind != hciproxy_type::front_kind::complete || front.size > buffer.size() || front.size < 3)
                __builtin_trap();
            // The delivery: whole packets from the front; an unfinished one stays.
            std::size_t consumed = 0;
            const zv_fuzz::byte_vector packets = hciproxy_type::collect(buffer.data(), buffer.size(), &consumed);
            if (consumed > buffer.size() || packets.size() > consumed || packets.size() < front.size)
                __builtin_trap();
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(consumed));
            if (hciproxy_type::scan_front(buffer.data(), buffer.size()).kind !=
                hciproxy_type::front_kind::incomplete)
                __builtin_trap();
        } else if (front.kind != hciproxy_type::front_kind::incomplete) {
            __builtin_trap();  // settle stopped before something it should have dropped
        }
    }
    return 0;
}
