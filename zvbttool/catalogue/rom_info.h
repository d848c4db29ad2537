#pragma once
// ROM information texts: the lines that name a device's project, its ROM, the
// ROM's version and, for newer builds, the version of its EEPROM table. They head
// every EEPROM text file the programs write, and text files and images are
// compared with them, so labels and spellings are kept byte for byte.

#include <cstdint>
#include <string>
#include <vector>

namespace zvbttool::zvbtdev {

// The label sets of the lines; see rom_info.cpp for the exact labels.
enum class rom_text_form : std::uint8_t {
    A,   // "ROM Infomation" labels, three lines
    A4,  // form A and the EEPROM table version
    B,   // "ROM Information" labels, three lines
    C,   // form B and the EEPROM table version
    N,   // narrow labels, three lines
    W,   // wide labels, four lines
    P,   // the project line only
};

// The lines of a key, in order; empty for a key the catalogue does not know.
// A key without lines of its own is answered from its chip model row.
std::vector<std::string> device_rom_info_text(std::uint32_t device_key);

}  // namespace zvbttool::zvbtdev
