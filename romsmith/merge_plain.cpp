// The merge of the merge list for plain devices: loading its files, merging
// their cells, protected areas and the value/mask (bit) entries.

#include "romsmith/merge_plain.h"

#include <algorithm>

#include "romsmith/device_support.h"
#include "romsmith/msgcenter.h"
#include "romsmith/msgcenter_values.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/catalogue/catalogue.h"
#include "zvbttool/formats/e2p_readers.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::romsmith {

namespace {

// Devices whose EEPROM must be set up for one battery (bit 7 of cell 0xAC).
constexpr std::uint32_t one_battery_keys[] = {0x01908010, 0x01618010, 0x02108011, 0x02118016};
constexpr std::size_t battery_setting_at = 0xAC;

// The area no merged file or bit entry may write on devices of ROM id 0x8A09.
constexpr std::uint16_t guarded_rom_id = 0x8A09;
constexpr std::uint32_t guarded_first = 0x0F00;
// Inclusive, so the area spans 240 cells.
constexpr std::uint32_t guarded_last = 0x0FEF;

// Serves the bit entries, which never touch the mask; merged files are tested through the mask in
// check_protected_areas.
bool in_guarded_area(std::uint32_t device_key, std::uint32_t address)
{
    return (device_key & 0xFFFF) == guarded_rom_id && address >= guarded_first && address <= guarded_last;
}

// Rebuilds each record's stored name from its name and its index and compares without regard to
// case. The index is part of the name, so reordering the vector changes which entries match. The
// result points into stored, or is null when nothing matches.
template <class Record>
const Record* find_stored(const std::string& entry, const std::vector<Record>& stored)
{
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (iequals(e2pfile::make_stored_name(stored[i].name, static_cast<int>(i)), entry))
            return &stored[i];
    }
    return nullptr;
}

std::wstring file_size_error(const std::string& file_name)
{
    return format_wstring("No support this file format.\nOr the EEPROM setting is not match this IC\n%s",
                          file_name.c_str());
}

// A missing conflict address means that merge_cells refused the sizes, hence the file size text.
std::wstring merge_error(const std::optional<std::uint32_t>& conflict, const std::string& file_name)
{
    if (!conflict)
        return file_size_error(file_name);
    return format_wstring("Merge fail:The %04X address is replicated in %s !", *conflict, file_name.c_str());
}

}  // namespace

std::string entry_extension(const std::string& entry)
{
    auto extension = e2pfile::path_extension(entry);
    return extension.substr(0, extension.find(':'));
}

std::string entry_file_name(const std::string& entry)
{
    if (e2pfile::is_stored_name(entry))
        return entry;
    return to_multibyte(e2pfile::path_leaf_w(to_wide(entry)));
}

// file is assigned only on success. A stored record is copied, so the caller may move from the
// result without harming the default image.
std::wstring load_txt_entry(const std::string& entry, const std::vector<e2p_image>& stored, e2p_image& file)
{
    if (e2pfile::is_stored_name(entry)) {
        const auto* record = find_stored(entry, stored);
        if (!record)
            return format_wstring("Can't find the file '%s'", entry.c_str());
        file = *record;
        return {};
    }
    e2p_image loaded;
    if (!e2pfile::load_txt(to_wide(entry), loaded))
        return format_wstring("Can't load the file '%s'\n.The format is error or checksum error", entry.c_str());
    file = std::move(loaded);
    return {};
}

// Header and cells are built in locals and handed over together after the last check, so a refused
// file leaves both outputs as they were.
std::wstring load_merge_txt(const std::string& entry, const std::vector<e2p_image>& stored, std::uint32_t device_key,
                            txt_header_map& header, e2p_image& file)
{
    e2p_image loaded;
    if (auto error = load_txt_entry(entry, stored, loaded); !error.empty())
        return error;
    // Tested before parsing: a file of two lines or fewer is taken to have no header.
    if (loaded.lines.size() <= 2)
        return format_wstring("Can't load the file '%s'\n.The file doesn't have file header.", entry.c_str());

    auto parsed = parse_txt_header(loaded.lines);
    if (const auto error = check_txt_header(parsed, device_key); !error.empty())
        return to_wide(error);
    header = std::move(parsed);
    file = std::move(loaded);
    return {};
}

// patch is assigned only once the device matches. The comparison uses the full 32-bit key, not
// just the ROM id.
std::wstring load_merge_ipf(const std::string& entry, const std::vector<ipf_patch>& stored, std::uint32_t device_key,
                            ipf_patch& patch)
{
    ipf_patch loaded;
    if (e2pfile::is_stored_name(entry)) {
        const auto* record = find_stored(entry, stored);
        if (!record)
            return format_wstring("Can't find the file '%s'", entry.c_str());
        loaded = *record;
    } else {
        std::vector<std::string> lines;
        if (!e2pfile::load_ipf(to_wide(entry), loaded, &lines))
            return format_wstring("Can't load the file '%s'\n.The format is error", entry.c_str());
        // The reader delivers the text lines separately, so they are joined to the patch here.
        loaded.lines = std::move(lines);
    }
    if (loaded.device != device_key)
        return format_wstring("The patch file '%s' is not for this IC", entry.c_str());
    patch = std::move(loaded);
    return {};
}

