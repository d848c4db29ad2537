// The extension-data file reader and the queries on a read file.

#include "romsmith/ext_data_file.h"

#include <algorithm>
#include <span>

namespace zvbttool::romsmith::kw6301 {

// Reads a device's memory image, given as address runs, into its plain settings cells and a map of
// extension-data blocks, and answers queries on the result. The reader copies what lies below the
// stream address, parses the DEV_ID block there and then walks block by block up to the Ender.
// Only then are the Depend entries checked against the blocks found, which settles whether the
// file is valid. The queries look up blocks by id and report false when the block is absent.
bool version_meets(std::uint32_t version, const dependency& required)
{
    switch (required.rule) {
    case rule_equal: return version == required.version;
    case rule_greater: return version > required.version;
    case rule_greater_equal: return version >= required.version;
    default: return false;
    }
}

ext_data_file read_ext_data_file(const std::string& file_name, const e2pfile::address_runs& runs)
{
    ext_data_file file;
    file.file_name = file_name;

    // Stops at the stream address, so a run that crosses it adds only its lower part to the plain
    // cells.
    auto copy_plain = [&file](std::uint32_t start, const byte_vector& bytes) {
        for (std::size_t i = 0; i < bytes.size() && start + i < file_stream_address; ++i)
            file.plain_cells[start + i] = bytes[i];
    };

    // Find the stream: the run at 0x800, or the part from 0x800 of a run that crosses it.
    std::span<const std::uint8_t> stream;
    for (const auto& [start, bytes] : runs) {
        // Widened to 64 bits so that a run near the top of the address range cannot wrap.
        const std::uint64_t end = std::uint64_t{start} + bytes.size();
        // Stopping here relies on the runs coming in ascending address order.
        if (start > file_stream_address)
            break;  // nothing starts at 0x800: no extension data
        if (start == file_stream_address) {
            stream = bytes;
            break;
        }
        copy_plain(start, bytes);
        if (end > file_stream_address) {
            // A run of 4 bytes at 0x7FE gives two plain cells, and the stream starts at its third
            // byte. The span only views the run; the blocks copy what they keep.
            stream = std::span<const std::uint8_t>(bytes).subspan(file_stream_address - start);
            break;
        }
    }
    // An image without extension data is a good file with no blocks.
    if (stream.empty()) {
        file.valid = true;
        return file;
    }

    // The stream begins with the DEV_ID block, whatever its first bytes say.
    const ext_block_handle dev(new ext_dev_info(stream));
    const auto& dev_info = static_cast<const ext_dev_info&>(*dev);
    // A key of all ones counts as no key, even in a well-formed block.
    if (!dev->valid || dev_info.device_key == no_device_key) {
        file.error_text = dev->error_text;
        return file;
    }
    file.device_key = dev_info.device_key;
    file.blocks[ext_id::dev_id] = dev;
    std::size_t position = dev->total_length();

    for (int count = 0; count < max_stream_blocks; ++count) {
        const auto rest = stream.subspan(position);
        // The two id bytes are needed to choose a class. A stream that stops without an Ender ends
        // up here.
        if (rest.size() < 2) {
            file.error_text = "content not correct";
            return file;
        }
        const std::uint16_t id = static_cast<std::uint16_t>((rest[0] << 8) | rest[1]);
        auto block = create_ext_block(id, rest);
        if (!block) {
            file.error_text = "progeam error";
            return file;
        }
        if (!block->valid) {
            file.error_text = block->error_text;
            return file;
        }
        // Several Ability blocks are merged, and insert keeps the first version seen for an id.
        // The block map below does the opposite and keeps the last block of each id.
        if (const auto* ability = dynamic_cast<const ext_file_info*>(block.get()))
            file.abilities.insert(ability->abilities.begin(), ability->abilities.end());
        file.blocks[id] = block;
        // An RQLT block takes its length from its own size field, which can reach past the stream.
        // Going on would put the next subspan out of range.
        if (rest.size() < block->total_length())
            return file;
        position += block->total_length();
        if (id == ext_id::ender)
            break;
    }
    // Runs after the walk because a Depend entry may name a block that comes later in the stream.
    file.valid = check_dependencies(file);
    return file;
}

bool check_dependencies(ext_data_file& file)
{
    file.pending_dependencies.clear();
    const auto* depend = file.block_as<ext_depend_info>(ext_id::depend);
    if (!depend)
        return true;
    // A working copy, as entries are erased while the block's own map is being iterated.
    auto open = depend->dependencies;
    for (const auto& [id, required] : depend->dependencies) {
        const auto block = file.blocks.find(id);
        // A missing block is no error; its entry stays open and ends up in pending_dependencies.
        if (block == file.blocks.end())
            continue;
        // Kinds without a version field report 0 and are compared with that.
        if (!version_meets(block->second->version(), required)) {
            file.error_text = "check depend version not correct";
            return false;
        }
        open.erase(id);
    }
    file.pending_dependencies = std::move(open);
    return true;
}

bool ext_data_file::get_abilities(ability_map& out) const
{
    if (!has_block(ext_id::ability))
        return false;
    // This is the merged map of all Ability blocks, not the content of the last one.
    out = abilities;
    return true;
}

bool ext_data_file::get_pending_dependencies(dependency_map& out) const
{
    if (!has_block(ext_id::depend))
        return false;
    out = pending_dependencies;
    return true;
}

bool ext_data_file::get_bits(bit_map& out) const
{
    const auto* bit = block_as<ext_bit_info>(ext_id::bit);
    if (!bit)
        return false;
    out = bit->bits;
    return true;
}

bool ext_data_file::has_rqlt_eeprom_entries() const
{
    const auto* rqlt = block_as<ext_rqlt_info>(ext_id::rqlt);
    return rqlt && !rqlt->eeprom_entries.empty();
}

bool ext_data_file::has_rqlt_rf_entries() const
{
    const auto* rqlt = block_as<ext_rqlt_info>(ext_id::rqlt);
    return rqlt && !rqlt->rf_entries.empty();
}

bool ext_data_file::get_rqlt_eeprom_entries(eeprom_entry_map& out) const
{
    const auto* rqlt = block_as<ext_rqlt_info>(ext_id::rqlt);
    if (!rqlt)
        return false;
    out = rqlt->eeprom_entries;
    return true;
}

bool ext_data_file::get_rqlt_rf_entries(rf_entry_map& out) const
{
    const auto* rqlt = block_as<ext_rqlt_info>(ext_id::rqlt);
    if (!rqlt)
        return false;
    out = rqlt->rf_entries;
    return true;
}

bool ext_data_file::serialize_ui_block(byte_vector& out) const
{
    const auto* ui = block_as<ext_ui_info>(ext_id::ui_customer);
    // Appends to out. The reader stores only valid blocks, so header and content both come out.
    return ui && ui->serialize(out);
}

std::vector<std::uint16_t> ext_data_file::plain_area(std::size_t plain_size) const
{
    // Asking for more cells than exist gives all of them.
    const auto size = std::min(plain_size, plain_cells.size());
    return {plain_cells.begin(), plain_cells.begin() + static_cast<std::ptrdiff_t>(size)};
}

}  // namespace zvbttool::romsmith::kw6301
