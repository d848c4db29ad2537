/*
 * Answers from a device key alone which EEPROM items a device has, how large its EEPROM is and
 * which checksum mask id applies. The constant tables are keyed by chip identifier, the low 16
 * bits of the key. For size and mask id they are expanded once into a table of full catalogue
 * keys, with a few per-key exceptions, and lookups search that table before falling back to the
 * chip model row. Item lists skip the expansion: they go from chip identifier to list, then to the
 * model's firmware line.
 */
#include "zvbttool/catalogue/eeprom_tables.h"

#include <algorithm>
#include <string>

#include "zvbttool/catalogue/audio_item_map.h"
#include "zvbttool/catalogue/catalogue.h"
#include "zvbttool/catalogue/chip_model_table.h"
#include "zvbttool/catalogue/eeprom_items.h"

namespace zvbttool::zvbtdev {

namespace {

// Both ends belong to the range, so a single chip is written with the same value twice, as in
// {0x8003, 0x8003}.
struct chip_range {
    std::uint16_t first;
    std::uint16_t last;  // included
};

// An empty list matches nothing. Ranges need no order, since each one is tested until the first
// hit.
bool in_ranges(const std::vector<chip_range>& ranges, std::uint16_t chip)
{
    for (const chip_range& r : ranges) {
        if (chip >= r.first && chip <= r.last)
            return true;
    }
    return false;
}

// Per-device EEPROM items: {chip identifiers; items after the leading four}.
struct item_list_row {
    std::vector<chip_range> chips;
    // The order is kept in the answer, so moving an item changes what callers receive. The leading
    // four must not be repeated here, or they would appear twice.
    std::vector<std::uint32_t> items;
};

// No chip identifier is in two rows. Keep it so: the search takes the first matching row, and a
// later duplicate would be silently ignored.
const std::vector<item_list_row>& item_list_table()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<item_list_row> rows = {
        {{{0x8001, 0x8001}, {0x8501, 0x8503}, {0x8505, 0x8506}, {0x8508, 0x8508}, {0x850C, 0x850C}}, {3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6005, 6013}},
        {{{0x8002, 0x8002}, {0x800B, 0x800B}, {0x850E, 0x850E}}, {3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6005, 6013, 30007}},
        {{{0x8003, 0x8003}}, {3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6005, 30007, 30008, 6013}},
        {{{0x8005, 0x8005}, {0x800C, 0x800C}}, {3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 6005}},
        {{{0x8006, 0x8007}, {0x8009, 0x8009}}, {3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6005}},
        {{{0x8008, 0x8008}, {0x800E, 0x8012}}, {3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6006, 6007, 6008, 6012, 6009, 6010, 30001, 30002, 1006, 1007, 1008, 1009}},
        {{{0x800D, 0x800D}}, {3001, 3002, 3003, 3004, 30003}},
        {{{0x8013, 0x8013}}, {3004}},
        {{{0x8014, 0x8015}, {0x801A, 0x801A}}, {3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6006, 6007, 6008, 6012, 6009, 6010, 30001, 30002, 1006, 1007, 1008, 1009, 30008, 1024, 1012, 1013, 1014, 1015, 1016, 1017, 1018, 1019, 1020, 1021, 1022, 1023}},
        {{{0x8016, 0x8016}}, {3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6006, 6012, 6007, 6008, 6009, 6010, 30001, 30002, 1006, 1007, 1008, 1009, 1010, 30008, 30009, 30010}},
        {{{0x8017, 0x8019}, {0x801B, 0x801B}}, {3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6006, 6007, 6008, 6012, 6010}},
        {{{0x801C, 0x801E}}, {3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6006, 6007, 6008, 6012, 6010, 30015, 30016, 30017, 30018, 30019, 30020, 30021, 30022}},
        {{{0x8201, 0x8201}}, {3001, 3002, 3003, 3004, 30003, 3005, 3007, 3024, 3025, 3008, 3009, 3022, 3023, 6006, 6007, 6011}},
        {{{0x8202, 0x8202}}, {3001, 3002, 3003, 3004, 30003, 3005, 3007, 3008, 3009, 6006, 6007, 6011}},
        {{{0x8504, 0x8504}}, {3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6005, 30007, 30008}},
        {{{0x8509, 0x8509}}, {3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6005, 6013, 30007, 1043, 1004, 1044}},
        {{{0x850A, 0x850B}, {0x850D, 0x850D}}, {3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 30007, 6019, 6020}},
        {{{0x8A01, 0x8A02}}, {3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6005, 6013, 30007, 30008}},
        {{{0x8A03, 0x8A03}, {0x8A05, 0x8A05}, {0x8A09, 0x8A0A}, {0x8A0C, 0x8A0C}, {0x8A0E, 0x8A0F}, {0x8A11, 0x8A11}, {0x8A17, 0x8A17}, {0x8A1B, 0x8A1B}}, {3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6019, 6020, 6018, 6013, 30008, 30007}},
        {{{0x8A06, 0x8A08}}, {3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6019, 6020, 6018, 6013, 30008}},
        {{{0x8A0B, 0x8A0B}, {0x8A18, 0x8A1A}, {0x8A1E, 0x8A20}}, {3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6019, 6020, 6018, 6013}},
        {{{0x8A0D, 0x8A0D}}, {3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6019, 6020, 6018, 6013, 1006, 1007, 1008, 1009, 1028, 1029, 1031}},
        {{{0x8A12, 0x8A16}}, {3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6019, 6020, 6018, 6013, 30008, 30007, 30011}},
        {{{0x8A21, 0x8A22}, {0x8A25, 0x8A26}}, {3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6019, 6020, 6018, 6013, 6025, 6026}},
        {{{0x9002, 0x9002}}, {3001, 3002, 3003, 3004, 3005, 3007, 6006}},
        {{{0xA001, 0xA002}}, {3001, 3002, 3003, 3004, 3005, 3007, 3008, 3009, 6006, 6007, 6011, 1006, 1007, 1008, 1009, 1025, 1026, 30009, 30010}},
        {{{0xA003, 0xA003}}, {3001, 3002, 3003, 3004, 3005, 3007, 3008, 3009, 6006, 6007, 6011, 1006, 1007, 1008, 1009, 1025, 1010, 30009, 30010}},
        {{{0xA004, 0xA009}, {0xA00B, 0xA00D}, {0xA01A, 0xA01A}}, {3001, 3002, 3003, 3004, 3005, 3007, 3008, 3009, 6006, 6007, 6011, 1006, 1007, 1008, 1009, 1025, 1026, 30009, 30010, 30011}},
        {{{0xA00A, 0xA00A}}, {3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6006, 6007, 6011, 1006, 1007, 1008, 1009, 1025, 1026, 30009, 30010, 30011}},
        {{{0xA00E, 0xA00E}, {0xA013, 0xA014}, {0xA016, 0xA016}}, {3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6006, 6007, 6011, 1006, 1007, 1008, 1009, 1025, 1026, 30009, 30010, 30014, 30011}},
        {{{0xA00F, 0xA012}}, {3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6021, 6006, 6007, 6010, 6008, 6011, 1006, 1007, 1008, 1009, 1039, 1040, 1041, 1042, 30009, 30010, 30014}},
        {{{0xA01B, 0xA01B}}, {3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6006, 6007, 6010, 6008, 6011, 1006, 1007, 1008, 1009, 1039, 1040, 1041, 1042, 30009, 30010, 30014}},
        {{{0xA01D, 0xA01D}, {0xA01F, 0xA01F}, {0xA021, 0xA021}}, {3001, 3002, 3003, 3004, 3005, 3007, 6001, 6002, 3008, 3009, 6006, 6007, 6011, 1006, 1007, 1008, 1009, 1047, 1048, 1049, 1050, 1025, 1026, 30014, 30011}},
    };
    return rows;
}

// The EEPROM of a chip identifier: {mask identifier; size; chip identifiers}.
struct eeprom_value_row {
    // Not unique: 0xFFFF appears with several sizes, so a row stands for a pair of mask id and
    // size.
    std::uint16_t mask_id;
    std::uint32_t size;
    std::vector<chip_range> chips;
};

// The ranges of different rows do not overlap, which makes the row order irrelevant. A chip
// missing here, such as 0x8A1C, gets no device row and is left to the chip model fallback.
const std::vector<eeprom_value_row>& eeprom_value_table()
{
    static const std::vector<eeprom_value_row> rows = {
        {0xFFFF, 512, {{0x8201, 0x8201}}},
        {0x0001, 1024, {{0xA001, 0xA002}, {0xA004, 0xA00E}, {0xA013, 0xA014}, {0xA016, 0xA016}, {0xA01A, 0xA01A}}},
        {0x0002, 1024, {{0xA003, 0xA003}}},
        {0x0004, 1024, {{0xA00F, 0xA012}, {0xA01B, 0xA01B}}},
        {0xFFFF, 1024, {{0x8001, 0x8011}, {0x8013, 0x8013}, {0x8501, 0x850E}, {0x8A04, 0x8A04}, {0x9001, 0x9001}}},
        {0x0003, 4096, {{0x8016, 0x8016}}},
        {0xFFFF, 4096, {{0x8012, 0x8012}, {0x8014, 0x8015}, {0x801A, 0x801A}, {0x8202, 0x8202}, {0x8A01, 0x8A03}, {0x8A05, 0x8A06}, {0x8A09, 0x8A09}, {0x8A0C, 0x8A0C}, {0x8A10, 0x8A10}, {0x8A17, 0x8A17}, {0x9002, 0x9002}}},
        {0xFFFF, 8192, {{0xA01D, 0xA01D}, {0xA01F, 0xA01F}, {0xA021, 0xA021}}},
        {0xFFFF, 32768, {{0x8017, 0x8019}, {0x801B, 0x801E}}},
        {0xFFFF, 65536, {{0x8A07, 0x8A08}, {0x8A0A, 0x8A0B}, {0x8A0D, 0x8A0F}, {0x8A11, 0x8A16}, {0x8A18, 0x8A1B}, {0x8A1E, 0x8A22}, {0x8A25, 0x8A26}}},
    };
    return rows;
}

// Catalogue keys that have no row, the key that has one without being in the
// catalogue, the key whose row is doubled, and the one size that differs from
// its chip identifier's.
constexpr std::uint32_t keys_without_row[] = {0x01C18010, 0x00408004, 0x00F3800D};
// Its chip identifier 0x800A lies in 0x8001 to 0x8011, so the row gets mask id 0xFFFF and 1024
// bytes. The item lists have no entry for that chip, so its item list is empty.
constexpr std::uint32_t key_with_extra_row = 0x0031800A;
constexpr std::uint32_t key_with_double_row = 0x00108002;
// Chip 0x8A02 has 4096 bytes in the table above; only this full key gets 1024, and its mask id
// stays that of the chip.
constexpr std::uint32_t key_with_1k = 0x01418A02;

// The returned pointer refers to the static table and stays valid. The upper half of the key plays
// no part: 0x01418A02 and 0x02408A02 find the same row.
const eeprom_value_row* value_row_of(std::uint32_t device_key)
{
    const auto chip = static_cast<std::uint16_t>(device_key & 0xFFFF);
    for (const eeprom_value_row& row : eeprom_value_table()) {
        if (in_ranges(row.chips, chip))
            return &row;
    }
    return nullptr;
}

// The device keys of the chip catalogue, in its order.
std::vector<std::uint32_t> catalogue_device_keys()
{
    std::vector<std::uint32_t> keys;
    for (const device_catalogue_entry& entry : catalogue_entries())
        keys.push_back(entry.device_key);
    return keys;
}

// Keeps catalogue order, then adds the extra row and the end marker. A catalogue key whose chip
// has no value row is left out without notice, which is what lets the lookups reach the chip model
// row.
std::vector<device_eeprom_row> build_device_table()
{
    std::vector<device_eeprom_row> table;
    // Every real row goes through here, so the size exception cannot be missed. The third field is
    // 0 in each row.
    auto add = [&](std::uint32_t key) {
        const eeprom_value_row* value = value_row_of(key);
        if (value == nullptr)
            return;
        table.push_back({key, value->mask_id, 0, key == key_with_1k ? 1024u : value->size});
    };
    for (std::uint32_t key : catalogue_device_keys()) {
        // These keys have to be named because their chips 0x8010, 0x8004 and 0x800D all lie in the
        // range 0x8001 to 0x8011 and would otherwise get 1024 bytes. Without a row, and with no
        // chip model either, their size is reported as 0.
        if (std::find(std::begin(keys_without_row), std::end(keys_without_row), key) != std::end(keys_without_row))
            continue;
        add(key);
        // The second row directly follows the first and is identical, so a lookup is unaffected;
        // only code walking the whole table sees it.
        if (key == key_with_double_row)
            add(key);
    }
    add(key_with_extra_row);
    // The end marker must stay last: find_device_row stops at it, and a row added behind it would
    // never be found.
    table.push_back({0xFFFFFFFFu, 0, 0, 0});
    return table;
}

// A linear search, because the table follows the catalogue's order and is not sorted by key.
const device_eeprom_row* find_device_row(std::uint32_t device_key)
{
    for (const device_eeprom_row& row : device_eeprom_table()) {
        // Tested before the key comparison, so asking for 0xFFFFFFFF yields nullptr and not the
        // marker as if it were a device.
        if (row.device_key == 0xFFFFFFFFu)
            break;
        if (row.device_key == device_key)
            return &row;
    }
    return nullptr;
}

// The keys with a small EEPROM of their own (has_24c08_eeprom, has_24c02_eeprom).
constexpr std::uint32_t keys_with_24c08[] = {0x01818012, 0x01818014, 0x02A08015, 0x02A0801A, 0x02408A02};
// Full keys, not chip identifiers: another key ending in 8201 does not match. Neither of these two
// lists has any influence on get_eeprom_size.
constexpr std::uint32_t keys_with_24c02[] = {0x01E28201, 0x01728201, 0x01738201};

// The items every listed chip keeps first.
constexpr std::uint32_t leading_items[] = {eeprom_item::calibration_flag, eeprom_item::device_name,
                                           eeprom_item::device_address, eeprom_item::crystal_trim};

}  // namespace

