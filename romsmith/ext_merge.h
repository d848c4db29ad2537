#pragma once
// The merge for devices of the extension-data class. The image is rebuilt:
// the plain settings area is merged from the input files, bit settings and
// the RF test tool's RQLT parameters are applied, the block stream behind
// the plain area is laid out anew from the blocks of all files, the header
// bytes that point into it are rewritten, and patch files go on last.
//
// Cells are one u16 per EEPROM byte: the byte, or 0xFFFF where nothing is
// set. Every step answers true, or false with error_text set; the first
// failure ends the merge. Every write is bounded: an image too short for
// what the merge places in it is refused.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "romsmith/ext_data_file.h"
#include "zvbttool/formats/e2pfile.h"

namespace zvbttool::romsmith::kw6301 {

class ext_merge_context {
public:
    enum class merge_mode { bin, patch };

    std::string error_text;
    std::map<std::string, ext_data_file> files;
    bit_map merged_bits;
    std::vector<std::uint16_t> default_cells;
    std::vector<std::uint16_t> overlay;
    std::vector<std::uint16_t> ext_stream;
    std::map<std::uint16_t, std::uint8_t> pointer_slots;  // header address -> byte
    std::map<std::string, std::vector<e2p_record>> patch_files;
    std::vector<e2p_record> bit_records;
    std::uint32_t device_key = no_device_key;
    std::uint32_t merged_length = 0;

    void set_default_image(const byte_vector& image, std::uint32_t key);
    [[nodiscard]] bool add_ext_file(const std::string& name, const ext_data_file& file);
    [[nodiscard]] bool add_patch_file(const std::string& name, std::uint32_t patch_key,
                                      const std::vector<e2p_record>& records);

    // BIN output: the whole image; merged_length its used length.
    [[nodiscard]] bool merge_ext_image(std::vector<std::uint16_t>& output);
    // Patch output: only what the merge sets, and the value/mask records.
    [[nodiscard]] bool merge_ext_patch(std::vector<std::uint16_t>& output, std::vector<e2p_record>& output_bits);

    // The steps.
    [[nodiscard]] bool merge_ext_sources(merge_mode mode, std::vector<std::uint16_t>& output);
    [[nodiscard]] bool check_cross_dependencies();
    [[nodiscard]] bool merge_bit_blocks();
    [[nodiscard]] bool merge_plain_areas();
    [[nodiscard]] bool merge_rqlt();
    [[nodiscard]] bool relocate_ext_blocks();
    [[nodiscard]] bool merge_patch_area();
    [[nodiscard]] bool apply_bits();
    [[nodiscard]] bool build_ability_block();
    void clear_pointer_slots(std::vector<std::uint16_t>& output) const;
    void restore_pointer_slots(std::vector<std::uint16_t>& output) const;
    [[nodiscard]] bool merge_ipf_bytes(std::vector<std::uint16_t>& output);
    [[nodiscard]] bool merge_ipf_bits(std::vector<std::uint16_t>& output);
    [[nodiscard]] bool check_ipf_bits(std::size_t image_length);

    // P and E of the device key (the plain-area size and the stream start).
    std::uint32_t plain_size() const;
    std::uint32_t ext_start() const;

private:
    [[nodiscard]] bool fail(std::string text);
    [[nodiscard]] bool out_of_size(const std::string& name);
    bool kw6301_family() const;
    void start(merge_mode mode);
    [[nodiscard]] bool merge_rqlt_eeprom(const ext_data_file& file);
    [[nodiscard]] bool merge_rqlt_rf(const ext_data_file& file);
    // The first file in name order whose abilities hold the RQLT block;
    // nullptr for none, or on failure (error_text set).
    [[nodiscard]] bool find_rqlt_file(const ext_data_file*& found);
};

// Header pointer-slot addresses of the plain area (11..17, 44..57, and 18 in
// the kw6301 family): two files may both set them (the first file's byte stays).
bool is_shared_plain_address(std::size_t address, bool kw6301);
// The kw6301 family: ROM ids 0x8A1C, 0x8A1D, 0x8A24.
bool is_kw6301_family(std::uint32_t device_key);

// The RF register whose merged value must keep bits 5..15 of 0x02A8.
inline constexpr std::uint8_t rf_register_0x14 = 0x14;
inline constexpr std::uint16_t rf_register_0x14_fixed = 0x02A8;
// The EEPROM item of the RF dynamic block.
inline constexpr int rf_dynamic_block_item = 3032;

}  // namespace zvbttool::romsmith::kw6301
