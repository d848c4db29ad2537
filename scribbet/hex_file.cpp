/*
 * Parses Intel HEX text into data records keyed by full 32-bit address, and keeps the text lines
 * and comments beside them. Loading from a file proves its checksum before parsing; loading from
 * memory goes straight to the lines. Both start with clear, feed parse_line one line at a time and
 * let finish decide the result from last_error and the record map. Lookups then walk the map in
 * address order. The free functions at the end give a file's checksum and test whether its text
 * has the strict line form.
 */
#include "scribbet/hex_file.h"

#include <algorithm>

#include "zvbttool/formats/e2p_readers.h"
#include "zvbttool/formats/intel_hex.h"
#include "zvbttool/util/digest.h"
#include "zvbttool/util/exception.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::mp_file::hex_file {

namespace {


const char* const format_error = "file format error !";
const char* const data_error = "get datas fail !";

// The lines of a text file: LF or CR LF end a line; the text after the last
// line end is a line when it is not empty.
std::vector<std::string> text_lines(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        const std::size_t next = end == std::string::npos ? bytes.size() : end + 1;
        if (end == std::string::npos)
            end = bytes.size();
        std::size_t stop = end;
        // A CR is dropped only when an LF follows it. On an unterminated last line it stays part
        // of the text.
        if (stop > start && bytes[stop - 1] == '\r' && end != bytes.size())
            --stop;
        lines.emplace_back(bytes, start, stop - start);
        start = next;
    }
    return lines;
}

}  // namespace

// The constructor is private, so this is how outside code gets an object, already held by a
// counting handle.
handle<hex_file_type> hex_file_type::create() { return handle<hex_file_type>(new hex_file_type()); }

// The upper address must return to 0 too, otherwise data records before the first type 4 record
// would land in the last segment of the previous parse.
void hex_file_type::clear()
{
    records.clear();
    file_lines.clear();
    comments.clear();
    last_error.clear();
    upper_address = 0;
}

// False has two meanings: a failure with last_error set, or a normal end record with it empty.
// Callers stop in both cases and leave the distinction to finish.
bool hex_file_type::parse_line(const std::string& line, bool list_empty_lines)
{
    if (line.empty()) {
        if (list_empty_lines)
            file_lines.push_back(line);
        return true;
    }
    if (line[0] == ';') {
        comments.push_back(line.substr(1));
        return true;
    }
    if (line[0] != ':' || line.size() < intel_hex_record::shortest_line) {
        last_error = format_error;
        return false;
    }
    // Listed before decoding, so a line with a bad checksum is in the list and the list size
    // serves as its one-based number in the message. Comments do not count in that number.
    file_lines.push_back(line);
    byte_vector bytes;
    try {
        hex_line_to_bytes(to_wide(line.substr(1)), bytes);
    } catch (const exception&) {
        last_error = format_error;
        return false;
    }
    // The sum includes the checksum byte and must be 0 modulo 256. For :0100000055AA the bytes 01,
    // 55 and AA add up to 0x100, which leaves 0.
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes)
        sum = static_cast<std::uint8_t>(sum + b);
    if (sum != 0) {
        last_error = format_string("%d line checksum 0x%02X not correct", static_cast<int>(file_lines.size()), sum);
        return false;
    }
    if (bytes.size() < 4) {
        last_error = data_error;
        return false;
    }
    const std::size_t count = bytes[0];
    const std::uint32_t address = static_cast<std::uint32_t>(bytes[1]) << 8 | bytes[2];
    const std::uint8_t type = bytes[3];
    // Five bytes surround the data: count, two for the address, type and checksum. Surplus bytes
    // are accepted here and left out of the record, since data_end follows the count.
    if (bytes.size() < 5 + count) {
        last_error = data_error;
        return false;
    }
    const auto data_begin = bytes.begin() + 4;
    const auto data_end = data_begin + static_cast<std::ptrdiff_t>(count);
    switch (type) {
    case intel_hex_record::extended_linear_address:
        if (count < 2) {
            last_error = data_error;
            return false;
        }
        upper_address = static_cast<std::uint32_t>(bytes[4]) << 8 | bytes[5];
        return true;
    case intel_hex_record::end_of_file:
        return false;
    case intel_hex_record::data:
        // With upper address 0x0001 and record address 0x0010 the key is 0x00010010.
        records[(upper_address << 16) + address] = byte_vector(data_begin, data_end);
        return true;
    default:
        return true;
    }
}

// An end record is not required: running out of lines succeeds as well, provided at least one data
// record was stored.
bool hex_file_type::finish()
{
    if (!last_error.empty())
        return false;
    if (records.empty()) {
        last_error = "hex file is empty !";
        return false;
    }
    return true;
}

