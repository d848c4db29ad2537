#pragma once
// The station's reader of the Intel HEX images in a script's extension-data
// blocks (items 20, 9850 and 9870): the lines become a list of 64 KiB banks,
// each cut after its last byte that is not 0xFF and padded with 0xFF to a
// multiple of four. The flash programmer has its own reader with its own
// rules (zvbttool/formats/intel_hex.h); both decode lines through the
// library's hex_line_to_bytes.
//
// Lines are counted from 1 in the trace texts. Beyond the record checks the
// reader refuses a line with a character that is neither a hexadecimal digit
// nor a blank, a record shorter than its header, an Extended Linear Address
// record whose count is not 2; an ELA record reselecting a bank that was
// skipped earlier makes that bank 65,536 bytes of 0xFF before data lands in it.

#include <cstdint>
#include <string>
#include <vector>

#include "benchrun/core/msf_records.h"
#include "zvbttool/base/strings.h"

namespace zvbttool::benchrun {

enum class hex_variant {
    flash,             // item 20: digest checked, no empty bank, CRC-16 over the banks
    application_code,  // item 9850: digest checked, no empty bank
    application_ui,    // item 9870: no digest check, a skipped bank stays empty
};

inline constexpr std::size_t station_bank_size = 0x10000;
inline constexpr std::size_t station_bank_max = 16;  // banks 0 to 16

struct hex_image {
    std::vector<byte_vector> banks;  // index = bank number
    std::uint16_t crc = 0;           // flash variant: CRC-16 over the full banks before the cut
};

// Reads block `block` of script as `variant`; expected_sum is the digest sum
// of the block's lines (flash and application-code variants). False on any
// failure, its reason on the trace sink; out is replaced only on success.
[[nodiscard]] bool read_intel_hex(const msf_content& script, const std::string& block, hex_variant variant,
                                  std::uint32_t expected_sum, hex_image& out);

}  // namespace zvbttool::benchrun