// The first call builds the table and allocates, so it can throw; later calls only return the
// reference. The end marker is part of the result, and callers that loop over it must expect it.
const std::vector<device_eeprom_row>& device_eeprom_table()
{
    static const std::vector<device_eeprom_row> table = build_device_table();
    return table;
}

// The exceptions of the device table do not apply here: 0x00F3800D has no device row, yet its chip
// 0x800D still gets a list.
std::vector<std::uint32_t> eeprom_items_by_chip(std::uint32_t device_key)
{
    const auto chip = static_cast<std::uint16_t>(device_key & 0xFFFF);
    for (const item_list_row& row : item_list_table()) {
        if (in_ranges(row.chips, chip)) {
            // Chip 0x8013 shows the layout: the four leading items, then its single own item,
            // giving 1001, 1002, 1003, 3006, 3004.
            std::vector<std::uint32_t> items(std::begin(leading_items), std::end(leading_items));
            items.insert(items.end(), row.items.begin(), row.items.end());
            return items;
        }
    }
    std::vector<std::uint32_t> items;
    // The model is found by the full key, not the chip identifier. Its items are taken as they
    // come, without the leading four put in front; a key with no model returns an empty list.
    if (const chip_model_row* model = find_chip_model_row(device_key)) {
        for (int item : model_line_items(model->base))
            items.push_back(static_cast<std::uint32_t>(item));
    }
    return items;
}

