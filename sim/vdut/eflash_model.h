#pragma once
// The image areas of an embedded-flash chip: the SRAM image buffer (vendor
// 0xFC74) and the embedded-flash image area (vendor 0xFC73), with the
// sub-commands read (01 offset-high offset-low n; n 1..128), write (02 offset
// n data), erase (03) and, on the SRAM only, reboot (04). The SRAM takes
// every write as it is; the embedded flash only clears bits (a write over an
// unerased byte stores the AND), as flash cells do.
//
// Faults are planned per area and sub-command like the controller's own
// (skip N matches, one-shot or persistent).

#include <cstdint>
#include <vector>

#include "zvbttool/base/strings.h"

namespace zvsim::vdut {

using zvbttool::byte_vector;

class controller;

enum class image_fault_kind {
    image_fault_kind_short_read,         // a read reply carries one data byte less
    image_fault_kind_wrong_length,       // a read reply's count byte is one more than asked
    image_fault_kind_long_read,          // a read reply carries one byte more than asked
    image_fault_kind_readback_mismatch,  // a write answers success but stores its first byte inverted
    image_fault_kind_erase_failure,      // an erase answers status 0x03 and erases nothing
};

inline constexpr std::uint16_t image_opcode_sram = 0xFC74;
inline constexpr std::uint16_t image_opcode_eflash = 0xFC73;

struct image_fault {
    image_fault_kind kind = image_fault_kind::image_fault_kind_short_read;
    std::uint16_t area = image_opcode_eflash;   // the area's opcode
    std::uint32_t skip = 0;                     // matching sub-commands to let pass first
    bool persistent = false;
    std::uint32_t opcode = 0;                   // filled by the plan: area and sub-command
};

// The chip's image memories and their fault plan (a chip_state member).
struct image_areas {
    static constexpr std::size_t sram_size = 512;
    static constexpr std::size_t eflash_size = 0x10000;

    std::vector<std::uint8_t> sram = std::vector<std::uint8_t>(sram_size, 0x00);
    std::vector<std::uint8_t> eflash = std::vector<std::uint8_t>(eflash_size, 0xFF);
    std::uint32_t sram_reboots = 0;
    std::uint32_t sram_erases = 0;
    std::uint32_t eflash_erases = 0;
    std::vector<image_fault> faults;
};

// Registers the handlers of 0xFC73 and 0xFC74 in the controller's table.
void install_image_commands(controller& c);

// Adds a fault to the chip's image plan (takes the controller's lock).
void inject_image_fault(controller& c, image_fault f);

}  // namespace zvsim::vdut
