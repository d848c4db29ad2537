#pragma once
// The catalogue's one way to ask a chip object: for a key without a table row
// (or without a layout), make a temporary chip object of the key's chip model
// class, ask it one question and release it at once.

#include <cstdint>
#include <string>

#include "zvbttool/chips/catalogue.h"
#include "zvbttool/dut/dutbase.h"

namespace zvbttool::zvbtdev::detail {

// ask(dut) is called with the temporary object; `neither` stands when the key
// has no chip class. The handle is released before the answer is returned.
template <class T, class Ask>
T ask_chip_object(std::uint32_t device_key, T neither, Ask&& ask)
{
    const handle<dutbase_type> dut = create_dut_by_key(std::wstring(), device_key);
    if (!dut)
        return neither;
    return ask(*dut);
}

// The item location a chip object knows by itself. Only the audio firmware lines
// (fw_line_kind 1) have an item map of their own; every other class answers item
// locations through the catalogue, which would ask a chip object of the same key
// again without end, so they are not asked and get "no location".
inline item_location own_item_location(dutbase_type& dut, int item_id)
{
    constexpr int audio_firmware_line = 1;
    if (dut.fw_line_kind() != audio_firmware_line)
        return item_location{no_item_address, 0};
    return dut.eeprom_item_location(item_id);
}

}  // namespace zvbttool::zvbtdev::detail
