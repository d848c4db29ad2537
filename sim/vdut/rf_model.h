#pragma once
// The simulated chip's radio and memory-mapped control: the received-packet
// counters at XMemory 0xB890 (total, then failed; big-endian u16 each), a log
// of every XMemory, RF-register and PMU write in arrival order, and the
// vendor test-mode (0xFC02) and audio-loopback (0xFC69) commands.
//
// The counters are programmable (set_packet_counters, or host writes to the
// four bytes) and count on their own while the receiver runs (0xBA2B = 0x82):
// each read of them moves them on by the configured steps, wrapping at 16 bits.
//
// The receiver's bit counters at XMemory 0xB888 (total) and 0xB88C (errors),
// four bytes each with the 24-bit count big-endian in bytes 1 to 3, and the
// packet counters both move by a programmed session when a receive session
// ends (0xBA2B leaves 0x82): what the receiver counted while it ran. The bit
// counters wrap at 24 bits.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "zvbttool/base/strings.h"

namespace zvsim::vdut {

using zvbttool::byte_vector;

struct chip_state;
class controller;

enum class write_space { xmem, rf, pmu };

// One write the host made: XMemory bytes at an address, or a 16-bit register value.
struct register_write {
    write_space space = write_space::xmem;
    std::uint16_t address = 0;
    byte_vector value;   // XMemory: the bytes; RF and PMU: the value, high byte first
};

inline constexpr std::uint16_t packet_counter_address = 0xB890;
inline constexpr std::uint16_t receiver_control_address = 0xBA2B;
inline constexpr std::uint8_t receiver_running = 0x82;
inline constexpr std::uint16_t total_bits_address = 0xB888;
inline constexpr std::uint16_t error_bits_address = 0xB88C;

// What one receive session adds to the counters.
struct receive_session {
    std::uint16_t packets = 0;
    std::uint16_t failed_packets = 0;
    std::uint32_t bits = 0;
    std::uint32_t bit_errors = 0;
};

// The chip's thermal sensor: with it fitted, a read of RF register 0x11
// answers in bits 15..12 the code of the bias setting (ISW) the registers
// select: 0x0C bit 12 is the setting's bit 2, 0x11 bits 7..6 its bits 1..0.
inline constexpr std::uint16_t thermal_isw_high_register = 0x0C;
inline constexpr std::uint16_t thermal_register = 0x11;
struct thermal_sensor {
    bool fitted = false;
    std::array<std::uint8_t, 8> codes{};   // code (0..15) per ISW setting
};

// The receiver's access word (0xB813..0xB810, high byte first) and channel
// register (0xBC22, the low byte of the frequency in MHz + 30).
inline constexpr std::uint16_t access_word_address = 0xB810;
inline constexpr std::uint16_t receive_channel_address = 0xBC22;

struct rf_model {
    std::vector<register_write> writes;
    // Series of RF register readings: a read of a register with values left
    // takes the next one (and the register keeps it).
    std::map<std::uint16_t, std::deque<std::uint16_t>> register_series;
    thermal_sensor thermal;
    // Added to the counters after each read of them while the receiver runs.
    std::uint16_t total_step = 0;
    std::uint16_t failed_step = 0;
    // The last test-mode parameters (21 bytes) and how many test-mode commands arrived.
    byte_vector test_mode;
    std::uint32_t test_mode_count = 0;
    // Whether the chip runs the last test mode: from its 0xFC02 until a reset.
    bool test_mode_running = false;
    // The last audio-loopback parameters (mode, codec, data).
    byte_vector audio_loopback;
    // Added at the end of every receive session; whether one runs.
    receive_session per_session;
    bool session_running = false;
    std::uint32_t sessions = 0;
};

void set_packet_counters(chip_state& s, std::uint16_t total, std::uint16_t failed);
bool receiver_on(const chip_state& s);
// The bit counters (24 bits each; byte 0 of each is left alone).
void set_bit_counters(chip_state& s, std::uint32_t total, std::uint32_t errors);
std::uint32_t receiver_access_word(const chip_state& s);
int receiver_frequency_mhz(const chip_state& s);

// Frames a generator sent on the air: while the receiver runs with the
// access word on the frequency, the counters move on by received and failed
// (wrapping at 16 bits); true when they were counted.
bool receive_frames(chip_state& s, std::uint32_t access_word, int frequency_mhz, std::uint16_t received,
                    std::uint16_t failed);
// Bits a peer sent on the air likewise: the bit counters move on by bits and
// errors (wrapping at 24 bits); true when they were counted.
bool receive_bits(chip_state& s, std::uint32_t access_word, int frequency_mhz, std::uint32_t bits,
                  std::uint32_t errors);

// LE test packets on the air: while the chip runs an LE receiver test on the
// frequency (2402 + 2 x its channel index) the packet counters move on by
// received and failed, and the count its test end reports by the packets
// received intact; true when they were counted.
bool receive_le_frames(chip_state& s, int frequency_mhz, std::uint16_t received, std::uint16_t failed);

// The value a host read of an RF register answers: the next value of its
// series, the thermal sensor's code in register 0x11, else the register.
std::uint16_t read_rf_register(chip_state& s, std::uint16_t address);

// Called by the memory and register handlers.
void note_xmem_write(chip_state& s, std::uint16_t address, const std::uint8_t* data, std::size_t count);
void note_register_write(chip_state& s, write_space space, std::uint16_t address, std::uint16_t value);
void after_xmem_read(chip_state& s, std::size_t address, std::size_t count);

// The XMemory writes of the log as (address, byte) pairs, one per byte.
std::vector<std::pair<std::uint16_t, std::uint8_t>> xmem_writes(const chip_state& s);

// Wraps the XMemory write handler (0xFC0A) so that hook runs after each
// write the chip accepted, with the write's address and byte count; the
// memory units behind XMemory (big-number units, suspend) act on it.
using xmem_write_hook = std::function<void(chip_state& s, std::size_t address, std::size_t count)>;
void after_accepted_xmem_writes(controller& c, xmem_write_hook hook);

// The 0xFC02 test mode in which the chip keeps a test link with a golden
// unit and transmits to it: the link's channel index (MHz - 2402) and the
// golden unit's address word (the first four address bytes, high byte first).
inline constexpr std::uint8_t golden_unit_link_mode = 4;
struct test_link {
    int channel = 0;
    std::uint32_t address_word = 0;
};
// The link while the chip runs the golden-unit test mode; nullopt otherwise.
std::optional<test_link> golden_unit_link(const chip_state& s);

// Registers the vendor test-mode and audio-loopback commands.
void install_rf_commands(controller& c);

}  // namespace zvsim::vdut
