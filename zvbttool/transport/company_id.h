#pragma once
// The Bluetooth company identifier of the chip maker, as the maker's
// controllers report it in Read_Local_Version_Information. The IC identity
// check, the station's identity steps and the virtual DUT all read this one
// constant.

#include <cstdint>

namespace zvbttool::zvbtdev {

inline constexpr std::uint16_t maker_company_id = 0x0D5A;

}  // namespace zvbttool::zvbtdev
