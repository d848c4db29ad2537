/*
 * Renders an EEPROM image as text, computes its check value and writes files to disk.
 * dump_e2p_text chains the three: format_e2p_text builds the text with plain LF ends and calls
 * e2p_check_value on the same lines and cells it prints, and save_file adds the CRs and replaces
 * the file. The text reader calls the same check function, so a change to what is hashed or in
 * which order makes existing files unreadable. flatten stands apart and turns address runs into a
 * cell table.
 */
#include "zvbttool/formats/e2p_text.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>

#include "zvbttool/platform/atomic_file.h"
#include "zvbttool/platform/whole_file.h"
#include "zvbttool/util/digest.h"
#include "zvbttool/util/exception.h"
#include "zvbttool/util/trace.h"

namespace zvbttool {

std::vector<std::uint16_t> e2p_image::flatten(const std::map<int, byte_vector>& runs)
{
    std::vector<std::uint16_t> cells;
    if (runs.empty())
        return cells;
    // The table has at least 1024 cells and grows to the furthest run end: 8 bytes at 1020 need
    // 1028. This pass also refuses empty runs and negative addresses, so the copy below stays
    // inside the table.
    std::size_t needed = 1024;
    for (const auto& [address, bytes] : runs) {
        if (bytes.empty() || address < 0)
            return {};
        needed = std::max(needed, static_cast<std::size_t>(address) + bytes.size());
    }
    cells.assign(needed, no_data);
    // Runs are copied in ascending address order, so where two overlap, the one that starts later
    // wins.
    for (const auto& [address, bytes] : runs)
        std::copy(bytes.begin(), bytes.end(), cells.begin() + address);
    return cells;
}

namespace e2pfile {

namespace {

// The leading ";;;" is what makes the reader skip this line.
constexpr const char* ruler = ";;;     0  1  2  3  4  5  6  7       8  9  A  B  C  D  E  F";

void append_cell_row_part(std::string& text, std::size_t k, std::uint16_t cell)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    const std::size_t column = k % 16;
    if (column == 0)
        text += format_string("%04X    ", static_cast<unsigned>(k));
    else if (column == 8)
        text += "     ";
    // Below 256 both nibbles index the digit table: 0xA7 gives 'A' and '7'. Larger values are
    // printed as unset.
    if (cell < 256) {
        text += digits[cell >> 4];
        text += digits[cell & 0x0F];
        text += ' ';
    } else {
        text += "** ";
    }
    if (column == 15)
        text += ";\n";
}

}  // namespace

std::uint32_t e2p_check_value(const std::vector<std::string>& lines, const std::vector<std::uint16_t>& cells)
{
    byte_vector units;
    units.reserve(cells.size() * 2);
    // Cells go in as two bytes, low byte first, so 0xA7 becomes A7 00. Using both bytes keeps an
    // unset cell distinct from every real byte value.
    for (auto cell : cells) {
        units.push_back(static_cast<std::uint8_t>(cell & 0xFF));
        units.push_back(static_cast<std::uint8_t>(cell >> 8));
    }
    for (const auto& line : lines) {
        const byte_vector utf16 = to_utf16le(to_wide(line));
        units.insert(units.end(), utf16.begin(), utf16.end());
    }
    return digest_byte_sum(keyed_digest(units.data(), units.size(), std::string()));
}

std::string format_e2p_text(const e2p_image& image)
{
    std::string text;
    // A full row takes 8 + 16 * 3 + 5 + 2 characters.
    text.reserve(image.cells.size() / 16 * 64 + 256);
    for (const auto& line : image.lines) {
        text += ';';
        text += line;
        text += ";\n";
    }
    // The sum is at most 32 * 255 = 8160, or 0x1FE0, so four digits always hold it.
    text += format_string(";CheckSum          : %04X;\n", e2p_check_value(image.lines, image.cells));
    text += '\n';
    text += ruler;
    text += '\n';
    for (std::size_t k = 0; k < image.cells.size(); ++k)
        append_cell_row_part(text, k, image.cells[k]);
    return text;
}

bool dump_e2p_text(const e2p_image& image, const std::wstring& path)
{
    if (image.cells.empty())
        return false;
    const std::string text = format_e2p_text(image);
    // Relies on the default text mode for CR LF. The check value is unaffected, as it covers the
    // header texts without line ends.
    return save_file(path, text.data(), text.size());
}

bool save_file(const std::wstring& path, const void* bytes, std::size_t count, bool text_mode)
{
    if (bytes == nullptr || count == 0)
        return false;
    try {
        const std::string_view data(static_cast<const char*>(bytes), count);
        std::string translated;
        if (text_mode) {
            translated.reserve(count + count / 32);
            for (const char c : data) {
                // Each LF gets a CR, whatever stands before it, so text handed in must use bare
                // LF.
                if (c == '\n')
                    translated += '\r';
                translated += c;
            }
        }
        // The file is replaced whole: a failed write leaves the old one as it was.
        const int code = platform::write_file_atomic(std::filesystem::path(to_multibyte(path)),
                                                     text_mode ? std::string_view(translated) : data);
        if (code == 0)
            return true;
        get_trace_printer()("[%s:%d] %s", ZV_FUNCTION, __LINE__,
                            format_string("write %s failed: %s", to_multibyte(path).c_str(),
                                          platform::write_failure_text(to_multibyte(path), code).c_str())
                                .c_str());
    } catch (const std::exception& e) {
        get_trace_printer()("[%s:%d] %s", ZV_FUNCTION, __LINE__, e.what());
    } catch (...) {
        get_trace_printer()("[%s:%d] unknown exception", ZV_FUNCTION, __LINE__);
    }
    return false;
}

}  // namespace e2pfile
}  // namespace zvbttool
