#pragma once
// The EEPROM item map of the audio firmware lines: where each item lies in the
// EEPROM of every audio model, whatever its ROM id. The catalogue answers
// with it for an audio model whose ROM id has no layout; the audio line
// classes answer their item-location slot with it.

#include "zvbttool/catalogue/records.h"

namespace zvbttool::zvbtdev {

// The item's place in the audio lines' map; {0xFFFF, 0} and a trace line for
// an item the map does not hold.
item_location fw_line_item_location(int item_id);

}  // namespace zvbttool::zvbtdev
