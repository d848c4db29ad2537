#pragma once
// Whether the firmware image meant for an embedded-flash chip is built for
// that chip: the IC version block in the chip's flash against the one the
// image carries.

#include "zvbttool/zvdap/zvdap_type.h"

namespace zvbttool::zvbtdev::zvbt_zvdap {

// True when the device's IC version block (flash address 0x1000) names the
// same body and segment as the image's (bank 3, offset 0x4E00); false when
// the read fails or the image is too short to hold the block.
[[nodiscard]] bool read_fw_ic_version(zvdap_type& zvdap, const bank_list& image);

}  // namespace zvbttool::zvbtdev::zvbt_zvdap
