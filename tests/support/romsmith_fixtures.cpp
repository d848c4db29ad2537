/*
 * Builds images, EEPROM texts and patches in memory and hands the finished value to a library
 * writer, whose success flag goes back to the caller. The device key given by the test is stored
 * in the image or patch, or picks the header lines of a text. A separate scope object swaps the
 * library's time and filler sources for constants, so output that draws on them can repeat.
 */
#include "support/romsmith_fixtures.h"

#include <cstring>

#include "support/file_fixtures.h"
#include "zvbttool/catalogue/rom_info.h"
#include "zvbttool/formats/bin_writer.h"
#include "zvbttool/formats/e2p_text.h"
#include "zvbttool/formats/ipf_writer.h"

namespace zv_test::romsmith {

using namespace zvbttool;

bin_image default_image(std::uint32_t key, std::size_t size, const std::string& company, const std::string& project)
{
    bin_image image;
    image.format = 4;
    image.header.device_key = key;
    image.header.version = 0x01020304;
    image.header.company = company;
    image.header.project = project;
    image.header.data.resize(size);
    // Byte i is i * 7 + 3 modulo 256: 3, 10, 17 and so on, 255 at index 36 and 6 at index 37. As 7
    // is odd, the values repeat only after 256 bytes.
    for (std::size_t i = 0; i < size; ++i)
        image.header.data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    // Copied last, so the base holds the same data as the header; an earlier copy would miss the
    // pattern.
    image.base_header = image.header;
    return image;
}

bool write_default_container(const std::filesystem::path& path, const bin_image& image)
{
    std::uint32_t checksum = 0;
    return e2pfile::save_bin(image, wide_path(path), checksum);
}

std::vector<std::string> device_header_lines(std::uint32_t key)
{
    auto lines = zvbtdev::device_rom_info_text(key);
    if (lines.size() < 3)
        lines.push_back("Brief : test");
    return lines;
}

e2p_image text_image(const std::string& name, std::uint32_t key, const std::map<int, byte_vector>& runs)
{
    e2p_image image;
    image.name = name;
    image.lines = device_header_lines(key);
    image.cells = e2p_image::flatten(runs);
    return image;
}

bool write_text_file(const std::filesystem::path& path, std::uint32_t key, const std::map<int, byte_vector>& runs)
{
    // The image is named after the file alone, without its folder.
    return e2pfile::dump_e2p_text(text_image(path.filename().string(), key, runs), wide_path(path));
}

bool write_patch_file(const std::filesystem::path& path, std::uint32_t key, const std::vector<e2p_record>& entries)
{
    ipf_patch patch;
    patch.device = key;
    patch.version = 0x01000000;
    patch.brief = "test patch";
    patch.entries = entries;
    return e2pfile::save_ipf(patch, wide_path(path));
}

e2p_record data_entry(std::uint32_t address, byte_vector bytes)
{
    return e2p_record(e2p_record::kind_data, "", address, std::move(bytes), 0);
}

namespace {
std::int64_t fixed_seconds() { return fixed_output_seams::seconds; }
void fixed_filler(std::uint8_t* out, std::size_t count) { std::memset(out, fixed_output_seams::filler, count); }
}  // namespace

// Each setter hands back the source it replaces, which the destructor puts back.
fixed_output_seams::fixed_output_seams()
    : previous_seconds_(platform::set_seconds_source(fixed_seconds)),
      previous_random_(platform::set_random_byte_source(fixed_filler))
{
}

fixed_output_seams::~fixed_output_seams()
{
    platform::set_seconds_source(previous_seconds_);
    platform::set_random_byte_source(previous_random_);
}

}  // namespace zv_test::romsmith
