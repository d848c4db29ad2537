/*
 * Turns a block's map of records into chain bytes and back, and gives typed access to single
 * fields in between. Getters look a record up by tag and decode its value bytes; setters change
 * the record in place or add a new one when the tag is absent. The chain builders first store a
 * start record with a zero offset, then the other header records, join the raw bytes in ascending
 * tag order and finally patch the offset in. An embedded-flash image needs the firmware chain
 * built first, because its size enters the offset of the MP chain.
 */
#include "zvbttool/eflash/image_block.h"

#include "zvbttool/base/byte_order.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/util/system.h"

namespace zvbttool::zvbtdev::zvbteflash {

namespace {

constexpr std::uint8_t code_flow_tag = code_flow_tlv_type::class_tag;
constexpr std::uint8_t bd_addr_tag = bd_addr_tlv_type::class_tag;
constexpr std::uint8_t bat_sar_tag = bat_sar_tlv_type::class_tag;
constexpr std::uint8_t ft_mp_flow_tag = ft_mp_flow_tlv_type::class_tag;
constexpr std::uint8_t fw_stop_tag = fw_stop_tlv_type::class_tag;

// Tag, length and four value bytes. Both chain builders subtract it because the stop offset does
// not count the first start record.
constexpr std::size_t start_record_size = 6;
constexpr std::uint32_t no_device_id = 0xFFFFFFFF;
const byte_vector end_mark{0x23, 0x45, 0x4E, 0x44};  // "#END"

// The pointer does not own the record and holds only while the map keeps its handle. A const block
// still yields a changeable record, since the map's constness does not reach through the handle.
tlv_base* find_record(const ib_base_type& block, std::uint32_t tag)
{
    const auto found = block.tlvs.find(tag);
    return found == block.tlvs.end() ? nullptr : found->second.get();
}

// Stores a fresh record of tag parsed from [tag, n, value]; false when it fails.
bool add_record(ib_base_type& block, std::uint8_t tag, const byte_vector& value)
{
    // An unknown tag gives an empty handle. The size is tested before tlv_bytes runs, because that
    // function cuts the length to one byte.
    handle<tlv_base> record = create_tlv(tag);
    if (!record || value.size() > tlv_max_value || !record->parse(tlv_bytes(tag, value)))
        return false;
    // The map entry gets a new object and the old record is not altered, so another block that
    // shares the old one through a merge keeps its values.
    block.tlvs[tag] = record;
    return true;
}

// Sets the value of the block's record of tag, creating the record when absent.
bool put_value(ib_base_type& block, std::uint8_t tag, const byte_vector& value)
{
    // This changes the existing object, so a block that shares the record through merge_into sees
    // the new value too.
    if (tlv_base* record = find_record(block, tag))
        return record->set_value(value);
    return add_record(block, tag, value);
}

// Stores a start record of the chain under tag and returns it; its offset is
// written once the chain is complete.
handle<tlv_base> add_start(ib_base_type& block, std::uint8_t tag)
{
    // Four zero bytes give the record its final length at once, so the size of the chain is right
    // before the offset is known.
    if (!add_record(block, tag, byte_vector(4, 0)))
        return {};
    // The handle refers to the same object as the map, so the offset set later by finish_chain
    // also reaches the block.
    return block.tlvs[tag];
}

// Appends the raw records whose tags lie in [first, last], ascending.
void append_records(const ib_base_type& block, std::uint32_t first, std::uint32_t last, byte_vector& out)
{
    // The map is ordered by tag and lower_bound accepts a missing first tag, so absent records are
    // simply skipped. The bounds are 32 bits wide, which lets a caller pass 0xFFFFFFFF as an open
    // end.
    for (auto it = block.tlvs.lower_bound(first); it != block.tlvs.end() && it->first <= last; ++it)
        out.insert(out.end(), it->second->raw().begin(), it->second->raw().end());
}

// Writes the stop offset into the chain's start record and over the first six
// bytes of the chain.
bool finish_chain(tlv_base& start, std::uint32_t offset, byte_vector& chain)
{
    byte_vector value;
    put_be32(value, offset);
    // The size tests protect the copy below: the chain must have six bytes to overwrite and the
    // start record exactly six to give.
    if (!start.set_value(value) || chain.size() < start_record_size || start.raw().size() != start_record_size)
        return false;
    // append_records copied the start record while its offset was still zero, so the chain's copy
    // has to be written again. This relies on the start record having the lowest tag of the
    // appended range.
    std::copy(start.raw().begin(), start.raw().end(), chain.begin());
    return true;
}

// A part of the version text read as a decimal number; anything else counts
// as 0. Only the low bits are kept, so long digit strings wrap.
std::uint32_t version_part(const std::string& part)
{
    if (part.empty())
        return 0;
    std::uint32_t v = 0;
    for (char c : part) {
        // One character that is not a digit voids the whole part: "12b" counts as 0, not 12.
        if (c < '0' || c > '9')
            return 0;
        // Wrapping at 32 bits leaves the low 8 or 16 bits correct, and those are what set_mp_info
        // stores: "300" as one of the first three parts becomes 44.
        v = v * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return v;
}

// Valid for 0 to 99, one decimal digit per half byte: 25 gives 2 * 16 + 5 = 0x25.
std::uint8_t bcd(int x) { return static_cast<std::uint8_t>((x / 10) * 16 + x % 10); }

}  // namespace

bool ib_base_type::set_reg16(std::uint8_t tag, std::uint8_t address, std::uint16_t value)
{
    if (tlv_base* record = find_record(*this, tag))
        return tlv_set_reg16(*record, address, value);
    // A new record starts with this single entry: address 0x12 and value 0x3456 become 12 34 56.
    byte_vector entry{address};
    put_be16(entry, value);
    return add_record(*this, tag, entry);
}

bool ib_base_type::dump(text_lines& out) const
{
    out.clear();
    for (const auto& entry : tlvs) {
        const text_lines lines = entry.second->dump();
        out.insert(out.end(), lines.begin(), lines.end());
    }
    return true;
}

bool ib_base_type::get_tx_pwr_table(tx_power_table& out) const
{
    out.clear();
    // dynamic_cast passes a null pointer through, so a missing record and one of another type both
    // end in false below.
    const auto* table = dynamic_cast<const tx_pwr_level_type*>(find_record(*this, tx_pwr_level_type::class_tag));
    return table != nullptr && table->get_table(out);
}

bool ib_base_type::set_tx_pwr(std::uint8_t level, std::uint8_t address, std::uint16_t value)
{
    if (tlv_base* record = find_record(*this, tx_pwr_level_type::class_tag)) {
        auto* table = dynamic_cast<tx_pwr_level_type*>(record);
        return table != nullptr && table->set_level_reg(level, address, value);
    }
    handle<tx_pwr_level_type> table = tx_pwr_level_type::create();
    // The new table enters the map only after it took the value, so a refused level leaves the
    // block without a record.
    if (!table->set_level_reg(level, address, value))
        return false;
    tlvs[tx_pwr_level_type::class_tag] = table;
    return true;
}

// value is written only when the address is found; on false it keeps what the caller had in it.
// The PMU and baseband getters behave the same way.
bool ib_base_type::get_rf_reg(std::uint8_t address, std::uint16_t& value) const
{
    const tlv_base* record = find_record(*this, rf_tlv_type::class_tag);
    return record != nullptr && tlv_get_reg16(address, *record, value);
}

bool ib_base_type::get_pmu_reg(std::uint8_t address, std::uint16_t& value) const
{
    const tlv_base* record = find_record(*this, pmu_tlv_type::class_tag);
    return record != nullptr && tlv_get_reg16(address, *record, value);
}

bool ib_base_type::get_bb_reg(std::uint16_t address, std::uint32_t& value) const
{
    const tlv_base* record = find_record(*this, bb_tlv_type::class_tag);
    return record != nullptr && tlv_get_reg32(*record, address, value);
}

bool ib_base_type::set_rf_reg(std::uint8_t address, std::uint16_t value)
{
    return set_reg16(rf_tlv_type::class_tag, address, value);
}

bool ib_base_type::set_pmu_reg(std::uint8_t address, std::uint16_t value)
{
    return set_reg16(pmu_tlv_type::class_tag, address, value);
}

bool ib_base_type::set_bb_reg(std::uint16_t address, std::uint32_t value)
{
    if (tlv_base* record = find_record(*this, bb_tlv_type::class_tag))
        return tlv_set_reg32(*record, address, value);
    // Baseband entries are six bytes, two of address and four of value, so they cannot go through
    // set_reg16.
    byte_vector entry;
    put_be16(entry, address);
    put_be32(entry, value);
    return add_record(*this, bb_tlv_type::class_tag, entry);
}

bool ib_base_type::get_ft_mp_flow(std::uint8_t& mp, std::uint8_t& ft) const
{
    const tlv_base* record = find_record(*this, ft_mp_flow_tag);
    if (record == nullptr || record->value().size() != 2)
        return false;
    mp = record->value()[0];
    ft = record->value()[1];
    return true;
}

bool ib_base_type::set_ft_mp_flow(std::uint8_t mp, std::uint8_t ft)
{
    return put_value(*this, ft_mp_flow_tag, {mp, ft});
}

bool ib_base_type::get_code_flow(std::uint8_t& flow) const
{
    flow = 255;
    const tlv_base* record = find_record(*this, code_flow_tag);
    if (record == nullptr || record->value().empty())
        return false;
    flow = record->value()[0];
    return true;
}

bool ib_base_type::set_code_flow(std::uint8_t flow) { return put_value(*this, code_flow_tag, {flow}); }

bool ib_base_type::get_bd_addr(byte_vector& out) const
{
    out.clear();
    const tlv_base* record = find_record(*this, bd_addr_tag);
    if (record == nullptr || record->value().size() != 6)
        return false;
    out = record->value();
    return true;
}

bool ib_base_type::set_bd_addr(const byte_vector& address)
{
    // The length has to be tested here, because set_value on an existing record only checks the
    // upper limit.
    if (address.size() != 6)
        return false;
    return put_value(*this, bd_addr_tag, address);
}

bool ib_base_type::get_bat_sar(std::uint16_t& sar_3v6, std::uint16_t& sar_1v8) const
{
    sar_3v6 = sar_1v8 = 255;
    const tlv_base* record = find_record(*this, bat_sar_tag);
    // A longer value is accepted and only its first four bytes are read. As 255 can also be a real
    // reading, the return value is what tells the two apart.
    if (record == nullptr || record->value().size() < 4)
        return false;
    sar_3v6 = be16(record->value(), 0);
    sar_1v8 = be16(record->value(), 2);
    return true;
}

bool ib_base_type::set_bat_sar(std::uint16_t sar_3v6, std::uint16_t sar_1v8)
{
    byte_vector value;
    put_be16(value, sar_3v6);
    put_be16(value, sar_1v8);
    return put_value(*this, bat_sar_tag, value);
}

bool ib_base_type::get_mp_app_version(int& a, int& b, int& c, int& d) const
{
    a = b = c = d = 255;
    const auto* info = dynamic_cast<const mp_info_tlv_type*>(find_record(*this, mp_info_tlv_type::class_tag));
    return info != nullptr && info->get_app_version(a, b, c, d);
}

bool ib_base_type::get_mp_app_version_text(std::string& out) const
{
    out.clear();
    int a = 0, b = 0, c = 0, d = 0;
    if (!get_mp_app_version(a, b, c, d))
        return false;
    out = format_string("%0d.%0d.%0d.%0d", a, b, c, d);
    return true;
}

bool ib_base_type::get_production_date(int& year, int& month, int& day) const
{
    year = 0xFFFF;
    month = day = 255;
    const auto* info = dynamic_cast<const mp_info_tlv_type*>(find_record(*this, mp_info_tlv_type::class_tag));
    return info != nullptr && info->get_production_date(year, month, day);
}

bool ib_base_type::get_production_date_text(std::string& year, std::string& month, std::string& day) const
{
    year.clear();
    month.clear();
    day.clear();
    int y = 0, m = 0, d = 0;
    if (!get_production_date(y, m, d))
        return false;
    // The numbers are not padded: March gives "3", not "03".
    year = format_string("%d", y);
    month = format_string("%d", m);
    day = format_string("%d", d);
    return true;
}

bool ib_base_type::get_device_id(std::uint32_t& id) const
{
    id = no_device_id;
    const auto* info = dynamic_cast<const mp_info_tlv_type*>(find_record(*this, mp_info_tlv_type::class_tag));
    return info != nullptr && info->get_device_id(id);
}

bool ib_base_type::merge_into(std::uint8_t tag, ib_base_type& target) const
{
    const auto source = tlvs.find(tag);
    if (source == tlvs.end())
        return true;
    tlv_base* into = find_record(target, tag);
    if (into == nullptr) {
        // From here on a register set through either block shows in both, until one of them
        // replaces its map entry.
        target.tlvs[tag] = source->second;
        return true;
    }
    // Baseband entries are six bytes and the others three; the wrong copier would split the value
    // at the wrong places.
    if (tag == bb_tlv_type::class_tag)
        return tlv_copy_bb_regs(*source->second, *into);
    return tlv_copy_regs(*source->second, *into);
}

bool ib_base_type::merge_rf_into(ib_base_type& target) const { return merge_into(rf_tlv_type::class_tag, target); }
bool ib_base_type::merge_pmu_into(ib_base_type& target) const { return merge_into(pmu_tlv_type::class_tag, target); }
bool ib_base_type::merge_bb_into(ib_base_type& target) const { return merge_into(bb_tlv_type::class_tag, target); }

// mp_fmt_version stays empty, which makes build_mp_chain refuse such a block.
handle<ib_sram_type> ib_sram_type::create(const byte_vector& fw_fmt_version)
{
    handle<ib_sram_type> block(new ib_sram_type);
    block->fw_fmt_version = fw_fmt_version;
    return block;
}

handle<ib_ef_type> ib_ef_type::create(const byte_vector& fw_fmt_version, const byte_vector& mp_fmt_version)
{
    handle<ib_ef_type> block(new ib_ef_type);
    block->fw_fmt_version = fw_fmt_version;
    block->mp_fmt_version = mp_fmt_version;
    return block;
}

bool build_fw_chain(ib_base_type& block, byte_vector& out)
{
    out.clear();
    const handle<tlv_base> start = add_start(block, fw_start_tlv_type::class_tag);
    if (!start)
        return false;
    // A format record may have come in with a loaded image; without the erase it would be written
    // into the new chain.
    if (block.fw_fmt_version.empty())
        block.tlvs.erase(fw_fmt_tlv_type::class_tag);
    else if (!add_record(block, fw_fmt_tlv_type::class_tag, block.fw_fmt_version))
        return false;
    if (!add_record(block, fw_stop_tag, end_mark))
        return false;
    // Records with tags above the firmware stop, such as those of a loaded MP chain, stay in the
    // block but are left out here.
    append_records(block, fw_start_tlv_type::class_tag, fw_stop_tag, out);
    // With only start and stop records the chain has 12 bytes and the offset is 6.
    return finish_chain(*start, static_cast<std::uint32_t>(out.size() - start_record_size), out);
}

bool build_mp_chain(ib_base_type& block, std::uint32_t device_id, std::uint32_t base, byte_vector& out)
{
    out.clear();
    const handle<tlv_base> start = add_start(block, mp_start_tlv_type::class_tag);
    if (!start)
        return false;
    if (block.mp_fmt_version.empty() || !add_record(block, mp_fmt_tlv_type::class_tag, block.mp_fmt_version))
        return false;
    if (device_id == no_device_id || !set_mp_info(block, device_id))
        return false;
    if (!add_record(block, mp_stop_tlv_type::class_tag, end_mark))
        return false;
    // The tag after the firmware stop is that of the MP start record, so that record comes first,
    // as finish_chain needs.
    append_records(block, fw_stop_tag + 1u, 0xFFFFFFFFu, out);
    // After a firmware chain of 12 bytes, an MP chain with a two-byte format version has 6 + 4 +
    // 15 + 6 = 31 bytes, and the offset is 12 + 31 - 6 = 37.
    return finish_chain(*start, static_cast<std::uint32_t>(base + out.size() - start_record_size), out);
}

bool build_sram_image(byte_vector& out, ib_base_type& block)
{
    out.clear();
    return build_fw_chain(block, out);
}

bool build_ef_image(byte_vector& out, ib_base_type& block, std::uint32_t device_id)
{
    out.clear();
    if (!build_fw_chain(block, out))
        return false;
    byte_vector mp_chain;
    if (!build_mp_chain(block, device_id, static_cast<std::uint32_t>(out.size()), mp_chain))
        return false;
    out.insert(out.end(), mp_chain.begin(), mp_chain.end());
    return true;
}

// Only the records are replaced. fw_fmt_version and mp_fmt_version keep their values, and a later
// build writes those and not the loaded ones.
bool load_image(ib_base_type& block, const byte_vector& bytes)
{
    tlv_map records;
    if (!parse_tlv_chain(bytes, records))
        return false;
    block.tlvs = std::move(records);
    return true;
}

bool set_mp_info(ib_base_type& block, std::uint32_t device_id)
{
    const std::string version = get_module_version();
    std::string parts[4];
    std::size_t from = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t dot = version.find('.', from);
        if (dot == std::string::npos)
            return false;
        parts[i] = version.substr(from, dot - from);
        from = dot + 1;
    }
    // All text after the third dot belongs to the last part: "1.2.3.4.5" leaves "4.5", which
    // counts as 0.
    parts[3] = version.substr(from);

    byte_vector info;
    for (int i = 0; i < 3; ++i)
        info.push_back(static_cast<std::uint8_t>(version_part(parts[i])));
    // The last part takes two bytes, high byte first. The order of all fields must match the
    // offsets that mp_info_tlv_type reads.
    put_be16(info, static_cast<std::uint16_t>(version_part(parts[3])));

    const platform::local_date_type today = platform::local_date();
    // The year is split into two BCD bytes: 2024 is stored as 20 24.
    info.push_back(bcd(today.year / 100));
    info.push_back(bcd(today.year % 100));
    info.push_back(bcd(today.month));
    info.push_back(bcd(today.day));
    put_be32(info, device_id);

    return put_value(block, mp_info_tlv_type::class_tag, info);
}

}  // namespace zvbttool::zvbtdev::zvbteflash