// The checksum is compared before any line is parsed, so on a mismatch the records and line list
// stay empty.
bool hex_file_type::load_file(const std::string& path, std::uint32_t expected_checksum)
{
    clear();
    std::string bytes;
    if (e2pfile::read_whole_file(to_wide(path), bytes) != 0) {
        last_error = format_string("get file %s checksum fail !", path.c_str());
        return false;
    }
    if (digest_byte_sum(keyed_digest(bytes.data(), bytes.size(), std::string())) != expected_checksum) {
        last_error = "the file checksum is not match !";
        return false;
    }
    const std::vector<std::string> lines = text_lines(bytes);
    std::size_t i = 0;
    while (i < lines.size() && parse_line(lines[i], true))
        ++i;
    // After a stop the rest of the file is listed as it stands.
    if (i < lines.size()) {
        // The increment steps over the stopping line, because parse_line has already dealt with
        // it.
        for (++i; i < lines.size(); ++i)
            file_lines.push_back(lines[i]);
    }
    return finish();
}

bool hex_file_type::load_file(const std::wstring& path, std::uint32_t expected_checksum)
{
    return load_file(to_multibyte(path), expected_checksum);
}

bool hex_file_type::parse_lines(const std::vector<std::string>& lines)
{
    clear();
    for (const std::string& line : lines) {
        if (!parse_line(line, false))
            break;
    }
    return finish();
}

bool hex_file_type::parse_lines(const std::vector<std::wstring>& lines)
{
    std::vector<std::string> narrow;
    narrow.reserve(lines.size());
    for (const std::wstring& line : lines)
        narrow.push_back(to_multibyte(line));
    return parse_lines(narrow);
}

// Gathers the range from neighbouring records. With 16 bytes each at 0x100 and 0x110, a request
// for 0x10 bytes at 0x108 takes 8 from the first, moves wanted to 0x110 and takes 8 from the
// second.
bool hex_file_type::find_offset_data(std::uint32_t address, std::uint32_t length, byte_vector& out)
{
    last_error.clear();
    out.clear();
    get_trace_printer()("Get Address:%08X, Length:%02X", address, length);
    // The next address the result needs; a record starting past it leaves a gap.
    std::uint64_t wanted = address;
    // Kept in 64 bits so a range near the top does not wrap: 0xFFFFFFF0 plus 0x20 ends at
    // 0x100000010.
    const std::uint64_t end = static_cast<std::uint64_t>(address) + length;
    for (const auto& [start, data] : records) {
        get_trace_printer()("Address:%08X, Length:%02X", start, static_cast<unsigned>(data.size()));
        const std::uint64_t record_end_address = static_cast<std::uint64_t>(start) + data.size();
        // Skips records that lie wholly before the next needed byte, including those an earlier
        // overlapping record has already covered.
        if (record_end_address <= wanted)
            continue;
        // Reached only for a length of 0, which succeeds with no bytes if some record ends past
        // the address.
        if (wanted == end)
            return true;
        // The map is sorted by start address, so no later record can fill this gap.
        if (start > wanted)
            break;
        const std::size_t offset = static_cast<std::size_t>(wanted - start);
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(data.size() - offset, end - wanted));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(offset),
                   data.begin() + static_cast<std::ptrdiff_t>(offset + take));
        wanted += take;
        if (wanted == end)
            return true;
    }
    last_error = "not find offset data";
    return false;
}

bool hex_file_type::comment_lines(std::vector<std::wstring>& out) const
{
    out.clear();
    for (const std::string& line : comments)
        out.push_back(to_wide(line));
    return true;
}

bool hex_file_type::all_lines(std::vector<std::wstring>& out) const
{
    out.clear();
    for (const std::string& line : file_lines)
        out.push_back(to_wide(line));
    return true;
}

std::uint32_t hex_file_type::first_address() const { return records.empty() ? 0 : records.begin()->first; }

// A record counts in full for the segment of its start address, and bytes held by two overlapping
// records count twice.
std::uint32_t hex_file_type::segment_length(std::uint16_t segment) const
{
    std::uint32_t total = 0;
    for (const auto& [start, data] : records) {
        if ((start >> 16) == segment)
            total += static_cast<std::uint32_t>(data.size());
    }
    return total;
}

// Uses the same digest sum as load_file, so its result can be passed there as the expected
// checksum. When the read fails, sum is left untouched.
bool file_checksum(const std::wstring& path, std::uint32_t& sum)
{
    std::string bytes;
    if (e2pfile::read_whole_file(path, bytes) != 0)
        return false;
    sum = digest_byte_sum(keyed_digest(bytes.data(), bytes.size(), std::string()));
    return true;
}

bool file_checksum(const std::string& path, std::uint32_t& sum) { return file_checksum(to_wide(path), sum); }

bool is_crlf_block_text(std::string_view bytes)
{
    // Text shorter than two bytes is refused, so an empty file does not pass.
    if (bytes.size() < 2 || bytes.substr(bytes.size() - 2) != "\r\n")
        return false;
    bool line_start = true;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // Only a semicolon at the start of a line refuses the text; one later in a line is let
        // through.
        if (line_start && c == ';')
            return false;
        line_start = false;
        if (c == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))
            return false;
        if (c == '\n') {
            // Together with the CR test above this allows CR and LF only as a pair. The test for
            // position 0 keeps the look back inside the text.
            if (i == 0 || bytes[i - 1] != '\r')
                return false;
            line_start = true;
        }
    }
    return true;
}

}  // namespace zvbttool::mp_file::hex_file
