#pragma once
// The application-mode audio items' own parts: the DUT's UART speeds by the
// index its EEPROM holds, the UART command packets that link the DUT back to
// the sound card and disconnect it, the device keys whose tone generator
// needs the EEPROM switch-over, and the link-back, disconnect and P31 wait.

#include <array>
#include <cstdint>

#include "zvbttool/base/refcount.h"

namespace zvbttool {
class comsync_type;
}

namespace zvbttool::benchrun {

class element_type;

// The DUT's UART speed (bit/s) by the first byte of EEPROM item 30012.
inline constexpr std::array<std::uint32_t, 12> app_uart_speeds = {921600, 460800, 230400, 115200, 57600, 38400,
                                                                  28800,  19200,  14400,  9600,   4800,  2400};
inline constexpr int app_uart_speed_item = 30012;

// The packets as hexadecimal text: 0xAA, the payload length (16 bits,
// big-endian), the payload (command byte and parameters), and a checksum that
// makes the length bytes, the payload and itself sum to 0 modulo 256.
inline constexpr std::array<const char*, 4> app_link_back_packets = {
    "AA 00 02 08 77 7F",
    "AA 00 11 05 30 30 00 00 00 00 00 00 00 00 00 00 00 00 00 00 8A",
    "AA 00 02 0A 01 F3",
    "AA 00 09 13 00 01 33 33 33 33 33 33 B1",
};
inline constexpr const char* app_disconnect_packet = "AA 00 03 02 00 3B C0";

// The whole device keys whose tone generator runs only after a boot with
// EEPROM byte 0x1B set to 0x0D.
inline constexpr std::array<std::uint32_t, 2> tone_gen_switch_keys = {0x05F18A1E, 0x05F18A22};

inline constexpr std::uint64_t app_write_timeout_ms = 2000;
inline constexpr std::uint32_t app_packet_gap_ms = 200;
inline constexpr std::uint64_t app_connect_timeout_ms = 5000;
inline constexpr std::uint32_t app_connect_poll_ms = 100;

// Link-back packets 1 to 4 in order, each followed by 200 ms; false at the first failed write.
bool app_link_back(const handle<comsync_type>& port);
// The disconnect packet, then 200 ms; false when its write failed.
bool app_disconnect(const handle<comsync_type>& port);
// Waits up to 5000 ms (tick_ms64) for the DUT's P31 line high on the group's
// board, reading it every 100 ms; false on a failed read or the time-out.
bool check_connected(element_type& group);

}  // namespace zvbttool::benchrun
