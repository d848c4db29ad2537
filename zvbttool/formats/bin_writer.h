#pragma once
// The image container writer: a bin_image as a version 4 container ("EHV4"),
// which parse_bin reads back with the same image, base image, text files and
// patch files.
//
// Layout: a 256-byte header (magic, version byte 4, flag, device key, EEPROM
// version, time of writing (little-endian), company and project (32 bytes
// each, no terminator needed), header word, data length n (little-endian),
// records length, records offset n + 256, the version 4 word, 32 filler
// bytes at 224), the n data bytes, the records, and the first four bytes of
// the seal digest of everything before them. Records: one 0x1000 base
// header, one 0x2000 per text file, one 0x3000 per patch file.

#include <array>
#include <cstdint>
#include <string>

#include "zvbttool/formats/e2pfile.h"

namespace zvbttool::e2pfile {

// Smallest image the builder writes.
inline constexpr std::size_t min_image_size = 512;
// Longest company or project name (a fixed 32-byte field).
inline constexpr std::size_t name_field_size = 32;
// Filler bytes at offset 224 of the header; no reader looks at them.
inline constexpr std::size_t filler_size = 32;

using filler_bytes = std::array<std::uint8_t, filler_size>;

// A container as bytes, and its image checksum (the sum of the 32 bytes of
// its seal digest, 0 to 8160).
struct assembled_bin {
    byte_vector bytes;
    std::uint32_t checksum = 0;
};

// Assembles the container of the image with the given time of writing and
// filler; the image's own format and header time are not used. false, out
// untouched, when the image is refused: header and base data of different
// lengths, data shorter than 512 bytes, a company or project (of either
// header) longer than 32 bytes; a text file without name, header texts or
// cells; a patch without name or entries, or one that save_ipf would refuse.
// Empty texts are left out of a line list (they would end it). A patch with
// no lines carries the non-empty lines of its patch text.
bool assemble_bin(const bin_image& image, std::uint32_t write_time, const filler_bytes& filler, assembled_bin& out);

// assemble_bin with the time of writing from platform::unix_seconds and the
// filler from platform::random_bytes (a new draw on every call).
bool assemble_bin_now(const bin_image& image, assembled_bin& out);

// Writes the container of the image to path, unchanged bytes through
// save_file, with the time of writing from platform::unix_seconds and the
// filler from platform::random_bytes. checksum is set once the bytes are
// assembled. false when the image is refused (nothing written) or the file
// cannot be written.
bool save_bin(const bin_image& image, const std::wstring& path, std::uint32_t& checksum);

}  // namespace zvbttool::e2pfile
