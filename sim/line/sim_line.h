#pragma once
// A simulated production line for the flash programmer: N boot loaders on
// pseudo-terminals, and the files that make the programmer program them all
// — a sealed MP script (RAM check and a flash image for a boot-mode device)
// and a settings file naming one pseudo-terminal per device slot.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sim/bootloader/bootloader_uart.h"

namespace zvsim {

// The device key and product name the line's script names.
inline constexpr const wchar_t* line_device_key = L"06108A1C";
inline constexpr const char* line_product_name = "VLINE DEMO";
// The most devices a line holds: one per slot of the flash programmer.
inline constexpr std::size_t line_max_devices = 8;

class sim_line {
public:
    // count boot loaders (at most 8), each paced at the line rate of baud (0: unpaced).
    explicit sim_line(std::size_t count, std::uint32_t baud = 115200);
    ~sim_line();
    sim_line(const sim_line&) = delete;
    sim_line& operator=(const sim_line&) = delete;

    std::size_t size() const noexcept { return devices_.size(); }
    // The pseudo-terminal of device n, as the programmer opens it.
    std::string port(std::size_t n) const { return devices_.at(n)->path(); }
    bootloader_core& core(std::size_t n) { return devices_.at(n)->core(); }

private:
    std::vector<std::unique_ptr<bootloader_uart>> devices_;
};

// The flash image the line's script carries: bank 0, image_size bytes of a
// fixed pattern followed by 0xFF.
zvbttool::byte_vector line_flash_bank(std::size_t image_size);

// One Intel HEX record: ":", count, address, type, data and checksum in
// upper-case hexadecimal.
std::wstring intel_hex_record(std::uint8_t type, std::uint16_t address, const zvbttool::byte_vector& data);

// Intel HEX lines of one 64 KB bank: an extended-linear-address record, data
// records of 16 bytes (runs of 0xFF left out) and the end record.
std::vector<std::wstring> intel_hex_lines(std::uint16_t bank, const zvbttool::byte_vector& bytes);

// The script's lines (without its ENDS line): header, item 15 (RAM check,
// test mode ram_mode), item 20 (the flash image, quick verify) and the
// image's extension-data block.
std::vector<std::wstring> line_script_lines(std::size_t image_size, const std::string& ram_mode = "Quick");

// Writes the script as UTF-8 lines with CR LF and its ENDS check line.
void write_line_script(const std::filesystem::path& file, const std::vector<std::wstring>& lines);

// The names of the files vline writes into its folder.
inline constexpr const char* line_settings_name = "line.ini";
inline constexpr const char* line_script_name = "line.msf";

// Why the line's files may not be written into folder: an operator's
// line.ini or line.msf already there (named in the text), "" when neither is.
std::string line_files_in_the_way(const std::filesystem::path& folder);

}  // namespace zvsim
