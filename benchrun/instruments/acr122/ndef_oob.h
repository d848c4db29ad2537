#pragma once
// The tag contents a phone pairs from: a Type 2 tag TLV holding one NDEF
// record of media type "application/vnd.bluetooth.ep.oob" whose payload is
// the Bluetooth out-of-band data (BD address and EIR items such as the name).
// The parser reads bytes from outside (any tag): it checks every length
// against the bytes it was given.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zvbttool::zvbtdev {

// EIR data type -> data bytes; written in ascending type order.
using oob_items = std::map<std::uint8_t, std::vector<std::uint8_t>>;

inline constexpr std::uint8_t eir_short_local_name = 0x08;
inline constexpr std::uint8_t eir_complete_local_name = 0x09;

// The OOB payload: total length (little-endian, these two bytes included),
// the BD address least significant byte first, then the EIR items.
std::vector<std::uint8_t> build_oob_payload(const oob_items& items, std::uint64_t bd_address);

// The tag image of data_size bytes: NDEF message TLV, the OOB record, the
// terminator TLV and zeros. Empty when data_size is not a multiple of 4, the
// payload passes 219 bytes (the message would not fit the one-byte TLV
// length) or the image would not fit data_size.
std::vector<std::uint8_t> build_ndef_oob(const oob_items& items, std::size_t data_size, std::uint64_t bd_address);

// Walks the tag's TLVs; true when an OOB record with a non-zero address was
// found before the terminator TLV.
bool parse_tag_tlv(const std::uint8_t* data, std::size_t length, std::uint64_t& bd_address, oob_items& items);
// Walks the records of one NDEF message; true when it is well formed.
bool parse_record_hdr(const std::uint8_t* message, std::size_t length, std::uint64_t& bd_address, oob_items& items);
// Reads one OOB payload; true when it is well formed.
bool parse_payload(const std::uint8_t* payload, std::size_t length, std::uint64_t& bd_address, oob_items& items);

std::vector<std::uint8_t> string_to_bytes(const std::string& text);
std::string bytes_to_string(const std::vector<std::uint8_t>& bytes);

}  // namespace zvbttool::zvbtdev
