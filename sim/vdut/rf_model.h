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

#include <cstddef>
#include <cstdint>
#include <functional>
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

struct rf_model {
    std::vector<register_write> writes;
    // Added to the counters after each read of them while the receiver runs.
    std::uint16_t total_step = 0;
    std::uint16_t failed_step = 0;
    // The last test-mode parameters (21 bytes) and how many test-mode commands arrived.
    byte_vector test_mode;
    std::uint32_t test_mode_count = 0;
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

// Registers the vendor test-mode and audio-loopback commands.
void install_rf_commands(controller& c);

}  // namespace zvsim::vdut
