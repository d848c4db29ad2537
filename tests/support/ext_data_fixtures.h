#pragma once
// Extension-data fixtures for the image builder's tests, the wizard tests
// and the fuzz seeds: block bytes written from the block layout ({u16 id,
// u16 length, content}, big-endian), and EEPROM text files that carry a
// block stream at 0x800 behind their plain cells.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "zvbttool/base/strings.h"
#include "zvbttool/formats/e2pfile.h"

namespace zv_test::ext {

using zvbttool::byte_vector;

// Where the input files carry their block stream.
inline constexpr std::uint32_t stream_address = 0x800;

struct depend_entry {
    std::uint16_t id;
    std::uint32_t version;
    std::uint8_t rule;
};
struct bit_entry {
    std::uint16_t address;
    std::uint8_t mask;
    std::uint8_t value;
};
struct rf_entry {
    std::uint8_t reg;
    std::uint16_t mask;
    std::uint16_t value;
};

byte_vector block(std::uint16_t id, const byte_vector& content);
byte_vector dev_id(std::uint32_t device_key);
byte_vector ui_block(const byte_vector& data);
byte_vector depend(const std::vector<depend_entry>& entries);
byte_vector bits(const std::vector<bit_entry>& entries);
byte_vector ability(const std::vector<std::pair<std::uint16_t, std::uint32_t>>& entries);
byte_vector ender();
// A versioned block: u32 version, u16 size (the payload's unless given), payload.
byte_vector versioned(std::uint16_t id, std::uint32_t version, const byte_vector& payload, int size_field = -1);
// RQLT tables: version, declared size (the bytes behind the counts' start), RF and EEPROM entries.
byte_vector rqlt(std::uint32_t version, const std::vector<rf_entry>& rf, const std::vector<bit_entry>& eeprom);

// Patch-code payloads of the 124-byte header layout: a header of header_size
// bytes (check bytes, code address and length, patch count at the kind's
// offsets, the rest filled with fill), then the code.
byte_vector dsp_payload(const byte_vector& code, std::uint8_t patch_count = 1, std::size_t header_size = 124,
                        std::uint8_t fill = 0xD0);
byte_vector payload_8051(const byte_vector& code, std::uint8_t patch_count = 1, std::size_t header_size = 124,
                         std::uint8_t fill = 0x80);
// The kw6304 DSP payload: 55 AA, code address 0x08BE, code length, the three
// counts at 6, 39 and 72, a 190-byte header, then the code.
byte_vector kw6304_payload(const byte_vector& code, std::uint8_t count0, std::uint8_t count1, std::uint8_t count2);

// Address runs of a file: the plain runs (below 0x800) and the blocks
// joined into one run at 0x800 (none when blocks is empty).
std::map<std::uint32_t, byte_vector> ext_runs(const std::map<std::uint32_t, byte_vector>& plain,
                                              const std::vector<byte_vector>& blocks);
// The EEPROM text file image of those runs with the header lines.
zvbttool::e2p_image ext_text_image(const std::string& name, const std::vector<std::string>& lines,
                                   const std::map<std::uint32_t, byte_vector>& plain,
                                   const std::vector<byte_vector>& blocks);
// Writes that image as an EEPROM text file with the library's writer.
bool write_ext_text_file(const std::filesystem::path& path, const std::vector<std::string>& lines,
                         const std::map<std::uint32_t, byte_vector>& plain, const std::vector<byte_vector>& blocks);

}  // namespace zv_test::ext
