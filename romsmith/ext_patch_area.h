#pragma once
// The patch area of an extension-data image: the DSP and 8051 patch-code
// blocks of the input files split into header and code, laid out as one
// combined header followed by the DSP code and the 8051 code at an EEPROM
// address.

#include <cstdint>
#include <map>
#include <string>

#include "romsmith/ext_data_file.h"

namespace zvbttool::romsmith::kw6301 {

struct patch_code_set {
    byte_vector dsp_code;
    byte_vector code_8051;
    byte_vector dsp_header;
    byte_vector header_8051;
    std::uint16_t dsp_length = 0;
    std::uint16_t length_8051 = 0;
};

// Positions inside the combined header, set by the block taken (all zero: none).
struct patch_layout {
    std::uint16_t dsp_address_at = 0;   // the DSP code address is written here
    std::uint16_t dsp_length_at = 0;    // a DSP payload's code length
    std::uint16_t part_8051_at = 0;     // base of the header size
    std::uint16_t address_8051_at = 0;  // start of the 8051 part; the 8051 code address is written here
    std::uint16_t length_8051_at = 0;   // an 8051 payload's code length
    std::uint16_t header_tail = 0;      // header size addend

    // 124 bytes for the 0xD000/0x8000 layout, 190 for the 0xD001 layout.
    std::size_t header_size() const { return std::size_t{part_8051_at} + header_tail + 2; }
    friend bool operator==(const patch_layout&, const patch_layout&) = default;
};

inline constexpr patch_layout layout_124 = {2, 4, 37, 39, 41, 85};
inline constexpr patch_layout layout_190 = {2, 4, 103, 105, 107, 85};

// A DSP (0xD000, 0xD001) or 8051 (0x8000) block's payload, patch count and layout.
[[nodiscard]] bool take_patch_block(const ext_data_interface& block, byte_vector& payload, unsigned& patch_count,
                                    patch_layout& layout);
// Header and code of a payload; false when it is too short for either.
[[nodiscard]] bool split_dsp_patch(const byte_vector& payload, const patch_layout& layout, patch_code_set& set);
[[nodiscard]] bool split_8051_patch(const byte_vector& payload, const patch_layout& layout, patch_code_set& set);
// The area at address: the combined header, the DSP code, the 8051 code.
byte_vector build_patch_area(const patch_code_set& set, const patch_layout& layout, std::uint32_t address);
// Splits the payloads given (either may be null) and builds the area.
[[nodiscard]] bool combine_patch_code(const byte_vector* dsp_payload, const byte_vector* payload_8051,
                                      const patch_layout& layout, std::uint32_t address, byte_vector& area);
// The patch area of all files (in name order) at address; an empty area when
// no file has patch code. false on any refusal (the reason goes to the trace sink).
[[nodiscard]] bool collect_patch_code(const std::map<std::string, ext_data_file>& files, std::uint32_t address,
                                      byte_vector& area);

}  // namespace zvbttool::romsmith::kw6301
