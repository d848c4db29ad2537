// The extension-data merge.

#include "romsmith/ext_merge.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "romsmith/builder_constants.h"
#include "romsmith/ext_patch_area.h"
#include "zvbttool/base/byte_order.h"
#include "zvbttool/catalogue/item_location.h"
#include "zvbttool/formats/e2p_readers.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::romsmith::kw6301 {

namespace {

// Builds an EEPROM image, or just the changes to one, from a default image, extension-data files
// and patch files. set_default_image must come first, as the add calls compare device keys with
// it, and each merge call resets its working state in start. The steps write settings to overlay
// and blocks to ext_stream; merge_ext_sources lays both over the output once their sizes are known
// to fit. Bit settings wait in merged_bits until the overlay bytes are in place, and patch-file
// bits wait in bit_records until the patch bytes are. Files are walked in name order, so the
// layout does not depend on the order of the add calls.
constexpr std::uint16_t unset = unset_cell;

// Any value above 0xFF counts as unset, so a cell can hold a real 0xFF byte and still be told from
// an empty one.
bool is_set(std::uint16_t cell) { return cell < 256; }
// An unset cell yields 0xFF, which merge_ipf_bits relies on when a bit record hits a cell nothing
// has set.
std::uint8_t low_byte(std::uint16_t cell) { return static_cast<std::uint8_t>(cell & 0xFF); }

// The header slots a relocated payload fills: address (2 bytes) and length
// (2 bytes; the iAP length's low byte only in the kw6301 family).
struct relocated_kind {
    std::uint16_t id;
    // High byte here, low byte in the next slot.
    std::uint16_t address_at;
    std::uint16_t length_at;
};

// In stream order.
constexpr relocated_kind relocated_kinds[] = {
    {ext_id::i2s, 11, 13},
    {ext_id::iap, 15, 17},
    {ext_id::multi_tone, 46, 48},
    {ext_id::voice_prompt, 50, 52},
    {ext_id::eq, 54, 56},
};

// Header bytes the merge owns: cleared before the image is assembled.
constexpr std::uint16_t slots_unset[] = {11, 12, 15, 16, 44, 45, 46, 47, 50, 51, 54, 55};
// Length slots start at 0 rather than unset, so a kind without a payload reads as empty.
constexpr std::uint16_t slots_zero[] = {13, 14, 17, 48, 49, 52, 53, 56, 57};
constexpr std::uint16_t iap_length_low = 18;  // kw6301 family only
constexpr std::uint16_t patch_area_at = 44;   // patch area address or the end marker's

// Address pairs restored from the default image when left unset, with their length bytes.
struct address_pair {
    std::uint16_t first;
    std::uint16_t second;
    std::uint16_t length_first;
    std::uint16_t length_second;  // 0: a one-byte length (the iAP's, with 18 in the kw6301 family)
};
constexpr address_pair restored_pairs[] = {
    {11, 12, 13, 14}, {15, 16, 17, 0}, {46, 47, 48, 49}, {50, 51, 52, 53}, {54, 55, 56, 57},
};

// Multi Tone (20 entries {u8 length, u16 address}) and Voice Prompt (20
// entries {u16 length, u16 address}) tables: the entries up to the first
// length 0, or up to the payload's end, get consecutive addresses from base.
void chain_table(byte_vector& payload, std::size_t entry_size, std::size_t length_size, std::uint32_t base)
{
    // With base 0x0900 and lengths 5, 7 and 0, the first two entries get 0x0900 and 0x0905; the
    // third ends the walk and keeps its address bytes.
    std::uint32_t next = base;
    for (std::size_t k = 0; k < 20; ++k) {
        const std::size_t at = k * entry_size;
        // A payload may be shorter than the full table. With 50 bytes and 3-byte entries, entry 16
        // would need bytes 48 to 50, so the walk ends after entry 15.
        if (at + entry_size > payload.size())
            return;
        const std::uint32_t length = length_size == 1 ? payload[at] : be16(payload, at);
        if (length == 0)
            return;
        payload[at + length_size] = static_cast<std::uint8_t>(next >> 8);
        payload[at + length_size + 1] = static_cast<std::uint8_t>(next);
        next += length;
    }
}

void append_cells(std::vector<std::uint16_t>& cells, const byte_vector& bytes)
{
    cells.insert(cells.end(), bytes.begin(), bytes.end());
}

}  // namespace

