#pragma once
// The flash image item (20): programs the flash of a DUT that boots from it
// through the chip's boot loader on the site's DUT port, and its two halves,
// the bank writer and the verifier, which take the flash-port link and the
// view's progress control (positions 0 to 1000).

#include <cstdint>
#include <vector>

#include "zvbttool/base/strings.h"
#include "zvbttool/transport/flashport.h"

namespace zvbttool::benchrun {

// Erases the flash, then selects and burst-writes each bank from bank 0; a
// bank of no bytes is selected and left as it is. False on any failure.
[[nodiscard]] bool write_flash_images(zvbtdev::flashport& link, const std::vector<byte_vector>& banks,
                                      const zvbtdev::progress_callback& progress);

// Mode 0 compares the boot loader's checksum of the banks with `expected`,
// mode 1 reads every bank back and compares it byte by byte. `error` is 0,
// 24 for a difference, or 1 for a link failure or another mode.
[[nodiscard]] bool verify_flash_images(std::uint32_t mode, zvbtdev::flashport& link,
                                       const std::vector<byte_vector>& banks, std::uint32_t expected,
                                       const zvbtdev::progress_callback& progress, int& error);

}  // namespace zvbttool::benchrun
