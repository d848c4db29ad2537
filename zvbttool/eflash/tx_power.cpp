/*
 * Keeps the TX power table of a record in two forms, the value bytes and a map from level to
 * register record. Every parse ends in check, which fills the map from the value, and the getters
 * read only that map. A change runs the other way: the map is expanded to entries, edited as a
 * copy, packed into bytes and parsed again, so value, raw and map change together.
 */
#include "zvbttool/eflash/tx_power.h"

#include "zvbttool/base/byte_order.h"

namespace zvbttool::zvbtdev::zvbteflash {

namespace {

constexpr std::size_t entry_size = 3;
// One level holds at most 84 entries, as any 3-byte register record.
constexpr std::size_t max_level_entries = 84;

}  // namespace

// Collects the groups in a local map and moves it in at the end, so a bad group late in the value
// leaves levels untouched. For the value 05 03 10 12 34 02 00, level 5 gets one entry, 0x10 =
// 0x1234, and level 2 an empty record.
bool tx_pwr_level_type::check()
{
    const byte_vector& v = value();
    std::map<std::uint8_t, handle<tlv_base>> read;
    std::size_t at = 0;
    while (at < v.size()) {
        if (v.size() - at < 2)
            return false;
        const std::uint8_t level = v[at];
        const std::uint8_t n = v[at + 1];
        // At least two bytes are left here, so the subtraction cannot wrap.
        if (n % entry_size != 0 || v.size() - at - 2 < n)
            return false;
        handle<tlv_base> record = rf_tlv_type::create();
        if (!record->parse(tlv_bytes(rf_tlv_type::class_tag, std::span(v).subspan(at + 2, n))))
            return false;
        read[level] = record;
        at += std::size_t{n} + 2;
    }
    levels = std::move(read);
    return true;
}

tx_pwr_level_type::level_entries tx_pwr_level_type::entries() const
{
    level_entries table;
    for (const auto& [level, record] : levels) {
        auto& list = table[level];
        byte_vector addresses;
        // A record that lists no registers adds an empty level.
        (void)tlv_list_regs(addresses, *record);
        for (std::uint8_t address : addresses) {
            std::uint16_t v = 0;
            // The address came from the record's own list, so it is there.
            (void)tlv_get_reg16(address, *record, v);
            list.emplace_back(address, v);
        }
    }
    return table;
}

bool tx_pwr_level_type::write_entries(const level_entries& table)
{
    byte_vector groups;
    for (const auto& [level, list] : table) {
        groups.push_back(level);
        // A list of 86 entries would wrap this count from 258 to 2, but its group is then longer
        // than 255 bytes and is refused below.
        groups.push_back(static_cast<std::uint8_t>(entry_size * list.size()));
        for (const auto& [address, v] : list) {
            groups.push_back(address);
            put_be16(groups, v);
        }
    }
    if (groups.size() > tlv_max_value)
        return false;
    // The parse also sets next to 255, since no byte follows the rebuilt record.
    return parse(tlv_bytes(class_tag, groups));
}

// Sorts the levels and drops earlier groups of a repeated level. After a plain set_value the map
// still holds the last parsed groups, so those are written back over the new value.
bool tx_pwr_level_type::rebuild_value() { return write_entries(entries()); }

bool tx_pwr_level_type::set_level_reg(std::uint8_t level, std::uint8_t address, std::uint16_t value)
{
    level_entries table = entries();
    auto& list = table[level];
    bool found = false;
    // Every entry of the address: the table is written back from the first
    // entry's value, so repeated entries of one address always agree.
    for (auto& [a, v] : list) {
        if (a == address) {
            v = value;
            found = true;
        }
    }
    if (!found) {
        // With its two leading bytes a level of 84 entries takes 254 bytes, so a full level fills
        // the record alone.
        if (list.size() >= max_level_entries)
            return false;
        list.emplace_back(address, value);
    }
    return write_entries(table);
}

bool tx_pwr_level_type::get_levels(byte_vector& out) const
{
    out.clear();
    if (levels.empty())
        return false;
    for (const auto& entry : levels)
        out.push_back(entry.first);
    return true;
}

bool tx_pwr_level_type::get_level_regs(byte_vector& out, std::uint8_t level) const
{
    out.clear();
    const auto found = levels.find(level);
    if (found == levels.end())
        return false;
    // An empty group is a level with no registers.
    if (found->second->value().empty())
        return true;
    return tlv_list_regs(out, *found->second);
}

bool tx_pwr_level_type::get_level_value(std::uint8_t level, std::uint8_t address, std::uint16_t& value) const
{
    value = 0x00FF;
    const auto found = levels.find(level);
    if (found == levels.end())
        return false;
    return tlv_get_reg16(address, *found->second, value);
}

bool tx_pwr_level_type::get_table(tx_power_table& out) const
{
    out.clear();
    if (levels.empty())
        return false;
    for (const auto& [level, record] : levels) {
        auto& registers = out[level];
        // An empty group is a level with no registers.
        if (record->value().empty())
            continue;
        byte_vector addresses;
        if (!tlv_list_regs(addresses, *record))
            return false;
        // An address listed twice becomes one key, so the table can be shorter than the stored
        // list.
        for (std::uint8_t address : addresses) {
            std::uint16_t v = 0;
            if (!tlv_get_reg16(address, *record, v))
                return false;
            registers[address] = v;
        }
    }
    return true;
}

text_lines tx_pwr_level_type::dump() const
{
    text_lines out;
    dump_header(out);
    tx_power_table table;
    if (!get_table(table))
        return out;
    out.push_back("TX Power Level Contents : ");
    for (const auto& [level, regs] : table) {
        out.push_back(format_string("Level : 0x%02X", level));
        // The width of two is a minimum: a value of 0x1234 prints in full.
        for (const auto& [address, v] : regs)
            out.push_back(format_string("ADDR : 0x%02X, VALUE : 0x%02X", address, v));
    }
    return out;
}

}  // namespace zvbttool::zvbtdev::zvbteflash
