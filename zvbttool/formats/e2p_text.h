#pragma once
// The EEPROM text file: the human-readable form of an EEPROM image, with
// header lines, a check sum line and a table of 16 cells a row, and the
// file writer it goes out through.
//
// Layout (lines end with CR LF):
//   ";" header line ";"                      one per header line
//   ";CheckSum          : %04X;"
//   (empty line)
//   ";;;     0  1  2  3  4  5  6  7       8  9  A  B  C  D  E  F"
//   "%04X    " then 16 cells "%02X " ("** " for no data), five extra blanks
//   after the eighth, ";" at the row's end; a last partial row ends after its
//   last cell, without ";" and without line end.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zvbttool/formats/e2pfile.h"

namespace zvbttool::e2pfile {

// The check value of an EEPROM text file: the sum of the 32 bytes of the
// SHA-256 of the cells (16-bit little-endian units) followed by every header
// line as UTF-16LE, nothing between them. At most 8160.
std::uint32_t e2p_check_value(const std::vector<std::string>& lines, const std::vector<std::uint16_t>& cells);

// The whole file text with LF line ends (save_file's text mode writes CR LF).
std::string format_e2p_text(const e2p_image& image);

// Writes the text file of the image; false, and no file, when it has no cells.
[[nodiscard]] bool dump_e2p_text(const e2p_image& image, const std::wstring& path);

// Writes count bytes to path, replacing an existing file atomically
// (platform/atomic_file.h: a failed write leaves the old file unchanged).
// Text mode stores each LF as CR LF; otherwise the bytes go out unchanged.
// false when bytes is null or count is 0, and when the file cannot be
// written (the trace sink gets the reason).
[[nodiscard]] bool save_file(const std::wstring& path, const void* bytes, std::size_t count, bool text_mode = true);

}  // namespace zvbttool::e2pfile
