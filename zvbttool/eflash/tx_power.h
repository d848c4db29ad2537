#pragma once
// The TX power table record (tag 4): a sequence of level groups
// [power level][n = 3 x entries][entries of u8 address, u16 value]. The record
// keeps each level's entries as an RF register record, filled by check from
// the value; changes go through that map and are written back as a new value.

#include <cstdint>
#include <map>

#include "zvbttool/eflash/tlv.h"

namespace zvbttool::zvbtdev::zvbteflash {

// Level -> (address -> value), levels and addresses ascending.
using tx_power_table = std::map<std::uint8_t, std::map<std::uint8_t, std::uint16_t>>;

class tx_pwr_level_type final : public tlv_base {
public:
    static constexpr std::uint8_t class_tag = 0x04;

    static handle<tx_pwr_level_type> create() { return handle<tx_pwr_level_type>(new tx_pwr_level_type); }

    text_lines dump() const override;

    // Reads the level groups of the value into the level map. A level byte
    // without its count, a count that is not a multiple of 3 or entries that
    // run past the value: false and the map stays as it was. A later group of
    // a level replaces an earlier one; an empty value gives an empty map.
    [[nodiscard]] bool check() override;

    // Sets one entry of a level (a new level or address is added) and writes
    // the table back. A level of 85 entries or a table of more than 255 bytes
    // cannot be written: false, nothing changed.
    [[nodiscard]] bool set_level_reg(std::uint8_t level, std::uint8_t address, std::uint16_t value);

    // The levels in ascending order; false when there is none.
    [[nodiscard]] bool get_levels(byte_vector& out) const;
    // The addresses of a level in stored order; false for an unknown or empty level.
    [[nodiscard]] bool get_level_regs(byte_vector& out, std::uint8_t level) const;
    // value = 0x00FF first; false for an unknown level or address.
    [[nodiscard]] bool get_level_value(std::uint8_t level, std::uint8_t address, std::uint16_t& value) const;
    // The whole table; false when there is no level or a level has no entry.
    [[nodiscard]] bool get_table(tx_power_table& out) const;

    // Writes the level map back as the record's value (levels ascending, each
    // listed address with its value) and parses it again.
    [[nodiscard]] bool rebuild_value();

private:
    tx_pwr_level_type() = default;

    // Each level's (address, value) entries as rebuild_value writes them.
    using level_entries = std::map<std::uint8_t, std::vector<std::pair<std::uint8_t, std::uint16_t>>>;
    level_entries entries() const;
    [[nodiscard]] bool write_entries(const level_entries& table);

    std::map<std::uint8_t, handle<tlv_base>> levels;
};

}  // namespace zvbttool::zvbtdev::zvbteflash