// Covers exactly the addresses of slots_unset and slots_zero, plus iap_length_low in the kw6301
// family. A slot added to those lists belongs here too.
bool is_shared_plain_address(std::size_t address, bool kw6301)
{
    return (address >= 11 && address <= 17) || (address >= 44 && address <= 57) || (kw6301 && address == 18);
}

bool is_kw6301_family(std::uint32_t device_key)
{
    // Only the low 16 bits of the key are compared, so 0x00018A1C is in the family just as 0x8A1C
    // is.
    const auto id = device_key & 0xFFFF;
    return id == 0x8A1C || id == 0x8A1D || id == 0x8A24;
}

// ---- Set-up ----------------------------------------------------------------------

bool ext_merge_context::fail(std::string text)
{
    error_text = std::move(text);
    return false;
}

bool ext_merge_context::out_of_size(const std::string& name) { return fail(name + " ext data out of EEPROM size"); }

bool ext_merge_context::kw6301_family() const { return is_kw6301_family(device_key); }

std::uint32_t ext_merge_context::plain_size() const { return ext_area_of(device_key).patch_base; }
std::uint32_t ext_merge_context::ext_start() const { return ext_area_of(device_key).block_base; }

// Widens each byte to a cell, so every default cell counts as set. The key given here also selects
// the area layout behind plain_size and ext_start.
void ext_merge_context::set_default_image(const byte_vector& image, std::uint32_t key)
{
    default_cells.assign(image.begin(), image.end());
    device_key = key;
}

bool ext_merge_context::add_ext_file(const std::string& name, const ext_data_file& file)
{
    if (files.count(name))
        return fail("repeat file info");
    if (file.device_key != device_key)
        return fail(name + " device id not same as default bin");
    // Several files may carry a UI block but the stream takes just one, so all of them must
    // serialize to the same bytes. merge_ext_sources counts on this when it stops at the first.
    byte_vector ui;
    if (file.serialize_ui_block(ui)) {
        for (const auto& [other_name, other] : files) {
            byte_vector other_ui;
            if (other.serialize_ui_block(other_ui) && other_ui != ui)
                return fail("ui customer version mot same");
        }
    }
    files.emplace(name, file);
    return true;
}

bool ext_merge_context::add_patch_file(const std::string& name, std::uint32_t patch_key,
                                       const std::vector<e2p_record>& records)
{
    if (patch_key != device_key)
        return fail(name + " device id not same as default bin");
    // A second call under the same name replaces the earlier records, while add_ext_file refuses a
    // repeated name.
    patch_files[name] = records;
    return true;
}

void ext_merge_context::start(merge_mode mode)
{
    // Drops what an earlier merge left behind; stale pointer_slots, for one, would make
    // relocate_ext_blocks report a repeat. The default image and the added files stay, so a
    // context can merge more than once.
    error_text.clear();
    merged_length = 0;
    merged_bits.clear();
    ext_stream.clear();
    pointer_slots.clear();
    bit_records.clear();
    // The overlay's length is the limit the later steps check addresses against: the plain area
    // for a bin merge, everything below the stream for a patch merge.
    overlay.assign(mode == merge_mode::bin ? plain_size() : ext_start(), unset);
}

// ---- The two outputs ------------------------------------------------------------

bool ext_merge_context::merge_ext_image(std::vector<std::uint16_t>& output)
{
    output.clear();
    start(merge_mode::bin);
    // The order matters: patch bytes replace merged cells, and merge_ipf_bytes also fills
    // bit_records, which merge_ipf_bits then applies on top.
    return merge_ext_sources(merge_mode::bin, output) && merge_ipf_bytes(output) && merge_ipf_bits(output);
}

bool ext_merge_context::merge_ext_patch(std::vector<std::uint16_t>& output, std::vector<e2p_record>& output_bits)
{
    output.clear();
    output_bits.clear();
    start(merge_mode::patch);
    if (!files.empty()) {
        if (!merge_ext_sources(merge_mode::patch, output))
            return false;
    } else {
        // Without extension files the patch bytes land on an unset image of the default size.
        output.assign(default_cells.size(), unset);
    }
    // The bits are checked but not applied, since the caller gets them as records of their own.
    // The check has to follow merge_ipf_bytes, which collects them.
    if (!merge_ipf_bytes(output) || !check_ipf_bits(files.empty() ? default_cells.size() : output.size()))
        return false;
    output_bits = bit_records;
    return true;
}

