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

}  // namespace zvbttool::zvbtdev::detail
