// The audio firmware lines: which slots each line replaces, the EEPROM item
// map and item lists of the lines, the jx7204 EEPROM write and the I2S
// set hooks that these firmwares do not build.

#include "zvbttool/chips/fw_audio_line.h"

#include <algorithm>
#include <array>

#include "zvbttool/dut/dutbase.h"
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

constexpr int items_22[] = {1003, 1001, 1046, 1002, 3032, 3030, 3033, 6022, 6023, 6024, 6002,
                            6001, 1006, 1007, 1008, 1009, 1047, 1048, 1049, 1050, 1028, 1031};
constexpr int items_20[] = {1003, 1001, 1046, 1002, 3032, 3030, 3033, 6022, 6023, 6024,
                            1006, 1007, 1008, 1009, 1047, 1048, 1049, 1050, 1028, 1031};

constexpr std::uint32_t gpio_keys_jx7204[] = {0x07F0A018};
constexpr std::uint32_t gpio_keys_jx7204_012[] = {0x07E08A27, 0x07E18A29};

// Per line, in the order of fw_line: name, trim hooks, I2S hooks, I2S marks
// 0xA4F1, receive path, golden-unit option byte, item list, GPIO keys.
constexpr fw_line_traits line_table[] = {
    {"kw6301_001", false, false, false, false, 3, items_20, {}},
    {"kw6301_002", true, true, false, true, 3, items_22, {}},
    {"kw6301_203", true, true, false, true, 0, items_22, {}},
    {"jx7204", true, true, true, false, 3, items_22, gpio_keys_jx7204},
    {"jx7204_012", true, true, true, false, 3, items_22, gpio_keys_jx7204_012},
};

constexpr std::uint32_t gpio_mask = 0x200;

}  // namespace

const fw_line_traits& fw_line_traits_of(fw_line line) noexcept
{
    return line_table[static_cast<std::size_t>(line)];
}

item_location fw_line_item_location(int item_id)
{
    for (const item_row& row : item_map) {
        if (row.id == item_id)
            return {row.address, row.length};
    }
    get_trace_printer()("[ERROR] Undefined EEPROM(%d) address and length", item_id);
    return {};
}

int fw_line_hooks::writeEEPROM(std::uint16_t address, std::uint32_t length, const std::uint8_t* data,
                               std::uint64_t timeout)
{
    if (std::ranges::find(line.gpio_keys, dut.device_key()) != line.gpio_keys.end()) {
        byte_vector levels;
        if (dut.setGPIO(gpio_mask, gpio_mask, 0, levels) != 0) {
            get_trace_printer()("[ERROR] setGPIO fail");
            return -1;
        }
    }
    return dut.devbase_type::writeEEPROM(address, length, data, timeout);
}

bool fw_line_hooks::i2s_single_mic_set_unsupported()
{
    get_trace_printer()("[ERROR] Program didn't create");
    return false;
}

template class fw_audio_line<fw_line::fw_line_kw6301_001>;
template class fw_audio_line<fw_line::fw_line_kw6301_002>;
template class fw_audio_line<fw_line::fw_line_kw6301_203>;
template class fw_audio_line<fw_line::fw_line_jx7204>;
template class fw_audio_line<fw_line::fw_line_jx7204_012>;

}  // namespace zvbttool::zvbtdev
