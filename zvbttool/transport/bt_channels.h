#pragma once
// Where the Bluetooth channels lie: BR/EDR channel k (0..78) at
// first_channel_mhz + k MHz, LE channel k at first_channel_mhz + 2k.

namespace zvbttool {

inline constexpr int first_channel_mhz = 2402;

}  // namespace zvbttool
