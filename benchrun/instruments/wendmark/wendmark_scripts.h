#pragma once
// Board model 1's golden-unit set-up scripts: the XMemory register writes,
// one byte each, that prepare the golden unit's radio for its link word K.

#include <cstdint>
#include <utility>
#include <vector>

namespace zvbttool::zvbtdev {

enum class gu_script { rf_init, init_rx, init_tx };

// The writes of a script, (address, byte) in the order sent, with K's bytes
// (K3 the most significant) and the script's own values filled in.
std::vector<std::pair<std::uint16_t, std::uint8_t>> gu_script_writes(gu_script script, std::uint32_t k);

}  // namespace zvbttool::zvbtdev