// In bytes. Key 0x06108A1C has no device row because chip 0x8A1C is in no range, so its model
// answers 0x10000. A result of 0 means the key is unknown to both sources.
std::uint32_t get_eeprom_size(std::uint32_t device_key)
{
    if (const device_eeprom_row* row = find_device_row(device_key))
        return row->size;
    return find_chip_model_row(device_key) != nullptr ? model_eeprom_size : 0;
}

std::uint16_t get_eeprom_mask_id(std::uint32_t device_key)
{
    if (const device_eeprom_row* row = find_device_row(device_key))
        return row->mask_id;
    // A key found nowhere gets the no-checksum id, not 0, which is the value the end marker
    // carries.
    return find_chip_model_row(device_key) != nullptr ? model_eeprom_mask_id : no_checksum_mask_id;
}

// Compares against a constant array without building any table, so unlike the size lookup it
// cannot fail on allocation.
bool has_24c08_eeprom(std::uint32_t device_key) noexcept
{
    return std::find(std::begin(keys_with_24c08), std::end(keys_with_24c08), device_key) != std::end(keys_with_24c08);
}

bool has_24c02_eeprom(std::uint32_t device_key) noexcept
{
    return std::find(std::begin(keys_with_24c02), std::end(keys_with_24c02), device_key) != std::end(keys_with_24c02);
}

}  // namespace zvbttool::zvbtdev
