#pragma once
// What the image builder needs to know about a device key without opening a
// device: its chip model object, its EEPROM size, its calibration items and
// their names. Sizes and item lists are the library's (eeprom_tables.h), the
// chip model objects come from the library's one factory table.

#include <cstdint>
#include <string>
#include <vector>

#include "zvbttool/base/refcount.h"
#include "zvbttool/dut/dutbase.h"

namespace zvbttool::romsmith {

// The chip model object of the key on the port (no port is opened), or an
// empty handle for a key without a chip model class.
handle<zvbtdev::dutbase_type> create_device_by_id(const std::wstring& port_name, std::uint32_t device_key);

// EEPROM size in bytes; 0 for a key that neither the size table nor a chip
// model knows.
int get_eeprom_size(std::uint32_t device_key);

// The calibration item ids of the device, in order; empty for a key the
// tables and the chip models do not know.
std::vector<int> get_cal_info(std::uint32_t device_key);

// The shown name of a calibration item id; empty for an unknown id.
std::wstring get_cal_param_names(int item_id);

}  // namespace zvbttool::romsmith
