/*
 * Brings EEPROM files from disk into memory and converts between bytes, cells and address runs.
 * Content is fetched whole by read_file_into, cut into lines by split_file_lines for the two text
 * formats, and handed to a parser; the caller's object is assigned only once everything was
 * accepted. The EEPROM text parser works in two passes: split_sections collects header texts, the
 * expected check value and the rows, then read_row fills the cells. The check value covers cells
 * and header texts together, so it can be compared only after both passes.
 */
#include "zvbttool/formats/e2p_readers.h"

#include <algorithm>
#include <exception>
#include <type_traits>

#include "zvbttool/formats/e2p_text.h"
#include "zvbttool/platform/whole_file.h"
#include "zvbttool/util/exception.h"
#include "zvbttool/util/parser.h"
#include "zvbttool/util/system.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::e2pfile {

namespace {

// The whole content of a file, bytes unchanged, by the platform's whole-file
// read: 0, or its error, with why it names in *why when given (content then
// untouched).
template <class Container>
int read_file_into(const std::wstring& path, Container& content, std::string* why = nullptr)
{
    platform::whole_file file = platform::read_whole_file(to_multibyte(path));
    if (!file.read()) {
        if (why != nullptr)
            *why = std::move(file.why);
        return file.error;
    }
    // A string takes over the buffer, while a byte vector is filled element by element. With if
    // constexpr the branch not taken is dropped, so the assignment has to compile for a string
    // only.
    if constexpr (std::is_same_v<Container, std::string>)
        content = std::move(file.bytes);
    else
        content.assign(file.bytes.begin(), file.bytes.end());
    return 0;
}

// "read <path>: <why>" for the trace.
std::string read_error_text(const std::wstring& path, const std::string& why)
{
    return format_string("read %s: %s", to_multibyte(path).c_str(), why.c_str());
}

}  // namespace

int read_whole_file(const std::wstring& path, byte_vector& content, std::string* why)
{
    return read_file_into(path, content, why);
}

int read_whole_file(const std::wstring& path, std::string& content, std::string* why)
{
    return read_file_into(path, content, why);
}

// ---- Lines -------------------------------------------------------------------

std::vector<std::string> split_file_lines(std::string_view content, bool* too_long)
{
    // Cleared before any work, so the flag is also meaningful after a successful call, and the
    // caller need not initialise it.
    if (too_long != nullptr)
        *too_long = false;
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        // The next start is fixed before the CR is trimmed from end. For "AB\r\nCD" the LF is at
        // 3, so next is 4 while end drops to 2: the line is "AB" and reading goes on at "CD".
        const std::size_t next = (end == std::string_view::npos) ? content.size() : end + 1;
        if (end == std::string_view::npos)
            end = content.size();
        else if (end > start && content[end - 1] == '\r')
            --end;
        // Measured after the CR is dropped but before the cut at a NUL, so bytes behind a NUL
        // still count. 8191 characters pass, 8192 refuse the content, including the lines already
        // collected.
        if (end - start > max_line_length) {
            if (too_long != nullptr)
                *too_long = true;
            return {};
        }
        std::string_view line = content.substr(start, end - start);
        // Without a NUL, find returns npos and substr keeps the whole line.
        line = line.substr(0, line.find('\0'));
        if (!line.empty())
            lines.emplace_back(line);
        start = next;
    }
    return lines;
}

std::vector<std::string> get_file_lines(const std::wstring& path)
{
    // Exceptions end here as a trace line and an empty result. An empty file, an unreadable one
    // and a refused one therefore look alike to the caller; only the trace tells them apart.
    try {
        std::string content;
        std::string why;
        if (read_file_into(path, content, &why) != 0) {
            get_trace_printer()("[%s:%d] %s", ZV_FUNCTION, __LINE__, read_error_text(path, why).c_str());
            return {};
        }
        bool too_long = false;
        std::vector<std::string> lines = split_file_lines(content, &too_long);
        if (too_long)
            get_trace_printer()("[%s:%d] %s", ZV_FUNCTION, __LINE__,
                                format_string("read %s: a line is longer than %zu characters",
                                              to_multibyte(path).c_str(), max_line_length)
                                    .c_str());
        return lines;
    } catch (const std::exception& e) {
        get_trace_printer()("[%s:%d] %s", ZV_FUNCTION, __LINE__, e.what());
    } catch (...) {
        get_trace_printer()("[%s:%d] unknown exception", ZV_FUNCTION, __LINE__);
    }
    return {};
}