// The mask, not the cell value, decides about conflicts. If the default image holds 0x12 at
// address 5, a first file may set it to 0x34; a second file that sets address 5 is refused with
// conflict 5, even if it also writes 0x34.
bool merge_cells(const std::vector<std::uint16_t>& source, merge_context& ctx, std::optional<std::uint32_t>& conflict)
{
    conflict.reset();
    // Must precede the loop, which indexes mask and cells by positions in source. Because conflict
    // was reset, the caller can tell this failure from a replicated address.
    if (ctx.mask.size() != ctx.cells.size() || source.size() > ctx.mask.size()) {
        get_trace_printer()("merge_cells: mask %zu, cells %zu, source %zu cells", ctx.mask.size(), ctx.cells.size(),
                            source.size());
        return false;
    }
    for (std::size_t i = 0; i < source.size(); ++i) {
        // Unset source cells neither write nor claim their address, so files with interleaved gaps
        // can be merged.
        if (source[i] >= 256)
            continue;
        if (ctx.mask[i] != 0) {
            conflict = static_cast<std::uint32_t>(i);
            return false;
        }
        ctx.mask[i] = 255;
        ctx.cells[i] = source[i];
    }
    return true;
}

// Needs the finished merge: the battery test reads the resulting cell, whether it came from the
// starting image or a file, while the guarded area test reads the mask.
std::wstring check_protected_areas(const merge_context& ctx, std::uint32_t device_key)
{
    if (std::find(std::begin(one_battery_keys), std::end(one_battery_keys), device_key) != std::end(one_battery_keys)) {
        // Guards the index below; at least 0xAD cells are needed.
        if (ctx.cells.size() <= battery_setting_at)
            return L"The EEPROM data length is small than 0xAC";
        if ((ctx.cells[battery_setting_at] & 0x80) == 0)
            return L"The EEPROM setting is not One Battery\nPlease to check input files";
    }
    if ((device_key & 0xFFFF) == guarded_rom_id) {
        // Looking at the mask means that data the starting cells already held in this area does
        // not count, only what a merged file set. The size bound covers EEPROMs that end before
        // the area does.
        for (std::uint32_t address = guarded_first; address <= guarded_last && address < ctx.mask.size(); ++address) {
            if (ctx.mask[address] != 0)
                return L"[ERROR] Cannot patch any data in 0x0F00 ~ 0x0FEF area";
        }
    }
    return {};
}

// Keeps per address the bits claimed so far and refuses an entry only if it wants a different
// value for a bit already claimed. Entries for separate bits, or repeating the same value, are
// accepted.
std::wstring check_bit_entries(const std::vector<e2p_record>& entries, std::uint32_t device_key)
{
    struct stored_bits {
        std::uint8_t value;
        std::uint8_t mask;
    };
    std::map<std::uint32_t, stored_bits> seen;
    for (const auto& entry : entries) {
        if (in_guarded_area(device_key, entry.address))
            return format_wstring("%s Patch data cannot in area 0x0F00 0x0FEF",
                                  zvbtdev::device_version_name(device_key).c_str());
        // An entry without data counts as value 0 here; apply_bit_entries skips it.
        const std::uint8_t value = entry.data.empty() ? 0 : entry.data.front();
        // try_emplace stores the entry if the address is new and otherwise returns the earlier one
        // unchanged, so first is true for a new address.
        const auto [at, first] = seen.try_emplace(entry.address, stored_bits{value, entry.mask});
        if (first)
            continue;
        auto& stored = at->second;
        // Example: value 0x01 mask 0x01, then value 0x02 mask 0x02 share no mask bit and combine
        // to value 0x03 mask 0x03. A third entry with value 0x00 mask 0x02 gives 0x03 & 0x02 &
        // 0x03 = 0x02 and is refused.
        if (((value ^ stored.value) & entry.mask & stored.mask) != 0)
            return L"Patch data of bit is repeated !";
        stored.value |= value;
        stored.mask |= entry.mask;
    }
    return {};
}

