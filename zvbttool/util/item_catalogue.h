#pragma once
// The test item catalogue: every test item id that the station, its scripts
// and the script editor know, with its display name and whether the item
// stores values in the DUT's EEPROM. One constant table shared by the test
// station and the script editor; each user builds its own dictionary from it.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace zvbttool {

// One row of the catalogue.
struct test_item_info {
    std::uint32_t id = 0;
    std::wstring_view name;          // display name, trailing blanks kept
    std::wstring_view description;   // empty in every row but one
    std::uint8_t writes_eeprom = 0;  // 1 when the item stores values in the EEPROM
};

// The id of the row that ends the table.
inline constexpr std::uint32_t test_item_end_id = 0xFFFFFFFFu;

// The constant rows in ascending id, the end row (id test_item_end_id, no
// texts) last.
std::span<const test_item_info> test_item_rows() noexcept;

// A catalogue in use: id -> row, ordered by id.
using test_item_dictionary = std::map<std::uint32_t, test_item_info>;

// Stores every row before the end row under its id, replacing an entry with
// the same id.
void fill_test_item_names(test_item_dictionary& dictionary);

// A new dictionary filled by fill_test_item_names.
test_item_dictionary test_item_catalog();

// The row's display name; empty for an id the dictionary lacks.
std::wstring test_item_name(std::uint32_t id, const test_item_dictionary& dictionary);

// The row's writes_eeprom flag; 0 for an id the dictionary lacks.
std::uint8_t test_item_flag(std::uint32_t id, const test_item_dictionary& dictionary);

}  // namespace zvbttool
