#pragma once
// A programmed part's EEPROM for a virtual DUT: the rig program's preload
// (sim/bin/eeprom_preload.h) under the tests' names.

#include "sim/bin/eeprom_preload.h"

namespace zv_test {

using zvsim::eeprom_preload;
using zvsim::preload_eeprom;
using zvsim::preload_image;

}  // namespace zv_test