void apply_bit_entries(const std::vector<e2p_record>& entries, merge_context& ctx)
{
    for (const auto& entry : entries) {
        if (entry.address >= ctx.cells.size() || entry.data.empty())
            continue;  // refused by the merge before it gets here
        auto& cell = ctx.cells[entry.address];
        // With cell 0xF0, mask 0x0F and value 0x05, the kept part is 0xF0 and the result 0xF5. The
        // cut to 8 bits turns an unset cell into a set one.
        cell = static_cast<std::uint16_t>(((cell & 0xFF) & ~entry.mask & 0xFF) | (entry.mask & entry.data.front()));
    }
}

// ctx.cells must already have the device's EEPROM size, because the mask gets that size and
// merge_cells refuses unequal lengths. bit_entries is written only on success.
std::wstring merge_customized_files(merge_context& ctx, bool apply_bits, std::vector<e2p_record>& bit_entries)
{
    const auto device_key = static_cast<std::uint32_t>(msgcenter_get_size(msgcenter_keys::device_key));
    const int signed_size = get_eeprom_size(device_key);
    // A negative or zero size becomes 0 instead of wrapping to a huge unsigned value.
    const std::size_t eeprom_size = signed_size > 0 ? static_cast<std::size_t>(signed_size) : 0;
    ctx.mask.assign(eeprom_size, 0);
    const auto default_image = msgcenter_get_as<bindata_type>(msgcenter_keys::default_image);
    // A named empty image gives stored something to refer to when there is no default image;
    // stored names are then simply not found.
    const bin_image no_image;
    const bin_image& stored = default_image ? default_image->value : no_image;
    const auto list = msgcenter_get_as<slistinfo_type>(msgcenter_keys::merge_list);

    typed_inputs typed;
    std::vector<e2p_record> value_entries;
    // The conditional yields a temporary vector, a copy of the list or an empty one, which lives
    // for the whole loop. An empty list still goes through the checks after it.
    for (const auto& entry : list ? list->value : std::vector<std::string>()) {
        const auto extension = entry_extension(entry);
        const auto file_name = entry_file_name(entry);
        // Stays empty for an entry that is neither txt nor ipf, which then sets no cell.
        std::vector<std::uint16_t> source;

        if (iequals(extension, "txt")) {
            txt_header_map header;
            e2p_image file;
            if (auto error = load_merge_txt(entry, stored.txt_files, device_key, header, file); !error.empty())
                return error;
            // Has to copy before the cells are moved out of file below.
            ctx.image.txt_files.push_back(file);
            // Typed files are held back because DSP and patch code must be assembled together, in
            // whichever order the list names them.
            if (const int type = txt_data_type(header); type == data_type_dsp || type == data_type_patch_code) {
                if (typed.count(type))
                    return L"the merge has two DSP or two patch code";
                typed.emplace(type, typed_input{std::move(header), std::move(file.cells)});
                continue;
            }
            source = std::move(file.cells);
        } else if (iequals(extension, "ipf")) {
            ipf_patch patch;
            if (!load_merge_ipf(entry, stored.ipf_files, device_key, patch).empty())
                return format_wstring("load eeprom file failed : %s", file_name.c_str());
            ctx.image.ipf_files.push_back(patch);
            // Starts with every cell unset, so that merge_cells passes over addresses the patch
            // does not name.
            source.assign(eeprom_size, e2p_image::no_data);
            for (const auto& record : patch.entries) {
                // Every entry must lie inside the EEPROM, a value/mask entry too.
                const std::size_t span = record.kind == e2p_record::kind_value ? 1 : record.data.size();
                // The address is tested first so that the subtraction cannot wrap. With 4096
                // cells, address 4095 and span 1 pass; address 4096 and span 1 do not.
                if (record.address > eeprom_size || span > eeprom_size - record.address)
                    return format_wstring("The patch file format error : %s", file_name.c_str());
                if (record.kind == e2p_record::kind_value) {
                    value_entries.push_back(record);
                    continue;
                }
                // Records of one patch file may overlap, the later one winning; conflicts are
                // detected only between files.
                std::copy(record.data.begin(), record.data.end(), source.begin() + record.address);
            }
        }

        if (source.size() > eeprom_size)
            return file_size_error(file_name);
        std::optional<std::uint32_t> conflict;
        if (!merge_cells(source, ctx, conflict))
            return merge_error(conflict, file_name);
    }

    if (auto error = merge_typed_files(ctx, typed, device_key); !error.empty())
        return error;
    // Placed after the typed merge so that the mask covers the assembled image too.
    if (auto error = check_protected_areas(ctx, device_key); !error.empty())
        return error;
    if (auto error = check_bit_entries(value_entries, device_key); !error.empty())
        return error;
    // Applied last, on top of the merged bytes, so a bit entry may change an address that a file
    // has set. The entries are handed back even when they are not applied.
    if (apply_bits)
        apply_bit_entries(value_entries, ctx);
    bit_entries = std::move(value_entries);
    return {};
}

}  // namespace zvbttool::romsmith
