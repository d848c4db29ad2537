#pragma once
// The station's own commands on an HCI link (a DUT's or a golden unit's),
// beside the library's command set: only the test station sends them.
// Each returns a device status: 0 or the reply's HCI status, -1 for a missing
// reply or one of a length the command does not take; none throws.

#include <cstdint>

#include "zvbttool/base/strings.h"
#include "zvbttool/transport/devbase.h"

namespace zvbttool::zvbtdev {

// SAR channel of the DUT supply on the test boards' controller.
inline constexpr std::uint8_t sar_channel_dut_supply = 12;

// One SAR conversion on a channel (vendor 0xFC35, 8000 ms). The reply is
// exactly three bytes: status, value high byte, value low byte. The value is
// stored even when it is refused: bit 15 set traces "The Sar Value is too
// high : 0x%04X" and gives -1. value is 0 when no such reply came.
[[nodiscard]] int read_sar_checked(std::uint8_t channel, std::uint16_t& value, devbase_type& link);

// All bytes of the list written to XMemory at the address (vendor 0xFC0A,
// 1000 ms); -1 without a command for an empty list.
[[nodiscard]] int write_xmem_vec(devbase_type& link, std::uint16_t address, const byte_vector& bytes);

}  // namespace zvbttool::zvbtdev
