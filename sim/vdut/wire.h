#pragma once
// What a simulated device hands to its transport, and the line pacing that
// transports share. Independent of HCI: any byte-protocol simulator (the HCI
// controller, a boot loader) produces deliveries, and the pseudo-terminal and
// USB transports carry them.

#include <cstdint>
#include <optional>
#include <vector>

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

// Times bytes on a line of a given rate: each byte takes 1/rate seconds and a
// byte cannot start before the previous one ended. Times are nanoseconds on
// CLOCK_MONOTONIC. A rate of 0 means unpaced (every byte is due at once).
class line_pacer {
public:
    explicit line_pacer(std::uint32_t bytes_per_second = 0) : rate(bytes_per_second) {}

    std::uint32_t bytes_per_second() const noexcept { return rate; }
    // Takes effect for bytes scheduled after the call.
    void set_rate(std::uint32_t bytes_per_second) noexcept { rate = bytes_per_second; }

    // Schedules n bytes that may start at `earliest`: returns when the last one ends.
    std::int64_t schedule(std::int64_t earliest, std::size_t n) noexcept;
    // End of the last scheduled byte.
    std::int64_t busy_until() const noexcept { return line_free; }
    // Nanoseconds one byte takes (0 unpaced).
    std::int64_t byte_ns() const noexcept;

private:
    std::uint32_t rate;
    std::int64_t line_free = 0;
};

// CLOCK_MONOTONIC now, in nanoseconds.
std::int64_t monotonic_ns() noexcept;

}  // namespace zvsim::vdut