bool ext_merge_context::merge_ext_sources(merge_mode mode, std::vector<std::uint16_t>& output)
{
    // merge_rqlt comes after merge_plain_areas because it overwrites overlay cells. The other way
    // round, a plain cell at the same address would be reported as a repeat.
    if (!check_cross_dependencies() || !merge_bit_blocks() || !merge_plain_areas() || !merge_rqlt())
        return false;

    // Same shape as the block in build_ability_block: a u16 id, a u16 length of 4, then the four
    // key bytes. Payload addresses count from the end of this head, so it must be complete before
    // relocate_ext_blocks runs.
    byte_vector head = {0x01, 0x00, 0x00, 0x04};
    put_be32(head, device_key);
    for (const auto& [name, file] : files) {
        if (file.serialize_ui_block(head))
            break;
    }
    ext_stream.assign(head.begin(), head.end());

    // Payloads and patch area are placed at the current end of ext_stream, so their order fixes
    // their addresses. Bits follow both, so that a bit setting on a pointer slot changes the new
    // byte instead of being overwritten by it.
    if (!relocate_ext_blocks() || !merge_patch_area() || !apply_bits() || !build_ability_block())
        return false;
    append_cells(ext_stream, {0x99, 0x66, 0x00, 0x00});

    // A patch image starts unset so that it shows only what the merge places in it.
    output = mode == merge_mode::bin ? default_cells : std::vector<std::uint16_t>(default_cells.size(), unset);
    // The stream and the end marker behind it must fit (the overlay lies below E).
    const std::size_t start_at = ext_start();
    // The 2 is room for the marker restore_pointer_slots may write. This check must stay ahead of
    // the writes below, which do not look at the output's size. With a stream start of 0x0800 and
    // 0x1000 cells, the stream may take up to 0x7FE cells.
    if (start_at + ext_stream.size() + 2 > output.size() || overlay.size() > output.size())
        return out_of_size("default bin");

    // The default image's pointers describe its own stream, so they are wiped before the overlay
    // brings in the new ones.
    clear_pointer_slots(output);
    for (std::size_t i = 0; i < overlay.size(); ++i) {
        if (is_set(overlay[i]))
            output[i] = overlay[i];
    }
    std::copy(ext_stream.begin(), ext_stream.end(), output.begin() + static_cast<std::ptrdiff_t>(start_at));
    merged_length = static_cast<std::uint32_t>(start_at + ext_stream.size());
    // Has to run last: it looks for slots the overlay left unset and writes behind the end of the
    // stream.
    restore_pointer_slots(output);
    return true;
}

// ---- Cross-file checks and the plain area ----------------------------------------

bool ext_merge_context::check_cross_dependencies()
{
    // Strikes each file's pending entries off against the abilities of the other files. The first
    // file in name order that has a wanted id decides: if its version does not meet the rule, the
    // check fails without asking the files after it.
    for (const auto& [name, file] : files) {
        dependency_map pending;
        if (!file.get_pending_dependencies(pending) || pending.empty())
            continue;
        bool failed = false;
        for (const auto& [other_name, other] : files) {
            ability_map abilities;
            if (other_name == name || !other.get_abilities(abilities))
                continue;
            for (const auto& [id, version] : abilities) {
                const auto wanted = pending.find(id);
                if (wanted == pending.end())
                    continue;
                if (!version_meets(version, wanted->second)) {
                    failed = true;
                    break;
                }
                pending.erase(wanted);
                if (pending.empty())
                    break;
            }
            if (failed || pending.empty())
                break;
        }
        // Entries still pending after the last file found no provider, which fails the check just
        // as a wrong version does.
        if (!failed && pending.empty())
            continue;
        auto text = format_string("check file %s depend not correct", name.c_str()) + "\n";
        // Met entries have been erased by now, so the message lists only those still open.
        for (const auto& [id, required] : pending)
            text += ext_block_name(id) + "  " + ext_rule_text(required.rule) + " Version " +
                    ext_version_text(required.version) + "\n";
        return fail(text);
    }
    return true;
}

