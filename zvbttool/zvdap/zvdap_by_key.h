#pragma once
// The debug-access object of a device key: which chip class of the protocol
// an embedded-flash build speaks. The flash programmer hands a DUT's serial
// port to it for the embedded-flash steps; so do the other programs.

#include <cstdint>

#include "zvbttool/base/refcount.h"
#include "zvbttool/zvdap/properties_info.h"
#include "zvbttool/zvdap/zvdap_type.h"

namespace zvbttool::zvbtdev::zvbt_zvdap {

// The debug-access object of an embedded-flash device key on a new HCI
// transport built from properties; empty for other keys.
handle<zvdap_type> create_zvdap_by_key(std::uint32_t device_key, const handle<properties_info>& properties);

}  // namespace zvbttool::zvbtdev::zvbt_zvdap
