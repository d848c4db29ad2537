#pragma once
// The merge of customised files for plain devices (devices without
// extension data): the merge list's EEPROM text files and patch files, and
// the files of either kind kept inside the default image under a stored name
// ("bin://name:NN"), are merged into one cell image. Text headers are
// checked against the device, an address set twice refuses the merge, the
// DSP and patch code images of the kw6102 line are assembled, protected
// areas are kept and single-bit (value/mask) changes are checked and applied.
//
// Every operation that can fail answers a wide error text, empty on success;
// the first failure ends the merge, and what was appended to the context
// before it stays there (the generators rebuild the context each time).

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zvbttool/formats/e2pfile.h"

namespace zvbttool::romsmith {

// The merge's working state.
struct merge_context {
    // One byte per EEPROM address: 0 while no merged file has set it, 255 once one has.
    byte_vector mask;
    // The EEPROM under construction (one cell per address; 256 or more: not set).
    std::vector<std::uint16_t> cells;
    // The output image: every merged text file is appended to its txt_files,
    // every merged patch file to its ipf_files.
    bin_image image;
};

// Data types of typed text files (their "Data_type" header line).
inline constexpr int data_type_dsp = 1000;
inline constexpr int data_type_patch_code = 5000;

// Header map of a text file: the fixed keys of builder_constants.h and every
// other header line under its own key.
using txt_header_map = std::map<std::string, std::string>;

struct typed_input {
    txt_header_map header;
    std::vector<std::uint16_t> cells;
};
// Typed text files by data type (1000 DSP code, 5000 patch code).
using typed_inputs = std::map<int, typed_input>;

// One row of the header-check table.
struct header_check_row {
    std::uint32_t device_key;
    std::uint8_t check_rom_info;
    std::uint8_t check_table_version;
};
// The header-check table in search order, without its end row.
std::span<const header_check_row> header_check_rows() noexcept;

// Merges the merge list (message centre key 5) for the device of key 0 into
// ctx, resolving stored names from the default image (key 4). ctx.cells is
// the caller's (the default image or an empty EEPROM); ctx.mask is set here.
// bit_entries receives the value/mask entries of the patch files met, and
// with apply_bits they are applied to ctx.cells.
std::wstring merge_customized_files(merge_context& ctx, bool apply_bits, std::vector<e2p_record>& bit_entries);

// The extension of a merge-list entry: the text after its last '.', cut at
// the first ':' (a stored name's position suffix).
std::string entry_extension(const std::string& entry);
// The name a message gives an entry: a stored name whole, a path its file name.
std::string entry_file_name(const std::string& entry);

// One text file of the merge list as it stands: a stored name from the
// default image's text files, else the file from disk.
std::wstring load_txt_entry(const std::string& entry, const std::vector<e2p_image>& stored, e2p_image& file);
// One text file of the merge list, checked against the device.
std::wstring load_merge_txt(const std::string& entry, const std::vector<e2p_image>& stored, std::uint32_t device_key,
                            txt_header_map& header, e2p_image& file);
// One patch file of the merge list for the device; its lines are kept.
std::wstring load_merge_ipf(const std::string& entry, const std::vector<ipf_patch>& stored, std::uint32_t device_key,
                            ipf_patch& patch);

txt_header_map parse_txt_header(const std::vector<std::string>& lines);
// Empty when the header fits the device (narrow; the loader widens it).
std::string check_txt_header(const txt_header_map& header, std::uint32_t device_key);
// The fourth word of the device's "Project ..." ROM information line; empty without one.
std::string expected_project_name(std::uint32_t device_key);
// The header's data type; 0 when absent or not a plain decimal number.
int txt_data_type(const txt_header_map& header);

// Merges the set cells of source into ctx. Fails on the first address some
// earlier file set (conflict holds it; cells before it stay merged), and,
// without an address, when mask and cells differ in length or source is
// longer than they are.
[[nodiscard]] bool merge_cells(const std::vector<std::uint16_t>& source, merge_context& ctx,
                               std::optional<std::uint32_t>& conflict);

std::wstring merge_typed_files(merge_context& ctx, const typed_inputs& inputs, std::uint32_t device_key);
// Assembles the 4096-cell DSP/patch code image of the kw6102 line.
std::wstring merge_kw6102(const typed_inputs& inputs, std::uint32_t device_key, std::vector<std::uint16_t>& image);
// Check word 0xAA55 at 1024, tail 0x50 and tail_byte at 4088 of a 4096-cell (or longer) image.
[[nodiscard]] bool check_patch_code(const std::vector<std::uint16_t>& cells, std::uint8_t tail_byte);
// The code offset and length of a DSP (1000) or patch code (5000) image and
// their bounds; offset and length 0 for devices whose offsets are not tested.
[[nodiscard]] bool check_patch_offsets(const std::vector<std::uint16_t>& cells, int data_type, std::uint32_t device_key,
                                       std::uint32_t& offset, std::uint32_t& length);

std::wstring check_protected_areas(const merge_context& ctx, std::uint32_t device_key);
std::wstring check_bit_entries(const std::vector<e2p_record>& entries, std::uint32_t device_key);
// cell := (cell AND NOT mask) OR (mask AND value), for entries inside the cells.
void apply_bit_entries(const std::vector<e2p_record>& entries, merge_context& ctx);

}  // namespace zvbttool::romsmith
