#pragma once
// Prefix checks of the debug-access wire bytes; fields are read and written
// with zvbttool/base/byte_order.h.

#include <algorithm>
#include <cstdint>

#include "zvbttool/base/byte_order.h"
#include "zvbttool/base/strings.h"

namespace zvbttool::zvbtdev::zvbt_zvdap {

[[nodiscard]] inline bool starts_with(const byte_vector& bytes, const byte_vector& prefix)
{
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace zvbttool::zvbtdev::zvbt_zvdap