// ---- File readers --------------------------------------------------------------

bool load_bin(const std::wstring& path, bin_image& out)
{
    try {
        byte_vector bytes;
        std::string why;
        if (read_file_into(path, bytes, &why) != 0) {
            get_trace_printer()("[%s:%d] %s", ZV_FUNCTION, __LINE__, read_error_text(path, why).c_str());
            return false;
        }
        // out can be passed straight through because parse_bin assigns it as its last step, after
        // every check.
        return parse_bin(bytes, out);
    } catch (const std::exception& e) {
        get_trace_printer()("[%s:%d] %s", ZV_FUNCTION, __LINE__, e.what());
    } catch (...) {
        get_trace_printer()("[%s:%d] unknown exception", ZV_FUNCTION, __LINE__);
    }
    return false;
}

bool load_ipf(const std::wstring& path, ipf_patch& out, std::vector<std::string>* file_lines)
{
    try {
        std::vector<std::string> lines = get_file_lines(path);
        if (lines.empty())
            return false;
        ipf_patch patch;
        if (!parse_ipf(lines, patch))
            return false;
        // parse_ipf does not set a name, since the text carries none, so it is added here before
        // the patch replaces out.
        patch.name = to_multibyte(path_leaf_w(path));
        out = std::move(patch);
        // Moved only now because parse_ipf needed the lines. It leaves the patch's own line list
        // empty, so this is how a caller gets the text.
        if (file_lines != nullptr)
            *file_lines = std::move(lines);
        return true;
    } catch (const std::exception& e) {
        get_trace_printer()("[%s:%d] %s", ZV_FUNCTION, __LINE__, e.what());
    } catch (...) {
        get_trace_printer()("[%s:%d] unknown exception", ZV_FUNCTION, __LINE__);
    }
    return false;
}

namespace {

// The first value a check line may not have. Computed values stay far below it, at 8160 or less.
constexpr std::uint32_t max_check_value = 0x10000;
constexpr std::size_t initial_cells = 1024;
constexpr std::size_t cells_per_row = 16;

// The header pass: header texts in order, the expected check value, data rows.
struct e2p_text_sections {
    std::vector<std::string> header_texts;
    // Pointers into the caller's line vector, which must outlive this struct and stay unchanged
    // while it is in use.
    std::vector<const std::string*> rows;
    bool has_check = false;
    std::uint32_t expected = 0;
};

// false when a check line is malformed.
bool split_sections(const std::vector<std::string>& lines, e2p_text_sections& out)
{
    for (const auto& line : lines) {
        // Drops very short lines and any line with ";;;" in it, which is how the column ruler is
        // kept out of both headers and rows.
        if (line.size() <= 3 || line.find(";;;") != std::string::npos)
            continue;
        if (line[0] != ';') {
            out.rows.push_back(&line);
            continue;
        }
        const std::size_t second = line.find(';', 1);
        if (second == std::string::npos)
            continue;
        // Only the text between the first two ';' counts. ";CheckSum : 0A3F;" yields "CheckSum :
        // 0A3F", so the expected value becomes 0x0A3F, or 2623. Other header texts keep their
        // blanks, because the check value is computed over the exact characters.
        std::string text = line.substr(1, second - 1);
        auto tokens = make_parser(text);
        if (!iequals(tokens->get_string(), "CheckSum")) {
            out.header_texts.push_back(std::move(text));
            continue;
        }
        if (tokens->get_string() != ":")
            return false;
        const std::uint32_t value = tokens->get_ulong(max_check_value, 16);
        if (value >= max_check_value)
            return false;
        // The check line is not added to the header texts, as it cannot cover itself. If there are
        // several, the last one counts.
        out.has_check = true;
        out.expected = value;
    }
    return true;
}

// The data pass over one row; end is the highest address a cell token reached, plus one.
bool read_row(const std::string& row, std::vector<std::uint16_t>& cells, std::size_t& end)
{
    auto tokens = make_parser(row);
    const std::size_t count = tokens->tokens().size();
    if (count < 2)
        return true;
    const std::uint32_t address = tokens->get_ulong(eep_max_size, 16);
    if (address >= eep_max_size)
        return false;
    // Grows by whole rows: a row at 0x0400 takes the table from 1024 to 1040 cells. Addresses that
    // no row mentions stay no_data.
    if (cells.size() < address + cells_per_row)
        cells.resize(address + cells_per_row, e2p_image::no_data);
    // The address is one of the tokens, hence count - 1. Whatever follows the sixteenth cell, such
    // as the ';' closing a full row, is not read.
    const std::size_t last = std::min(count - 1, cells_per_row);
    for (std::size_t i = 0; i < last; ++i) {
        const std::uint32_t value = tokens->get_ulong(0x100, 16);
        if (value < 0x100) {
            // For "**" to be accepted, get_ulong must yield 0x100 and leave the token for
            // get_string. An unset cell writes nothing, so a value from an earlier row at that
            // address stays.
            cells[address + i] = static_cast<std::uint16_t>(value);
        } else if (tokens->get_string() != "**") {
            get_trace_printer()(" File format error : %s", row.c_str());
            return false;
        }
        // "**" cells count too, so unset cells at the end of the last row remain part of the image
        // and of its check value.
        end = std::max(end, address + i + 1);
    }
    return true;
}

}  // namespace

