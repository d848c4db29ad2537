#pragma once
// An input file of an extension-data device: an EEPROM text file whose set
// cells hold the plain settings area below 0x800 and, from 0x800 on, a
// stream of extension-data blocks. read_ext_data_file cuts the stream into
// blocks; the queries hand the merge what it needs of them.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "romsmith/ext_blocks.h"
#include "zvbttool/formats/e2p_readers.h"

namespace zvbttool::romsmith::kw6301 {

// The cell value of an address an input file does not set.
inline constexpr std::uint16_t unset_cell = 0xFFFF;
// Where the input files carry their block stream (whatever the device).
inline constexpr std::uint32_t file_stream_address = 0x800;
// Blocks read behind the DEV_ID block at most.
inline constexpr int max_stream_blocks = 200;

struct ext_data_file {
    bool valid = false;
    std::uint32_t device_key = no_device_key;
    // Addresses 0x000..0x7FF: the byte, or unset_cell.
    std::vector<std::uint16_t> plain_cells = std::vector<std::uint16_t>(file_stream_address, unset_cell);
    ability_map abilities;
    dependency_map pending_dependencies;
    std::map<std::uint16_t, ext_block_handle> blocks;
    std::string error_text;
    std::string file_name;

    // The block under id as its class, or nullptr.
    template <class T>
    const T* block_as(std::uint16_t id) const
    {
        const auto found = blocks.find(id);
        return found == blocks.end() ? nullptr : dynamic_cast<const T*>(found->second.get());
    }
    bool has_block(std::uint16_t id) const { return blocks.count(id) != 0; }

    // Each is false when the block it needs is absent.
    [[nodiscard]] bool get_abilities(ability_map& out) const;
    [[nodiscard]] bool get_pending_dependencies(dependency_map& out) const;
    [[nodiscard]] bool get_bits(bit_map& out) const;
    [[nodiscard]] bool has_rqlt_eeprom_entries() const;
    [[nodiscard]] bool has_rqlt_rf_entries() const;
    [[nodiscard]] bool get_rqlt_eeprom_entries(eeprom_entry_map& out) const;
    [[nodiscard]] bool get_rqlt_rf_entries(rf_entry_map& out) const;
    // The UI Customer block as its stream bytes.
    [[nodiscard]] bool serialize_ui_block(byte_vector& out) const;
    // The first plain_size plain cells.
    std::vector<std::uint16_t> plain_area(std::size_t plain_size) const;
};

// Reads a file from its runs of set cells (start address -> bytes). A file
// whose cells all lie below 0x800, or whose first run at or above 0x800
// starts above it, is a valid file without extension data.
ext_data_file read_ext_data_file(const std::string& file_name, const e2pfile::address_runs& runs);

// Applies the file's Depend block to its own blocks; the entries whose
// blocks the file does not hold become pending. false (with error_text)
// when a rule fails.
[[nodiscard]] bool check_dependencies(ext_data_file& file);

// Whether a block's version meets a required version under a rule.
[[nodiscard]] bool version_meets(std::uint32_t version, const dependency& required);

}  // namespace zvbttool::romsmith::kw6301