bool ext_merge_context::merge_bit_blocks()
{
    for (const auto& [name, file] : files) {
        bit_map bits;
        if (!file.get_bits(bits))
            continue;
        for (const auto& [address, entry] : bits) {
            if (address >= overlay.size())
                return out_of_size(name);
            const auto [stored, first] = merged_bits.try_emplace(address, entry);
            if (first)
                continue;
            // Files may change the same byte as long as their masks are disjoint. Masks 0x0F and
            // 0x30 join to 0x3F, while 0x0F and 0x18 share bit 0x08 and are refused.
            if ((stored->second.mask & entry.mask) != 0)
                return fail("repeat bit mask modify");
            stored->second.mask |= entry.mask;
            stored->second.value |= entry.value;
        }
    }
    return true;
}

bool ext_merge_context::merge_plain_areas()
{
    const bool kw6301 = kw6301_family();
    for (const auto& [name, file] : files) {
        const auto cells = file.plain_area(std::min<std::size_t>(plain_size(), overlay.size()));
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (!is_set(cells[i]))
                continue;
            // The first file in name order fills the cell. A second file setting it is refused
            // even with an equal byte, unless the cell is a pointer slot.
            if (!is_set(overlay[i])) {
                overlay[i] = cells[i];
                continue;
            }
            if (!is_shared_plain_address(i, kw6301))
                return fail(format_string("repeat addr : %04X at file %s", static_cast<unsigned>(i), name.c_str()));
        }
    }
    return true;
}

// ---- RQLT ------------------------------------------------------------------------

bool ext_merge_context::find_rqlt_file(const ext_data_file*& found)
{
    found = nullptr;
    for (const auto& [name, file] : files) {
        ability_map abilities;
        // A file without abilities fails the merge here if the search reaches it, that is, if no
        // file before it in name order holds RQLT.
        if (!file.get_abilities(abilities))
            return fail("get file info fail ");
        if (abilities.count(ext_id::rqlt)) {
            found = &file;
            return true;
        }
    }
    return true;
}

bool ext_merge_context::merge_rqlt()
{
    const ext_data_file* file = nullptr;
    if (!find_rqlt_file(file))
        return false;
    if (file && !merge_rqlt_eeprom(*file))
        return false;
    if (!find_rqlt_file(file))
        return false;
    return !file || merge_rqlt_rf(*file);
}

bool ext_merge_context::merge_rqlt_eeprom(const ext_data_file& file)
{
    if (!file.has_rqlt_eeprom_entries())
        return true;
    eeprom_entry_map entries;
    if (!file.get_rqlt_eeprom_entries(entries) || entries.empty())
        return fail("get rqlt file info fail ");
    const auto trace = get_trace_printer();
    for (const auto& [address, entry] : entries) {
        if (address >= overlay.size())
            return fail(format_string("RQLT EEPROM addr : %04X More Than EEPROM Basic Information", address));
        // Without a default byte there is nothing to take the unmasked bits from, so the entry is
        // skipped.
        if (address >= default_cells.size() || !is_set(default_cells[address]))
            continue;
        const auto before = low_byte(default_cells[address]);
        // Unmasked bits come from the default image, not from the overlay. Default 0xA5, mask 0x0F
        // and value 0x3C give 0x0C | 0xA0 = 0xAC.
        overlay[address] = static_cast<std::uint16_t>((entry.value & entry.mask) | (before & ~entry.mask & 0xFF));
        trace("Before Merge RQLT EEPROM Addr : %04X, Value : %02X", address, before);
        trace("After Merge RQLT EEPROM Addr : %04X, Value : %02X", address, overlay[address]);
    }
    return true;
}

