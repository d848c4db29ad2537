#pragma once
// The DUT's EEPROM checksum: the signature of the image with the excluded
// regions blanked, against the checksum the image keeps (item 30009); item
// 30010 names the region set.

#include <cstdint>

#include "benchrun/core/calibration_context.h"

namespace zvbttool::benchrun {

// Reads length bytes from EEPROM address 0 of the context's DUT and checks its
// stored checksum. False with last_error code 3 when the read fails, 96 when a
// region or the checksum items lie beyond the bytes read, 0 when the region
// set is unknown; a checksum that differs leaves the code as it was.
bool verify_eeprom_checksum(calibration_context& context, int length);

// The checksum of an image: its signature with the regions of the set
// blanked (0xFF), in the low 16 bits. False when the set has no regions or
// one lies beyond the image (code 0 or 96 in failure_code).
bool eeprom_image_checksum(std::vector<std::uint8_t> image, std::uint16_t region_set, std::uint16_t& checksum,
                           int& failure_code);

}  // namespace zvbttool::benchrun
