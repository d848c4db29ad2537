#pragma once
// Identities a virtual DUT can take: what a chip reports about itself (the
// IC version record, the local version record and the strap bits read
// through GPIO). The table holds the chips of the chip model classes, one
// row per device key; tests build other identities with the same record.

#include <cstdint>
#include <span>

#include "sim/vdut/chip_state.h"
#include "zvbttool/catalogue/catalogue.h"

namespace zvsim::vdut {

struct chip_identity {
    std::uint32_t device_key;        // the key the chip's firmware belongs to
    const char* body_name;           // up to 14 characters
    std::uint16_t version_control;   // major in bits 13..15, sub-version in bits 4..7
    std::uint8_t segment;
    std::uint16_t ext_word1;         // minor version in the high byte
    std::uint8_t record_length;      // 16, 17, 19 or 21 bytes of IC version record
    std::uint8_t strap = 0;          // 0..3: GPIO bit 4 is its low bit, bit 2 its high bit
    local_version_record local_version{};
};

// The chips of the chip model classes, in ascending key order.
std::span<const chip_identity> model_chip_identities() noexcept;

// The row of a key, or nullptr.
const chip_identity* find_chip_identity(std::uint32_t device_key) noexcept;

// The IC version record the identity answers (record_length bytes).
byte_vector ic_version_record(const chip_identity& identity);

// A chip's identity as the firmware record of its key describes it, for a
// key the table has no row for: the record's body name, major and minor
// version and segment, a 19-byte IC version record, strap 1. Holds the
// record its body name points into.
struct rom_identity {
    zvbttool::zvbtdev::rom_record rom;
    chip_identity id{};
    explicit rom_identity(std::uint32_t device_key);
    rom_identity(const rom_identity&) = delete;
    rom_identity& operator=(const rom_identity&) = delete;
};

// Gives the chip the identity: IC version record, local version record and
// the strap levels the board applies to GPIO pins 4 and 2.
void apply_identity(chip_state& chip, const chip_identity& identity);

}  // namespace zvsim::vdut
