#pragma once
// The station's GPIO command on a board or DUT link: vendor HCI command 0xFC31
// with three little-endian words in the order pin mask, pin levels, second
// pin mask (8000 ms). The device answers its 32-bit input word after the status.

#include <cstdint>

#include "zvbttool/base/strings.h"
#include "zvbttool/transport/devbase.h"

namespace zvbttool::zvbtdev {

// The device status (0 success, the HCI status, or -1 for a missing or short
// reply or a failed link); the four reply bytes after the status into reply.
[[nodiscard]] int station_gpio(devbase_type& link, std::uint32_t pin_mask, std::uint32_t pin_levels,
                               std::uint32_t pin_mask2, byte_vector& reply);

}  // namespace zvbttool::zvbtdev
