#pragma once
// The H4 packet indicators: the byte a serial HCI link puts before every
// packet, naming what follows.

#include <cstdint>

namespace zvbttool::zvbtdev {

inline constexpr std::uint8_t h4_command = 0x01;
inline constexpr std::uint8_t h4_acl = 0x02;
inline constexpr std::uint8_t h4_event = 0x04;

}  // namespace zvbttool::zvbtdev
