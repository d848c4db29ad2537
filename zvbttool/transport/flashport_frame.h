#pragma once
// Wire form of the boot loader's serial protocol, shared by the host side
// (flashport) and the boot-loader simulator.
//
// A framed message is '<' 'f', the payload and its CRC-16 (crc16_ccitt of the
// raw payload, high byte first), then '<' 'Z'. Every '<' inside the payload
// and the CRC is sent twice; the opening "<f" and closing "<Z" are not.
// Two-byte answers outside frames: "<3" acknowledges a whole frame or burst,
// "<" 0x88 one burst chunk, "<U" refuses a burst.

#include <cstddef>
#include <cstdint>

#include "zvbttool/base/strings.h"

namespace zvbttool::zvbtdev::flashport_wire {

inline constexpr std::uint8_t delimiter = 0x3C;    // '<', CSEQ_DEL
inline constexpr std::uint8_t frame_start = 0x66;  // 'f'
inline constexpr std::uint8_t frame_end = 0x5A;    // 'Z'
inline constexpr std::uint8_t acknowledge = 0x33;  // '3'
inline constexpr std::uint8_t refuse = 0x55;       // 'U', CSEQ_NAK
inline constexpr std::uint8_t chunk_received = 0x88;
inline constexpr std::uint8_t burst_command = 0x53;  // 'S'

// Command bytes, the first byte of a request on either transport.
inline constexpr std::uint8_t command_connect = 0x70;       // 'p', echoed
inline constexpr std::uint8_t command_flash_id = 0x50;      // 'P'
inline constexpr std::uint8_t command_erase = 0x51;         // 'Q', echoed
inline constexpr std::uint8_t command_select_bank = 0x63;   // 'c', echoed
inline constexpr std::uint8_t command_checksum = 0x71;      // 'q'
inline constexpr std::uint8_t command_read_ram = 0x42;      // 'B', boot-loader memory
inline constexpr std::uint8_t command_write_ram = 0x43;     // 'C'
inline constexpr std::uint8_t command_read_flash = 0x44;    // 'D', selected bank
inline constexpr std::uint8_t command_write_flash = 0x45;   // 'E'
inline constexpr std::uint8_t command_read_eeprom = 0x73;   // 's'
inline constexpr std::uint8_t command_write_eeprom = 0x74;  // 't'
inline constexpr std::uint8_t command_io_direction = 0x67;  // 'g', echoed
inline constexpr std::uint8_t command_io_level = 0x69;      // 'i', echoed
// USB only: reads the result of the previous request (10 01 00 00 00 n).
inline constexpr std::uint8_t command_usb_result = 0x10;

// Bytes a frame adds around its payload at the least: "<f", the CRC and "<Z"
// (stuffing adds one byte for every '<' inside).
inline constexpr std::size_t frame_overhead = 6;

// A burst goes out in raw chunks of this size with at most this many unacknowledged.
inline constexpr std::size_t burst_chunk = 256;
inline constexpr std::size_t burst_window = 4;

// The complete stuffed frame of a payload carrying the given CRC (the boot-loader
// simulator sends wrong ones on purpose).
byte_vector encode_frame_with_crc(const std::uint8_t* payload, std::size_t size, std::uint16_t crc);
// The complete stuffed frame of a payload.
byte_vector encode_frame(const std::uint8_t* payload, std::size_t size);
inline byte_vector encode_frame(const byte_vector& payload) { return encode_frame(payload.data(), payload.size()); }

// Result of looking for "<x" in received bytes.
struct scan_result {
    bool found = false;
    std::size_t at = 0;    // index of the '<' of the marker when found
    std::size_t stop = 0;  // where a later scan resumes when not found
};

// Looks for '<' followed by `second` from index `from`, stepping over "<<" pairs
// (a stuffed '<' inside a frame) and over every other byte one at a time.
scan_result scan_marker(const std::uint8_t* data, std::size_t size, std::size_t from, std::uint8_t second);

enum class decode_status {
    decode_status_ok,
    decode_status_no_start,      // the frame does not begin with "<f"
    decode_status_empty,         // nothing between "<f" and "<Z"
    decode_status_bad_stuffing,  // a '<' inside not followed by a second '<'
    decode_status_crc,           // the CRC does not match
};

struct decode_result {
    decode_status status = decode_status::decode_status_ok;
    std::size_t unstuffed = 0;  // bytes between "<f" and "<Z" after un-stuffing (payload and CRC)
};

// Decodes one frame that ends with "<Z" (both included in `size`); on success
// `payload` holds the payload without its CRC.
decode_result decode_frame(const std::uint8_t* frame, std::size_t size, byte_vector& payload);

}  // namespace zvbttool::zvbtdev::flashport_wire
