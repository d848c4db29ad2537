#pragma once
// The decoding half of the EEPROM apply steps (items 500, 9705 and 550): the
// image container and the patch file that the script carries as extension-data
// blocks, and the merge of a patch into an image. The steps themselves are
// members of apply_engine (eeprom_image_steps.cpp); these pieces work on the
// page's copy of the script alone, so tests call them without an engine.
// Failures go to the trace sink with the reason; callers word the step's text.

#include <cstdint>
#include <string>
#include <vector>

#include "benchrun/core/msf_records.h"
#include "zvbttool/formats/e2pfile.h"

namespace zvbttool::benchrun {

// A decoded image container: its data bytes and the customer EEPROM size (the
// word at offset 100 of a version-4 container, 0 for the other versions).
struct eeprom_extdata {
    byte_vector data;
    std::uint32_t customer_size = 0;
};

// The container in block `block` of script, checked against `checksum` (the
// sum of its seal's digest bytes). False when the block is missing or empty,
// holds no hexadecimal bytes, does not decode, or the checksum differs.
[[nodiscard]] bool load_eeprom_extdata(const msf_content& script, const std::string& block, std::uint32_t checksum,
                                       eeprom_extdata& out);

// The patch file in block `block`: its records split by kind (byte records,
// bit records, other kinds dropped). False when the block is missing or
// empty, does not parse, names another device than device_key, holds no
// record, holds a record without data, or a bit record of other than one byte.
[[nodiscard]] bool load_patch_extdata(const msf_content& script, const std::string& block, std::uint32_t device_key,
                                      std::vector<e2p_record>& byte_records, std::vector<e2p_record>& bit_records);

// The EEPROM size a patch needs: the larger of the last byte record's end and
// the last bit record's address (only the last record of each list counts).
[[nodiscard]] std::uint32_t patch_required_size(const std::vector<e2p_record>& byte_records,
                                                const std::vector<e2p_record>& bit_records);

// The first record that reaches past an EEPROM of `size` bytes (a byte
// record's end, or a bit record's byte), or nullptr.
[[nodiscard]] const e2p_record* patch_record_past(const std::vector<e2p_record>& byte_records,
                                                  const std::vector<e2p_record>& bit_records, std::uint32_t size);

// image with the byte records copied in, then each bit record applied as
// (value AND mask) OR (old AND NOT mask); a later record overrides an earlier
// one. False, out untouched, for an empty image, two empty lists, or a
// record outside the image.
[[nodiscard]] bool merge_eeprom_patch(const byte_vector& image, const std::vector<e2p_record>& byte_records,
                                      const std::vector<e2p_record>& bit_records, byte_vector& out);

}  // namespace zvbttool::benchrun
