#pragma once
// What a simulated device hands to its transport. Independent of HCI: any
// byte-protocol simulator (the HCI controller, a boot loader) produces
// deliveries, and the pseudo-terminal and USB transports carry them.

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/pty/line_pacer.h"
#include "zvbttool/base/strings.h"

namespace zvsim::vdut {

using zvbttool::byte_vector;

// H4 packet indicators.
inline constexpr std::uint8_t h4_command = 0x01;
inline constexpr std::uint8_t h4_acl = 0x02;
inline constexpr std::uint8_t h4_event = 0x04;
// A segment without indicator: bytes go out verbatim on every transport.
inline constexpr std::uint8_t h4_raw = 0x00;

// One packet (or piece of one) toward the host. A stream transport writes the
// indicator before the body; the USB transport, which carries no indicators,
// hands over the body only.
struct segment {
    std::uint8_t indicator = h4_raw;
    byte_vector body;
};

// One unit a transport hands to the host at once: one write on a
// pseudo-terminal, one read result on the USB driver.
struct delivery {
    std::vector<segment> segments;
    std::uint32_t delay_ms = 0;                 // idle time after the previous delivery went out
    std::optional<std::uint32_t> line_rate;     // after these bytes: new pacing (bytes/s, 0 unpaced)
    bool vanish = false;                        // after these bytes: the link disappears
};

// Bytes of a delivery as a stream transport writes them (indicators included).
byte_vector stream_bytes(const delivery& d);
// Bytes of a delivery as the USB transport returns them (no indicators).
byte_vector packet_bytes(const delivery& d);

// The line clock every simulated serial line shares (sim/pty/line_pacer.h).
using zvsim::line_pacer;
using zvsim::monotonic_ns;

}  // namespace zvsim::vdut