bool ext_merge_context::merge_rqlt_rf(const ext_data_file& file)
{
    if (!file.has_rqlt_rf_entries())
        return true;
    rf_entry_map entries;
    if (!file.get_rqlt_rf_entries(entries) || entries.empty())
        return fail("get rqlt file info fail ");

    // The RF dynamic block of the default image: 3-byte records {register, u16 value}.
    const auto location = zvbtdev::eeprom_item_location(rf_dynamic_block_item, device_key);
    byte_vector block;
    for (std::size_t i = 0; i < location.length; ++i) {
        const std::size_t address = std::size_t{location.address} + i;
        // The first 0xFF byte ends the used part of the block, so that new records can go right
        // behind it.
        if (address >= default_cells.size() || default_cells[address] == 0x00FF)
            break;
        block.push_back(low_byte(default_cells[address]));
    }

    const auto trace = get_trace_printer();
    for (const auto& [reg, entry] : entries) {
        std::uint16_t value = entry.value;
        std::size_t at = 0;
        // Steps by whole records, so a value byte that happens to equal reg is not taken for a
        // match.
        while (at + 3 <= block.size() && block[at] != reg)
            at += 3;
        if (at + 3 <= block.size()) {
            const auto old = be16(block, at + 1);
            // Old value 0x1234, mask 0x00FF and entry value 0xABCD give 0x1200 | 0x00CD = 0x12CD.
            value = static_cast<std::uint16_t>((old & ~entry.mask) | (entry.value & entry.mask));
            block[at + 1] = static_cast<std::uint8_t>(value >> 8);
            block[at + 2] = static_cast<std::uint8_t>(value);
            trace("Before Merge RQLT RF Addr : %02X, Value : %04X", reg, old);
        } else {
            // A register the default block lacks has no old bits to keep, so it is added with the
            // entry's whole value and the mask is not used.
            block.push_back(reg);
            put_be16(block, value);
        }
        trace("After Merge RQLT RF Addr : %04X, Value : %02X", reg, value);
        if (reg == rf_register_0x14) {
            for (int bit = 5; bit < 16; ++bit) {
                // The XOR leaves a 1 wherever the value differs from the fixed one. 0x02B7 differs
                // by 0x001F, bits 0 to 4 only, and passes; 0x0288 differs by 0x0020 and fails at
                // bit 5.
                if (((value ^ rf_register_0x14_fixed) >> bit) & 1)
                    return fail(format_string("RF Register 0x14 merge fail, bit %d's value not correct", bit));
            }
        }
    }
    // Added records can outgrow the item, at 3 bytes each.
    if (block.size() > location.length)
        return fail(format_string("RF Dynamic Block Size More Than Max %d", static_cast<int>(location.length)));
    if (std::size_t{location.address} + block.size() > overlay.size())
        return out_of_size(file.file_name);
    // Copies the whole block, unchanged records included, over whatever the plain areas set there.
    std::copy(block.begin(), block.end(), overlay.begin() + location.address);
    return true;
}

// ---- The stream ------------------------------------------------------------------

bool ext_merge_context::relocate_ext_blocks()
{
    const bool kw6301 = kw6301_family();
    // An address in the image, not an offset into the stream. It must advance by exactly the bytes
    // appended, or the slots would point beside their payloads.
    std::uint32_t position = ext_start() + static_cast<std::uint32_t>(ext_stream.size());
    for (const auto& [name, file] : files) {
        std::map<std::uint16_t, std::uint8_t> slots;
        byte_vector bytes;
        for (const auto& kind : relocated_kinds) {
            const auto* block = file.block_as<ext_payload_block>(kind.id);
            if (!block)
                continue;
            // Works on a copy, as chain_table rewrites address bytes and the file must stay as
            // read for a later merge.
            auto payload = block->payload;
            // The data starts behind the table: 20 entries of 3 bytes take 60 bytes here, and 20
            // entries of 4 bytes take 80 for Voice Prompt.
            if (kind.id == ext_id::multi_tone)
                chain_table(payload, 3, 1, position + 60);
            else if (kind.id == ext_id::voice_prompt)
                chain_table(payload, 4, 2, position + 80);
            const auto length = static_cast<std::uint32_t>(payload.size());
            // A payload of 0x0123 bytes at 0x0A10 puts 0A 10 in the address slots and 01 23 in the
            // length slots.
            slots[kind.address_at] = static_cast<std::uint8_t>(position >> 8);
            slots[kind.address_at + 1] = static_cast<std::uint8_t>(position);
            slots[kind.length_at] = static_cast<std::uint8_t>(length >> 8);
            if (kind.id != ext_id::iap)
                slots[kind.length_at + 1] = static_cast<std::uint8_t>(length);
            else if (kw6301)
                slots[iap_length_low] = static_cast<std::uint8_t>(length);
            bytes.insert(bytes.end(), payload.begin(), payload.end());
            position += length;
        }
        for (const auto& [address, value] : slots) {
            // The header has one set of slots per kind, so two files with the same kind cannot
            // both be placed. The test has to come before the insert, which would silently keep
            // the earlier bytes.
            if (pointer_slots.count(address))
                return fail(format_string("extend data repeat on %s fail", name.c_str()));
        }
        pointer_slots.insert(slots.begin(), slots.end());
        append_cells(ext_stream, bytes);
    }
    // Replaces slot bytes taken over from the files' plain areas, as the payloads have new
    // addresses now.
    for (const auto& [address, value] : pointer_slots)
        overlay[address] = value;
    return true;
}

