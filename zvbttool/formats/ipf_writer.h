#pragma once
// The patch text writer: the EEPROM patch file (".ipf") of an ipf_patch, in
// the form parse_ipf reads, closed by its CHECKSUM line.
//
// Lines, in order: "DEVICE %08X", "VERSION %08X" and, when the brief is not
// empty, "BRIEF \"...\"", each followed by an empty line; per entry its
// comment as ";" + comment (an empty line when it has none), then a kind 1
// entry as "ADDR %04X VALUE %02X MASK %02X" and an empty line, or a kind 0 run
// as one "ADDR %04X DATA \"XX XX ...\"" line per 128 bytes; then an empty line
// and "CHECKSUM %08X" over the DEVICE, VERSION, BRIEF and ADDR lines.

#include <string>

#include "zvbttool/formats/e2p_readers.h"
#include "zvbttool/formats/e2pfile.h"

namespace zvbttool::e2pfile {

// Bytes of a kind 0 entry on one DATA line.
inline constexpr std::size_t ipf_data_line_bytes = 128;

// The file text of the patch with LF line ends (save_file's text mode writes
// CR LF). false, text untouched, when the patch cannot be written so that it
// reads back the same: an entry of another kind, a kind 1 entry without
// exactly one byte, an empty kind 0 entry or one running past 0xFFFF; a brief
// holding a double quote or a control byte other than tab; a comment holding
// CR, LF or NUL; a line longer than the reader takes.
bool format_ipf_text(const ipf_patch& patch, std::string& text);

// Writes the patch file (CR LF line ends) through save_file. false, and no
// file, when format_ipf_text refuses the patch; else save_file's answer.
bool save_ipf(const ipf_patch& patch, const std::wstring& path);

}  // namespace zvbttool::e2pfile
