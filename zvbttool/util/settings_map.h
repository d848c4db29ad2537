#pragma once
// Readers of an integer-keyed settings map (the flash programmer's settings).
// None of them changes the map; on failure the out value is left unchanged.

#include <cstdint>
#include <map>
#include <string>

namespace zvbttool {

using settings_map = std::map<int, std::string>;

[[nodiscard]] bool settings_get_string(const settings_map& map, int key, std::string& out);

// "on", "off", "true", "false", "1", "0", "enable", "disable", ignoring ASCII case.
[[nodiscard]] bool settings_get_bool(const settings_map& map, int key, bool& out);

// Decimal with strtoul's rules (leading blanks and a sign accepted, out of range
// gives 4294967295, empty text gives 0); the whole text must be consumed.
[[nodiscard]] bool settings_get_uint(const settings_map& map, int key, std::uint32_t& out);

}  // namespace zvbttool
