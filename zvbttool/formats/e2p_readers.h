#pragma once
// The file-level readers of the EEPROM files (image containers, patch texts,
// EEPROM text files), the line reader they share, and the small conversions
// between byte images, cell images and address runs that merges use.
//
// The readers answer only success or failure and fill their output only on
// success; their diagnostics go to the trace sink. Paths are wide text;
// narrow texts are UTF-8. Path helpers split at the last '/' or '\', so
// paths written on other stations work too.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "zvbttool/formats/e2pfile.h"

namespace zvbttool::e2pfile {

// ---- Lines -------------------------------------------------------------------

// Longest line the line reader takes; writers of these files stay within it.
inline constexpr std::size_t max_line_length = 8191;

// The lines of a file's content: a line ends at LF, a CR just before the LF
// is dropped (CR LF and LF files read alike); a line's text ends at its first
// NUL; empty lines (and lines starting with NUL) are left out. A line longer
// than 8191 characters refuses the whole content: the result is empty and
// *too_long (when given) is set.
std::vector<std::string> split_file_lines(std::string_view content, bool* too_long = nullptr);

// The lines of the file, as split_file_lines; empty when the file cannot be
// opened or read or holds a line that is too long (a trace line says which).
std::vector<std::string> get_file_lines(const std::wstring& path);

// ---- File readers --------------------------------------------------------------

// The whole content of a file, bytes unchanged, read by the platform's
// whole-file read (platform/whole_file.h): 0, or the error of the read that
// failed (content then untouched; EISDIR or EINVAL for a folder, a pipe or a
// device, which is never opened), and why in *why when given ("a folder, not
// a regular file", the errno's text, ...).
int read_whole_file(const std::wstring& path, byte_vector& content, std::string* why = nullptr);
int read_whole_file(const std::wstring& path, std::string& content, std::string* why = nullptr);

// The whole file handed to parse_bin.
bool load_bin(const std::wstring& path, bin_image& out);

// The file's lines handed to parse_ipf; on success the patch's name is the
// file name of the path and, when file_lines is given, it receives the lines.
bool load_ipf(const std::wstring& path, ipf_patch& out, std::vector<std::string>* file_lines = nullptr);

// The EEPROM text file over its lines (as split_file_lines gives them):
// header lines ";text;..." give the header texts (the ";CheckSum : XXXX"
// line the expected check value), rows "ADDR b0 .. b15" the cells ("**" an
// unset cell); the check value over cells and header texts must match.
// Fills out's lines and cells; false, out untouched, on any refusal.
bool parse_e2p_text(const std::vector<std::string>& lines, e2p_image& out);

// parse_e2p_text of the file's lines; the image's name is the file name.
bool load_txt(const std::wstring& path, e2p_image& out);

// ---- Cells and runs ------------------------------------------------------------

// Address runs: start address to a non-empty byte run; runs never touch.
using address_runs = std::map<std::uint32_t, byte_vector>;

// Every maximal run of set cells (below 256), keyed by its first address.
address_runs image_diff_map(const std::vector<std::uint16_t>& cells);

// One cell per byte, of the same value.
std::vector<std::uint16_t> cells_from_bytes(const byte_vector& bytes);

// ---- Stored names and paths ----------------------------------------------------

// The name under which the merge list carries a file kept inside an image
// container: "bin://" + record name + ":%02d" of its position in its list.
inline constexpr std::string_view stored_name_prefix = "bin://";
std::string make_stored_name(const std::string& record_name, int position);
// True when the text begins with "bin://", ignoring case.
bool is_stored_name(const std::string& text);

// The text before the last separator (the whole text when there is none).
std::string path_folder(const std::string& path);
// The text after the last separator (the whole text when there is none).
std::wstring path_leaf_w(const std::wstring& path);
// The text after the last '.' (the whole text when there is none).
std::string path_extension(const std::string& path);

}  // namespace zvbttool::e2pfile
