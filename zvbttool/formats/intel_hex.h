#pragma once
// Reader of the Intel HEX flash images that MP scripts carry in their
// extension-data blocks: the lines become a list of 64 KiB banks, one per
// upper address (the extended-linear-address records), for the flash jobs to
// write bank by bank.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zvbttool/base/strings.h"

namespace zvbttool {

// Index = bank number (upper 16 address bits, 0 to 16). A bank an image names
// holds 65536 bytes, 0xFF where no data record wrote; a skipped bank is empty.
using flash_bank_list = std::vector<byte_vector>;

// The record types the readers of Intel HEX text act on.
namespace intel_hex_record {
inline constexpr std::uint8_t data = 0;
inline constexpr std::uint8_t end_of_file = 1;
inline constexpr std::uint8_t extended_linear_address = 4;
// The shortest record line: the colon, length, address and type.
inline constexpr std::size_t shortest_line = 9;
}  // namespace intel_hex_record

inline constexpr std::size_t flash_bank_size = 0x10000;
inline constexpr std::size_t flash_bank_max = 16;

// Decodes hexadecimal text: blanks (spaces) are skipped, a digit pair makes a
// byte, a lone digit before a blank or the end makes one byte. Any other
// character raises zvbttool::exception ("is not hexdigit", the text and the
// character's position). Appends to bytes.
void hex_line_to_bytes(const std::wstring& text, byte_vector& bytes);

// Reads the records of one block (lines counted from 0). Only data (0) and
// extended-linear-address (4) records are read; every other type is passed
// over. Any failure (length, range, sum, bank, a non-hex character) gives an
// empty list, its text going to the trace sink as "[ERROR] %s".
flash_bank_list read_intel_hex_image(const std::vector<std::wstring>& lines);

// The same, giving the failure text ("line %d: ...") in *error.
flash_bank_list read_intel_hex_image(const std::vector<std::wstring>& lines, std::string* error);

}  // namespace zvbttool
