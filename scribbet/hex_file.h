#pragma once
// Intel HEX image files as the script editor reads them: the application code
// and UI images it embeds into MP scripts, proved against the file checksum
// the definition gives, their text lines kept for the block, and their data
// bytes by full address for the identification reads.
//
// A line is empty (nothing), a ';' comment, or a record ":" + count, address,
// type, data and the record checksum in hexadecimal pairs. Blanks between
// pairs are skipped as the station skips them; any other character refuses
// the file. Type 4 (two data bytes, high first) sets the upper 16 address
// bits of the data records that follow, type 1 ends the parse, type 0 stores
// its data under the full address (a later record at the same address
// replaces an earlier one), every other type is passed over.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "zvbttool/base/refcount.h"
#include "zvbttool/base/strings.h"

namespace zvbttool::mp_file::hex_file {

class hex_file_type : public refcount {
public:
    static handle<hex_file_type> create();

    hex_file_type(const hex_file_type&) = delete;
    hex_file_type& operator=(const hex_file_type&) = delete;

    // Proves the file's checksum, then parses its lines. Lines after a stop
    // (the end record or a failure) are kept in the line list unparsed.
    [[nodiscard]] bool load_file(const std::string& path, std::uint32_t expected_checksum);
    [[nodiscard]] bool load_file(const std::wstring& path, std::uint32_t expected_checksum);

    // Parses lines already in memory (a loaded script's block): empty lines
    // are not listed, nothing after a stop is listed, no checksum.
    [[nodiscard]] bool parse_lines(const std::vector<std::string>& lines);
    [[nodiscard]] bool parse_lines(const std::vector<std::wstring>& lines);

    // The length bytes from address on, taken in address order from the
    // records that hold them. The range must be covered without a gap:
    // "not find offset data" otherwise (out keeps what was gathered).
    [[nodiscard]] bool find_offset_data(std::uint32_t address, std::uint32_t length, byte_vector& out);

    bool comment_lines(std::vector<std::wstring>& out) const;
    bool all_lines(std::vector<std::wstring>& out) const;

    // Lowest record address, 0 without records.
    std::uint32_t first_address() const;
    // Data bytes of the records whose address >> 16 is segment.
    std::uint32_t segment_length(std::uint16_t segment) const;

    std::string error_text() const { return last_error; }

private:
    hex_file_type() = default;

    void clear();
    // One line of the grammar; false stops the parse (last_error says why
    // unless the line was the end record).
    bool parse_line(const std::string& line, bool list_empty_lines);
    bool finish();

    std::map<std::uint32_t, byte_vector> records;
    std::vector<std::string> file_lines;
    std::vector<std::string> comments;
    std::string last_error;
    std::uint32_t upper_address = 0;
};

using hex_file_handle = handle<hex_file_type>;

// Sum of the 32 bytes of the SHA-256 of the file's bytes (0 to 8160); false
// when the file cannot be read.
[[nodiscard]] bool file_checksum(const std::wstring& path, std::uint32_t& sum);
[[nodiscard]] bool file_checksum(const std::string& path, std::uint32_t& sum);

// Whether the file's text is exactly its lines each ended by CR LF (no other
// line end, the last line ended too) with no ';' comment line: only then does
// the digest of the lines a script block carries equal the file's checksum.
[[nodiscard]] bool is_crlf_block_text(std::string_view bytes);

}  // namespace zvbttool::mp_file::hex_file
