#pragma once
// Picks the host's HCI commands out of the packets a virtual DUT logged
// (indicator first), for tests that check what an operation sent.

#include <cstdint>
#include <vector>

#include "zvbttool/base/strings.h"

namespace zv_test {

// Parameters of the commands with this opcode, in order.
std::vector<zvbttool::byte_vector> commands(const std::vector<zvbttool::byte_vector>& sent, std::uint16_t opcode);

// Opcodes of the commands, in order.
std::vector<std::uint16_t> opcodes(const std::vector<zvbttool::byte_vector>& sent);

}  // namespace zv_test
