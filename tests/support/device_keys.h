#pragma once
// The device key tests open a DUT, a rig or a script with when the chip
// model's own traits are not what they test.

#include <cstdint>

namespace zv_test {

// A kw6301-line chip model (zv4502_001, MHS) whose identity the virtual DUT
// answers (k301_SPK02); its chip id is 0x8A1C, bit 16 clear.
inline constexpr std::uint32_t kw6301_001_key = 0x06108A1C;

}  // namespace zv_test
