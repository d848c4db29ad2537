#pragma once
// Writers of test files from the format rules: MP scripts with their ENDS
// line, image containers and legacy images with their seal, patch texts with
// their CHECKSUM line. Readers are tested on these real bytes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "zvbttool/formats/e2pfile.h"
#include "zvbttool/base/strings.h"

namespace zv_test {

using zvbttool::byte_vector;

// A path as the wide text the readers take.
std::wstring wide_path(const std::filesystem::path& path);
byte_vector to_bytes(const std::string& text);
std::string to_text(const byte_vector& bytes);

// ---- MP scripts --------------------------------------------------------------

enum class text_encoding { utf16_le, utf16_be, utf8_bom, ansi };

// The text in the encoding, without byte-order mark (ansi is UTF-8 here).
byte_vector encode_text(const std::wstring& text, text_encoding encoding);
byte_vector byte_order_mark(text_encoding encoding);

// A script as the editor writes it: byte-order mark, every line followed by
// CR LF, then "ENDS <n>" without line end. n is the check value over every byte
// before the ENDS line, unless check is given.
byte_vector msf_bytes(const std::vector<std::wstring>& lines, text_encoding encoding = text_encoding::utf16_le,
                      std::optional<int> check = std::nullopt);

// A small script with a header, two items and one block, as lines.
std::vector<std::wstring> sample_msf_lines();

// ---- Image containers -------------------------------------------------------

// {tag, length: big-endian 32-bit; payload}, the form of records, sub-records.
byte_vector tagged(std::uint32_t tag, const byte_vector& payload);
// A text value with its terminating zero, and a line list (each line and a zero).
byte_vector text_value(const std::string& text);
byte_vector line_list_value(const std::vector<std::string>& lines);
byte_vector be32_bytes(std::uint32_t value);

// The records as the builder writes them: one 0x1000 record from base_header,
// one 0x2000 per text file, one 0x3000 per patch file (empty texts and lists
// left out).
byte_vector base_header_record(const zvbttool::e2p_header& header);
byte_vector text_file_record(const zvbttool::e2p_image& image);
byte_vector patch_file_record(const zvbttool::ipf_patch& patch);
byte_vector records_of(const zvbttool::bin_image& image);

// A container of the given version (2, 3 or 4) for image.header with the
// given records area (ignored for version 2), sealed. Offsets 92 and 96 name
// the records area the writer's way.
byte_vector container_bytes(const zvbttool::bin_image& image, int version, const byte_vector& records);
byte_vector container_bytes(const zvbttool::bin_image& image, int version);

// The bytes as a script's extension-data block carries them: upper-case
// hexadecimal digits, 64 to a line.
std::vector<std::string> hex_block_lines(const byte_vector& bytes);

// A legacy 1280-byte image of header (data padded or cut to 1024 bytes), sealed.
byte_vector legacy_bytes(const zvbttool::e2p_header& header);

// Replaces the last four bytes with the seal of everything before them.
void reseal(byte_vector& file);

// An image with recognisable identity fields and data of the given size.
zvbttool::bin_image sample_image(std::size_t data_size = 512);
zvbttool::e2p_image sample_text_file();
zvbttool::ipf_patch sample_patch();

// ---- Patch texts --------------------------------------------------------------

// The patch text's lines as the builder writes them (empty lines included),
// closed by a correct CHECKSUM line unless check is given.
std::vector<std::string> ipf_lines(const zvbttool::ipf_patch& patch, std::optional<std::uint32_t> check = std::nullopt);
// Lines as the file-level reader hands them on: empty lines removed.
std::vector<std::string> without_empty(const std::vector<std::string>& lines);
// The lines joined with CR LF, as the file is stored.
std::string ipf_text(const zvbttool::ipf_patch& patch);

}  // namespace zv_test