bool ext_merge_context::merge_patch_area()
{
    if (files.empty())
        return true;
    // The area's header holds absolute addresses worked out from this one, so nothing may be added
    // to the stream before the area is appended.
    const auto address = ext_start() + static_cast<std::uint32_t>(ext_stream.size());
    byte_vector area;
    if (!collect_patch_code(files, address, area))
        return fail("get merge data fail");
    // Without patch code the two slots are not written here; if they are still unset at the end,
    // restore_pointer_slots points them at an end marker.
    if (area.empty())
        return true;
    overlay[patch_area_at] = static_cast<std::uint8_t>(address >> 8);
    overlay[patch_area_at + 1] = static_cast<std::uint8_t>(address);
    append_cells(ext_stream, area);
    return true;
}

bool ext_merge_context::apply_bits()
{
    for (const auto& [address, entry] : merged_bits) {
        auto& cell = overlay[address];  // inside the overlay: merge_bit_blocks refused the rest
        // An unset cell counts as 0xFF, so its unmasked bits come out as 1: mask 0x03 with value
        // 0x01 gives 0xFC | 0x01 = 0xFD.
        const std::uint8_t before = is_set(cell) ? low_byte(cell) : 0xFF;
        cell = static_cast<std::uint16_t>((before & ~entry.mask & 0xFF) | (entry.value & entry.mask));
    }
    return true;
}

bool ext_merge_context::build_ability_block()
{
    ability_map all;
    for (const auto& [name, file] : files) {
        ability_map abilities;
        // Every file is asked here, so a single one without abilities fails the merge.
        if (!file.get_abilities(abilities))
            return fail("get file info fail");
        all.insert(abilities.begin(), abilities.end());  // the first file of an id stays
    }
    byte_vector block;
    put_be16(block, ext_id::ability);
    // An entry is a u16 id and a u32 version, 6 bytes, so three abilities give a length of 18.
    put_be16(block, static_cast<std::uint16_t>(6 * all.size()));
    for (const auto& [id, version] : all) {
        put_be16(block, id);
        put_be32(block, version);
    }
    append_cells(ext_stream, block);
    return true;
}

// ---- Header slots ----------------------------------------------------------------

void ext_merge_context::clear_pointer_slots(std::vector<std::uint16_t>& output) const
{
    for (const auto address : slots_unset)
        output[address] = unset;
    for (const auto address : slots_zero)
        output[address] = 0;
    if (kw6301_family())
        output[iap_length_low] = 0;
}

void ext_merge_context::restore_pointer_slots(std::vector<std::uint16_t>& output) const
{
    auto default_cell = [this](std::size_t address) {
        return address < default_cells.size() ? default_cells[address] : unset;
    };
    for (const auto& pair : restored_pairs) {
        // A pair counts as filled only when both of its address bytes are set.
        if (is_set(output[pair.first]) && is_set(output[pair.second]))
            continue;
        // No payload took this pair, so the default address comes back, but with length 0.
        output[pair.first] = default_cell(pair.first);
        output[pair.second] = default_cell(pair.second);
        output[pair.length_first] = 0;
        if (pair.length_second)
            output[pair.length_second] = 0;
        else if (kw6301_family())
            output[iap_length_low] = 0;
    }
    if (!is_set(output[patch_area_at]) || !is_set(output[patch_area_at + 1])) {
        // The marker is two 0xFF bytes right behind the stream. With the stream ending just before
        // 0x0C34, slot 44 gets 0x0C and slot 45 gets 0x34.
        const std::uint32_t marker = ext_start() + static_cast<std::uint32_t>(ext_stream.size());
        output[marker] = 0xFF;
        output[marker + 1] = 0xFF;
        output[patch_area_at] = static_cast<std::uint8_t>(marker >> 8);
        output[patch_area_at + 1] = static_cast<std::uint8_t>(marker);
    }
}

