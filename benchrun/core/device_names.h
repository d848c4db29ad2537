#pragma once
// The device name in an EEPROM image or in the DUT's EEPROM. The name area
// (item 1002 for the first name, 1051 for the second) decides the form by its
// length: 16 and 30 are fixed areas; 32 a fixed area with a length byte (item
// 1011 / 1052) and a two-byte marker (item 30013 / 30023); 0 the dynamic form,
// whose length byte (item 1011) tells the name's length and whose writes fill
// 32 bytes. A name is stored NUL-padded; a read stops at the first NUL.
// Every failure returns false with its trace line; writes already made are
// not undone.

#include <string>

#include "zvbttool/base/strings.h"
#include "zvbttool/dut/dutbase.h"

namespace zvbttool::zvbtdev {

// The first device name held in an EEPROM image.
[[nodiscard]] bool read_device_name(dutbase_type& dut, const byte_vector& image, std::string& name);
// The first device name in the DUT's EEPROM (3000 ms per read).
[[nodiscard]] bool read_dut_device_name(std::string& name, dutbase_type& dut);
// Writes the first or (second) the second device name, each write read back;
// clear writes the 32-byte form's marker as 00 00 instead of AA 55.
[[nodiscard]] bool write_device_name_sel(dutbase_type& dut, const std::string& name, bool second, bool clear);
// The first name with the marker AA 55.
[[nodiscard]] bool write_device_name(dutbase_type& dut, const std::string& name);

}  // namespace zvbttool::zvbtdev