bool parse_e2p_text(const std::vector<std::string>& lines, e2p_image& out)
{
    e2p_text_sections sections;
    if (!split_sections(lines, sections) || !sections.has_check)
        return false;

    std::vector<std::uint16_t> cells(initial_cells, e2p_image::no_data);
    std::size_t end = 0;
    for (const std::string* row : sections.rows)
        if (!read_row(*row, cells, end))
            return false;
    // Cuts the table back to the addresses really listed, for example from 1024 to 512 cells for a
    // 512-byte EEPROM. This must precede the check value, which covers each cell, unset ones
    // included.
    if (cells.size() != end) {
        get_trace_printer()("WARNING databuf size is not same mend, %d:%d", static_cast<int>(cells.size()),
                            static_cast<int>(end));
        cells.resize(end, e2p_image::no_data);
    }

    // Header texts alone are enough to go on; with neither cells nor a non-empty text there is
    // nothing to check.
    const bool has_units = !cells.empty() || std::any_of(sections.header_texts.begin(), sections.header_texts.end(),
                                                         [](const std::string& t) { return !t.empty(); });
    if (!has_units)
        return false;
    const std::uint32_t computed = e2p_check_value(sections.header_texts, cells);
    if (computed != sections.expected) {
        get_trace_printer()("ERROR checksum not match Calcu: 0x%04X != File: 0x%04X", computed, sections.expected);
        return false;
    }
    out.lines = std::move(sections.header_texts);
    out.cells = std::move(cells);
    return true;
}

bool load_txt(const std::wstring& path, e2p_image& out)
{
    const std::vector<std::string> lines = get_file_lines(path);
    if (lines.empty())
        return false;
    e2p_image image;
    if (!parse_e2p_text(lines, image))
        return false;
    image.name = to_multibyte(path_leaf_w(path));
    out = std::move(image);
    return true;
}

// ---- Cells and runs ------------------------------------------------------------

address_runs image_diff_map(const std::vector<std::uint16_t>& cells)
{
    address_runs runs;
    std::size_t k = 0;
    while (k < cells.size()) {
        if (cells[k] >= 0x100) {
            ++k;
            continue;
        }
        // The cell at k is known to be set, so the inner loop takes at least one and no run is
        // empty. Cells {0x100, 5, 6, 0x100, 7} give {1: 5 6} and {4: 7}.
        const std::size_t start = k;
        byte_vector bytes;
        for (; k < cells.size() && cells[k] < 0x100; ++k)
            bytes.push_back(static_cast<std::uint8_t>(cells[k]));
        runs.emplace(static_cast<std::uint32_t>(start), std::move(bytes));
    }
    return runs;
}

std::vector<std::uint16_t> cells_from_bytes(const byte_vector& bytes)
{
    return std::vector<std::uint16_t>(bytes.begin(), bytes.end());
}

// ---- Stored names and paths ----------------------------------------------------

std::string make_stored_name(const std::string& record_name, int position)
{
    return std::string(stored_name_prefix) + record_name + format_string(":%02d", position);
}

bool is_stored_name(const std::string& text) { return istarts_with(std::string(stored_name_prefix), text); }

std::string path_folder(const std::string& path)
{
    const std::size_t last = path.find_last_of("/\\");
    return last == std::string::npos ? path : path.substr(0, last);
}

std::wstring path_leaf_w(const std::wstring& path) { return path_file_name_w(path); }

std::string path_extension(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(dot + 1);
}

}  // namespace zvbttool::e2pfile
