#pragma once
// Choosing the MP script in the configuration dialog, without a window: the
// record takes the script's maps, its device key and product name, and the
// write mode follows the device's memory kind.

#include <cstdint>
#include <optional>
#include <string>

#include "burnix/flash_config.h"

namespace burnix {

inline constexpr const char* text_device_info_failed = "Get device information failed from msf!";
inline constexpr const char* text_create_device_failed = "Create Device Fail!";

struct script_device_info {
    std::uint32_t key = 0;
    std::string product_name;
};

// The first token of DUT read as hexadecimal (not hexadecimal: 0xFFFFFFFF) and
// PRODUCTNAME; nothing when DUT is missing, the key is 0, or PRODUCTNAME is
// missing or empty.
std::optional<script_device_info> get_script_device_info(const zvbttool::msf_header_map& header);

// The memory kind of the device of a key: 2 for embedded-flash models, 1 for
// the others and for the generic DUT; nothing when no device object is made.
std::optional<int> device_memory_kind(std::uint32_t device_key);

struct script_choice {
    std::string error;  // empty on success; shown with the caption "ERROR"
    bool vodx = false;  // the write mode the device holds
};

// After the operator chose path: empties the record's script and images,
// reads the script into it, stores keys 0 and 1 and decides the write mode.
// On failure the record keeps what was stored so far; a script file that does
// not exist is named on a second line below the reader's text.
script_choice load_script_choice(zvbttool::flash_config& config, const std::string& path);

}  // namespace burnix
