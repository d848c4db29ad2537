#pragma once
// Writers of Intel HEX records for tests: one record line with its byte
// count and checksum, and the extended-linear-address record of a bank; the
// digest sum a script's HEX block carries.

#include <cstdint>
#include <string>
#include <vector>

#include "zvbttool/base/strings.h"

namespace zv_test {

// ":" count, address, type, data and the checksum, in upper-case hexadecimal.
std::wstring intel_hex_record(std::uint8_t type, std::uint16_t address, const zvbttool::byte_vector& data);
// The extended-linear-address record (type 4) of bank n.
std::wstring intel_hex_bank(std::uint16_t n);
// The sum of the bytes of the SHA-256 digest over every line and its CR LF,
// which a script's flash items carry as their CHECKSUM.
std::uint32_t lines_digest_sum(const std::vector<std::string>& lines);

}  // namespace zv_test
