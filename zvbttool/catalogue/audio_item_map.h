#pragma once
// The EEPROM item map of the audio firmware lines: where each item lies in the
// EEPROM of every audio model, whatever its ROM id. The catalogue answers
// with it for an audio model whose ROM id has no layout; the audio line
// classes answer their item-location slot with it.

#include <span>

#include "zvbttool/catalogue/chip_model_table.h"
#include "zvbttool/catalogue/records.h"

namespace zvbttool::zvbtdev {

// The item's place in the audio lines' map; {0xFFFF, 0} and a trace line for
// an item the map does not hold.
item_location fw_line_item_location(int item_id);

// The audio lines' per-device EEPROM items, in order: the kw6301_001 line
// keeps 20, the other audio lines 22 (the battery SAR pair besides).
inline constexpr int audio_line_items_20[] = {1003, 1001, 1046, 1002, 3032, 3030, 3033, 6022, 6023, 6024,
                                              1006, 1007, 1008, 1009, 1047, 1048, 1049, 1050, 1028, 1031};
inline constexpr int audio_line_items_22[] = {1003, 1001, 1046, 1002, 3032, 3030, 3033, 6022, 6023, 6024, 6002,
                                              6001, 1006, 1007, 1008, 1009, 1047, 1048, 1049, 1050, 1028, 1031};

// The per-device EEPROM items a model's line keeps: an audio line's list
// above, none for an embedded-flash line.
constexpr std::span<const int> model_line_items(model_line line) noexcept
{
    if (kind_of(line) != model_kind::audio)
        return {};
    if (line == model_line::fw_kw6301_001_type)
        return audio_line_items_20;
    return audio_line_items_22;
}

}  // namespace zvbttool::zvbtdev
