// The audio firmware lines' EEPROM item map, a row an item.

#include "zvbttool/catalogue/audio_item_map.h"

#include <iterator>

#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {
namespace {

// One row of the item map: {item id, EEPROM address, length}.
struct item_row {
    int id;
    std::uint16_t address;
    std::uint32_t length;
};

constexpr item_row item_map[] = {
    {1003, 0, 6},
    {1001, 10, 1},
    {1006, 75, 7},
    {1007, 82, 7},
    {1008, 89, 7},
    {1009, 96, 7},
    {1047, 103, 7},
    {1048, 110, 7},
    {1049, 117, 7},
    {1050, 124, 7},
    {1046, 131, 1},    // calibration action flag
    {1028, 164, 1},
    {6002, 438, 2},
    {6001, 440, 2},
    {1031, 447, 1},
    {3032, 512, 84},   // RF register records: register byte, big-endian value
    {3030, 600, 1},    // TX power trim byte
    {3031, 602, 1},
    {3033, 669, 1},    // copy of XMemory 0xB8A7 (IQ imbalance)
    {6022, 674, 2},    // PMU register 0x03
    {6023, 678, 2},    // PMU register 0x05
    {6024, 684, 1},    // LDO trim byte: CLDO code bits 2..0, RF LDO code bits 6..4
    {1011, 1280, 1},   // length of the device name
    {1002, 1281, 0},   // device name, variable length
};
static_assert(std::size(item_map) == 24);

}  // namespace

item_location fw_line_item_location(int item_id)
{
    for (const item_row& row : item_map) {
        if (row.id == item_id)
            return {row.address, row.length};
    }
    get_trace_printer()("[ERROR] Undefined EEPROM(%d) address and length", item_id);
    return {};
}

}  // namespace zvbttool::zvbtdev
