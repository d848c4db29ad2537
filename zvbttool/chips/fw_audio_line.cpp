// The audio firmware lines: which slots each line replaces, the item lists
// of the lines, the jx7204 EEPROM write and the I2S
// set hooks that these firmwares do not build.

#include "zvbttool/chips/fw_audio_line.h"

#include <algorithm>
#include <array>

#include "zvbttool/catalogue/audio_item_map.h"
#include "zvbttool/dut/dutbase.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {
namespace {

constexpr std::uint32_t gpio_keys_jx7204[] = {0x07F0A018};
constexpr std::uint32_t gpio_keys_jx7204_012[] = {0x07E08A27, 0x07E18A29};

// Per line, in the order of fw_line: name, trim hooks, I2S hooks, I2S marks
// 0xA4F1, receive path, golden-unit option byte, item list, GPIO keys.
constexpr fw_line_traits line_table[] = {
    {"kw6301_001", false, false, false, false, 3, audio_line_items_20, {}},
    {"kw6301_002", true, true, false, true, 3, audio_line_items_22, {}},
    {"kw6301_203", true, true, false, true, 0, audio_line_items_22, {}},
    {"jx7204", true, true, true, false, 3, audio_line_items_22, gpio_keys_jx7204},
    {"jx7204_012", true, true, true, false, 3, audio_line_items_22, gpio_keys_jx7204_012},
};

constexpr std::uint32_t gpio_mask = 0x200;

}  // namespace

const fw_line_traits& fw_line_traits_of(fw_line line) noexcept
{
    return line_table[static_cast<std::size_t>(line)];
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
