#pragma once
// Inputs of the image builder's tests, made with the library's writers: a
// default image (and its container written by save_bin), EEPROM text files
// carrying the device's header lines, patch files; and the output seams
// (time of writing, filler bytes) held fixed while an object lives.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "zvbttool/formats/e2pfile.h"
#include "zvbttool/platform/random_bytes.h"
#include "zvbttool/platform/seconds_clock.h"

namespace zv_test::romsmith {

// A plain device with 64 KB of EEPROM whose text headers are not checked.
inline constexpr std::uint32_t plain_key = 0x05B08A18;
// An extension-data device (block base 0x0A00).
inline constexpr std::uint32_t ext_key = 0x07E18A28;

// An image of size bytes (a counting pattern) for the key, equal base image.
zvbttool::bin_image default_image(std::uint32_t key, std::size_t size, const std::string& company = "Company",
                                  const std::string& project = "Project");
// Writes the image as a container with save_bin; false when refused.
bool write_default_container(const std::filesystem::path& path, const zvbttool::bin_image& image);

// The device's header lines ("Brief : test" added when it has fewer than three).
std::vector<std::string> device_header_lines(std::uint32_t key);
// An EEPROM text file of the runs with the device's header lines.
zvbttool::e2p_image text_image(const std::string& name, std::uint32_t key,
                               const std::map<int, zvbttool::byte_vector>& runs);
bool write_text_file(const std::filesystem::path& path, std::uint32_t key,
                     const std::map<int, zvbttool::byte_vector>& runs);
bool write_patch_file(const std::filesystem::path& path, std::uint32_t key,
                      const std::vector<zvbttool::e2p_record>& entries);

zvbttool::e2p_record data_entry(std::uint32_t address, zvbttool::byte_vector bytes);

// Time of writing and filler bytes fixed while the object lives.
class fixed_output_seams {
public:
    fixed_output_seams();
    ~fixed_output_seams();
    fixed_output_seams(const fixed_output_seams&) = delete;
    fixed_output_seams& operator=(const fixed_output_seams&) = delete;

    static constexpr std::int64_t seconds = 1700000000;
    static constexpr std::uint8_t filler = 0x5A;

private:
    zvbttool::platform::seconds_source previous_seconds_;
    zvbttool::platform::random_byte_source previous_random_;
};

}  // namespace zv_test::romsmith
