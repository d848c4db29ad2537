#pragma once
// Hand-written TLV images of the embedded-flash chips, byte for byte, for the
// image-block tests and the fuzz seeds.

#include "zvbttool/base/strings.h"

namespace zv_test {

using zvbttool::byte_vector;

// An SRAM image of an empty block with firmware format 02 01.
byte_vector sram_image_empty();
// The same block holding the RF record 07 03 10 12 34.
byte_vector sram_image_rf();
// An embedded-flash image of an empty block with firmware format 02 00, MP
// format 02 00, program version 1.2.3.4, date 2024-07-15, device 0x0771A015.
byte_vector ef_image_empty();
// An embedded-flash image with every record class of the firmware chain.
byte_vector ef_image_full();

}  // namespace zv_test
