#pragma once
// A sample product for the script editor: a "DS" folder with one definition
// file and the files it embeds (an EEPROM image container, an EEPROM patch
// file, a flash image and an application code image in Intel HEX), written
// into a folder. Tests of the editor's engine and its sample folder use it.
//
// The definition has items 10 (EEPROM size, must-select), 20 (flash image),
// 250 (GPIO), 500 (image container), 550 (patch file) and 9850 (application
// code image); the RF instrument is "ZVKM WENDMARK", which needs no RF item.

#include <cstdint>
#include <filesystem>
#include <string>

namespace zvsim::scribbet_ds {

// The solution of the sample: a device whose ROM carries an IC version
// ("k303_BLEDK" V2.0).
inline constexpr std::uint32_t sample_device_key = 0x0771A015;

struct sample_files {
    std::filesystem::path definition;  // <folder>/DS/DEMO.ini
    std::filesystem::path image;       // <folder>/files/demo.bin
    std::filesystem::path patch;       // <folder>/files/demo.ipf
    std::filesystem::path flash;       // <folder>/files/flash.hex
    std::filesystem::path app_code;    // <folder>/files/app_code.hex
    std::uint32_t image_checksum = 0;  // the container's image checksum
    std::uint32_t flash_checksum = 0;  // file checksums (SHA-256 byte sums)
    std::uint32_t app_code_checksum = 0;
};

// The sample's files relative to its folder, in the order write_sample writes them.
inline constexpr const char* sample_file_names[] = {"files/demo.bin", "files/demo.ipf", "files/flash.hex",
                                                    "files/app_code.hex", "DS/DEMO.ini"};

// Why the sample may not be written into folder: an edited DEMO.ini or a
// file of the sample already there (named in the text), "" when none is.
std::string sample_files_in_the_way(const std::filesystem::path& folder);

// Writes the sample into folder (created when missing). false with a reason
// in *error when a file cannot be written.
bool write_sample(const std::filesystem::path& folder, sample_files& out, std::string* error = nullptr);

// The definition text of the sample for the given embedded files.
std::string sample_definition(const sample_files& files);

// Intel HEX lines (":" count, address, type, data, checksum), CR LF ended.
std::string intel_hex_line(std::uint8_t type, std::uint16_t address, const std::string& data);

}  // namespace zvsim::scribbet_ds