// ---- Patch files -----------------------------------------------------------------

bool ext_merge_context::merge_ipf_bytes(std::vector<std::uint16_t>& output)
{
    const auto trace = get_trace_printer();
    // Shared by all patch files, so an address written twice is refused whether the two records
    // stand in one file or in two.
    std::set<std::uint32_t> written;
    for (const auto& [name, records] : patch_files) {
        for (const auto& record : records) {
            if (record.kind == e2p_record::kind_value) {
                // Set aside until all data records are in, so that a bit change is not lost under
                // a byte written later.
                bit_records.push_back(record);
                continue;
            }
            if (record.kind != e2p_record::kind_data)
                return fail(format_string("patch ipf file %s not bit or byte, please check", name.c_str()));
            const auto end = record.address + static_cast<std::uint32_t>(record.data.size());
            // The length only grows: 16 bytes at 0x1000 raise it to 0x1010, while a record inside
            // the merged part leaves it alone.
            if (end > merged_length) {
                merged_length = end;
                trace("Merge Max Addr Change : 0x%08X", merged_length);
            }
            for (std::size_t i = 0; i < record.data.size(); ++i) {
                const auto address = record.address + static_cast<std::uint32_t>(i);
                if (address >= output.size())
                    return fail(format_string("patch ipf file %s addr %04X more than eep size 0x%04X", name.c_str(),
                                              address, static_cast<unsigned>(output.size())));
                if (!written.insert(address).second)
                    return fail(format_string("patch ipf file %s repeat addr : 0x%04X", name.c_str(), address));
                trace("IPF %s Replace Addr : 0x%04X, Data From 0x%02X To 0x%02X", name.c_str(), address,
                      low_byte(output[address]), record.data[i]);
                output[address] = record.data[i];
            }
        }
    }
    return true;
}

bool ext_merge_context::merge_ipf_bits(std::vector<std::uint16_t>& output)
{
    std::map<std::uint32_t, std::uint8_t> masks;
    // All records are checked before the second pass changes a cell, so a failure leaves the
    // output as merge_ipf_bytes left it.
    for (const auto& record : bit_records) {
        if (record.address >= output.size())
            return fail("ipf addr big mroe than default bin size");
        auto& seen = masks[record.address];
        if ((seen & record.mask) != 0)
            return fail("repeat bit modify");
        seen |= record.mask;
    }
    const auto trace = get_trace_printer();
    for (const auto& record : bit_records) {
        const std::uint8_t value = record.data.empty() ? 0 : record.data.front();
        auto& cell = output[record.address];
        trace("Merge infos before data : 0x%04X", cell);
        // Cell 0xF0, mask 0x81 and value 0x01 give 0x70 | 0x01 = 0x71.
        cell = static_cast<std::uint16_t>((low_byte(cell) & ~record.mask & 0xFF) | (record.mask & value));
        trace("Merge infos after data : 0x%04X", cell);
        // The image must hold the byte the record changes.
        merged_length = std::max(merged_length, record.address + 1);
    }
    return true;
}

bool ext_merge_context::check_ipf_bits(std::size_t image_length)
{
    // Masks are kept one by one rather than joined, so that the message can name the earlier mask
    // that clashes.
    std::map<std::uint32_t, std::vector<std::uint8_t>> masks;
    for (const auto& record : bit_records) {
        if (record.address >= image_length)
            return fail("IPF Addr Mroe Than Bin Size");
        auto& earlier = masks[record.address];
        for (const auto mask : earlier) {
            if ((mask & record.mask) != 0)
                return fail(format_string("IPF Bit Modify Repeat, Addr : 0x%04X, First Mask : 0x%02X, Second Mask : 0x%02X",
                                          record.address, mask, record.mask));
        }
        earlier.push_back(record.mask);
    }
    return true;
}

}  // namespace zvbttool::romsmith::kw6301
