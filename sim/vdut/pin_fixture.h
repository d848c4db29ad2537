#pragma once
// The simulated chip's pins as the test fixture wires them, and the chip's
// own pin and supply signals the station's hardware checks read:
//
// - pads: the 32 GPIO pads (bit j of the low word) and the internal signals
//   SI0 to SI8 (bit k of the high word), the 64-bit pin masks the station
//   uses. The fixture's wires join pads; a pad driven by the chip drives the
//   pads wired to it.
// - routing: the XMemory writes of the virtual-pin table route SI2..SI8
//   (0xA4B1 0x11, 0xA4B3 0x00, 0xA4B2 0x01, 0xA4B0 0x80, 0xA4E3 0..6) to
//   GPIO bit 12, and SI0 and SI1 (0xA4B1 0x0C, 0xA4B3 0xE1, 0xA4B2 0x01,
//   0xA4B0 0x80, 0xBF96 0x00) to GPIO bits 8 and 9; a routed bit drives and
//   reads its signal, not its own pad.
// - pulls: XMemory 0xB824 = 0x01 followed by a 24-bit mask (bits 16-23,
//   8-15, 0-7) pulls the masked GPIO bits down and the other 23..0 up while
//   they float; otherwise a floating pad reads its external level.
// - USB: XMemory 0xA446 = 0x98 drives the D+ and D- pads high, 0x80 low.
// - faults: a pad stuck high or low whatever drives it, a wire end that is
//   open.
// - MFB: the button the board's control bit 30 presses; each press sets the
//   fixture's bits in the status byte at XMemory 0xA4F5, and PMU register 8
//   bit 13 while bit 30 stays high; bit 15 of that register tells the adapter
//   input.
// - CP check (0xFC61): answers the fixture's status.
//
// Plain data inside chip_state, guarded by the controller's lock.

#include <cstdint>
#include <utility>
#include <vector>

namespace zvsim::vdut {

struct chip_state;
class controller;

inline constexpr std::uint16_t mfb_status_address = 0xA4F5;
inline constexpr std::uint16_t usb_control_address = 0xA446;
inline constexpr std::uint16_t pull_control_address = 0xB824;
inline constexpr std::uint8_t usb_drive_high = 0x98;
inline constexpr std::uint8_t usb_drive_low = 0x80;
inline constexpr std::uint8_t indicator_register = 8;
inline constexpr std::uint16_t adapter_indicator_bit = 0x8000;
inline constexpr std::uint16_t mfb_indicator_bit = 0x2000;

// A pad of the 64-bit pin masks: GPIO pad j (0..31) or signal SI k (0..8).
constexpr std::uint64_t gpio_pad(int j) { return std::uint64_t{1} << j; }
constexpr std::uint64_t signal_pad(int k) { return std::uint64_t{1} << (32 + k); }

struct pin_fixture {
    // Wires between two pads (each a one-bit pad mask), in both directions.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> wires;
    // The GPIO bits that read D+ and D- (bit masks of the low word).
    std::uint32_t usb_dp = 0;
    std::uint32_t usb_dm = 0;
    // Faults: pads stuck at a level, pads whose wires carry nothing.
    std::uint64_t stuck_high = 0;
    std::uint64_t stuck_low = 0;
    std::uint64_t open = 0;
    // Levels of the floating internal signals (high word as SI bits).
    std::uint32_t signal_external = 0;
    // Status-byte bits one MFB press sets (0: the button does not reach the chip).
    std::uint8_t mfb_bits = 0x19;
    // Status the CP check answers.
    std::uint8_t cp_status = 0;
};

// The level word the GPIO command answers: every GPIO bit as its pad (or the
// signal routed to it) reads with the chip's current drive.
std::uint32_t fixture_levels(const chip_state& s);

// The board's lines as the chip sees them: the adapter input and control bit
// 30 while the chip is powered. A rising bit 30 presses the MFB; losing power
// clears what the presses set.
void follow_board_lines(chip_state& s, bool powered, bool adapter_on, bool bit30, bool bit30_rose);

// Registers the CP check (0xFC61) over the fixture's status.
void install_pin_commands(controller& c);

}  // namespace zvsim::vdut
