// The typed text files of the kw6102 line: a DSP code file (data type 1000)
// and a patch code file (5000) assembled into one 4096-cell image before it
// is merged like any other file.

#include <algorithm>
#include <iterator>

#include "romsmith/device_support.h"
#include "romsmith/merge_plain.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::romsmith {

namespace {

// Also the smallest EEPROM merge_kw6102 accepts and the least length of a typed file; a longer
// file passes the length tests.
constexpr std::size_t code_image_size = 4096;
constexpr std::size_t check_word_at = 1024;     // 0xAA 0x55
// Four cells, high byte first: the offset at 1026 and 1027, the length at 1028 and 1029. The
// header at 1063 starts with the same layout.
constexpr std::size_t dsp_header_at = 1026;     // DSP code offset and length
constexpr std::size_t patch_header_at = 1063;   // patch code offset and length
constexpr std::size_t patch_header_end = 1108;  // first cell after the patch header; lowest code offset
constexpr std::size_t reserved_from = 4080;     // 4080..4087 stay unset
constexpr std::size_t tail_at = 4088;           // 0x50, tail byte, two version bytes

// Keys that differ only in their upper 16 bits share the id lists and version rows below.
constexpr std::uint16_t low_id(std::uint32_t device_key) { return static_cast<std::uint16_t>(device_key & 0xFFFF); }

// ROM ids (low 16 bits of the key) whose typed files this merge assembles.
constexpr std::uint16_t typed_merge_ids[] = {
    0x8A03, 0x8A05, 0x8A09, 0x8A0C, 0x8A17, 0x8A06, 0x8A07, 0x8A08, 0x8A0A, 0x8A0B,
    0x8A0D, 0x8A18, 0x8A19, 0x8A1A, 0x8A21, 0x8A22, 0x8A25, 0x8A26, 0x8A1E, 0x8A1F,
    0x8A0E, 0x8A0F, 0x8A16, 0x8A20, 0x8A11, 0x8A1B, 0x8A12, 0x8A15, 0x8A14, 0x8A13,
};

// The hardware/firmware version bytes written at 4089..4091, by ROM id.
struct hw_fw_version_row {
    std::uint16_t rom_id;
    std::uint8_t tail;
    std::uint8_t major;
    std::uint8_t minor;
};

// Searched linearly, so the row order is free. For every id that check_patch_offsets tests, the
// tail here equals the tail byte demanded there; a change to one needs the same change in the
// other.
constexpr hw_fw_version_row hw_fw_versions[] = {
    {0x8A03, 0x29, 0, 1},
    {0x8A05, 0x29, 2, 2}, {0x8A09, 0x29, 2, 2}, {0x8A17, 0x29, 2, 2},
    {0x8A06, 0x29, 3, 3},
    {0x8A07, 0x29, 3, 4},
    {0x8A08, 0x29, 3, 5},
    {0x8A0C, 0x29, 2, 7},
    {0x8A0A, 0x55, 0, 1}, {0x8A0B, 0x55, 0, 1},
    {0x8A0D, 0x55, 1, 0x51}, {0x8A0E, 0x55, 1, 0x51}, {0x8A0F, 0x55, 1, 0x51}, {0x8A11, 0x55, 1, 0x51},
    {0x8A13, 0x55, 1, 0x51}, {0x8A14, 0x55, 1, 0x51},
    {0x8A12, 0x55, 1, 0x61}, {0x8A15, 0x55, 1, 0x61},
    {0x8A1B, 0x55, 1, 0x54},
    {0x8A18, 0x55, 2, 3}, {0x8A19, 0x55, 2, 3}, {0x8A1A, 0x55, 2, 3}, {0x8A1E, 0x55, 2, 3}, {0x8A1F, 0x55, 2, 3},
    {0x8A20, 0x55, 2, 3}, {0x8A21, 0x55, 2, 3}, {0x8A22, 0x55, 2, 3}, {0x8A25, 0x55, 2, 3}, {0x8A26, 0x55, 2, 3},
};

// Unset cells hold 256 or more, so this also tells whether a cell is set at all.
bool is_byte(std::uint16_t cell) { return cell < 256; }

}  // namespace

// The size test has to come first because the later ones index up to cell 4089. The reason for a
// failure goes to the trace only; the caller just gets false.
bool check_patch_code(const std::vector<std::uint16_t>& cells, std::uint8_t tail_byte)
{
    const auto trace = get_trace_printer();
    if (cells.size() < code_image_size) {
        trace("[ERROR] Patch file size < define(4096): %d", static_cast<int>(cells.size()));
        return false;
    }
    if (cells[check_word_at] != 0xAA || cells[check_word_at + 1] != 0x55) {
        trace("[ERROR] Patch file CHKWORD(0xAA55) check fail: %02X %02X", cells[check_word_at],
              cells[check_word_at + 1]);
        return false;
    }
    if (cells[tail_at] != 0x50 || cells[tail_at + 1] != tail_byte) {
        trace("[ERROR] Patch file tail check fail: %02X %02X", cells[tail_at], cells[tail_at + 1]);
        return false;
    }
    return true;
}

// Both outputs are zeroed first and filled only after every test has passed, so a failure never
// leaves a half-read header in them.
bool check_patch_offsets(const std::vector<std::uint16_t>& cells, int data_type, std::uint32_t device_key,
                         std::uint32_t& offset, std::uint32_t& length)
{
    offset = 0;
    length = 0;
    const auto id = low_id(device_key);
    // For these ids a true answer with offset and length 0 means "not tested", not "empty code";
    // even the size test is skipped.
    if (id < 0x8A03 || id > 0x8A21 || id == 0x8A04 || id == 0x8A10 || id == 0x8A16 || id == 0x8A1C || id == 0x8A1D)
        return true;

    std::uint8_t tail = 0x55;
    // First address the code may not reach. 4088 is where the tail begins; ids 0x8A18..0x8A1A and
    // 0x8A1E..0x8A21 stop at 3328 (0x0D00).
    std::uint32_t limit = 4088;
    if (id == 0x8A03 || (id >= 0x8A05 && id <= 0x8A09) || id == 0x8A0C || id == 0x8A17)
        tail = 0x29;
    else if ((id >= 0x8A18 && id <= 0x8A1A) || (id >= 0x8A1E && id <= 0x8A21))
        limit = 3328;

    // Besides the markers this guarantees 4096 cells, which keeps the header reads below, up to
    // index 1066, in range.
    if (!check_patch_code(cells, tail))
        return false;

    const auto trace = get_trace_printer();
    std::size_t index = 0;
    if (data_type == data_type_dsp)
        index = dsp_header_at;
    else if (data_type == data_type_patch_code)
        index = patch_header_at;
    else {
        trace("[ERROR] Undefine check type");
        return false;
    }

    // An unset cell would otherwise enter the sums below as 256 or more and yield a false address.
    if (!is_byte(cells[index]) || !is_byte(cells[index + 1])) {
        trace("[ERROR] Patch code address error: %04X %04X", cells[index], cells[index + 1]);
        return false;
    }
    if (!is_byte(cells[index + 2]) || !is_byte(cells[index + 3])) {
        trace("[ERROR] Patch code length error: %04X %04X", cells[index + 2], cells[index + 3]);
        return false;
    }
    // High byte first: 0x04 and 0x54 give 4 * 256 + 84 = 1108, the lowest offset accepted.
    const std::uint32_t code_offset = cells[index] * 256u + cells[index + 1];
    const std::uint32_t code_length = cells[index + 2] * 256u + cells[index + 3];
    if (code_offset < patch_header_end) {
        trace("[ERROR] Patch code offset(0x%04X) < 0x%04X", code_offset, static_cast<unsigned>(patch_header_end));
        return false;
    }
    // Each term is at most 65535, so the sum cannot overflow. With limit 4088 and offset 1108, a
    // length of 2979 ends at 4087 and passes, while 2980 is refused.
    if (code_offset + code_length >= limit) {
        trace("[ERROR] Patch code total length(0x%04X) overwrite Device name(0x%04X)", code_offset + code_length,
              limit);
        return false;
    }
    offset = code_offset;
    length = code_length;
    return true;
}

// Takes the DSP file as the base, appends the patch code right behind the DSP code and then writes
// the fixed cells. All work happens in a local vector, so image stays untouched on error.
std::wstring merge_kw6102(const typed_inputs& inputs, std::uint32_t device_key, std::vector<std::uint16_t>& image)
{
    // Compared as int so that a negative size is refused; converted to unsigned it would pass as a
    // huge number.
    if (get_eeprom_size(device_key) < static_cast<int>(code_image_size))
        return L"Unknow error type";

    // Without a DSP file the cells from 1024 on start as 0, which merge_cells counts as set, while
    // 0..1023 stay unset and free for other files.
    std::vector<std::uint16_t> result(code_image_size, 0);
    std::fill_n(result.begin(), check_word_at, e2p_image::no_data);
    // Where the patch code will go: the lowest allowed offset, unless DSP code moves it further
    // back.
    std::uint32_t end = patch_header_end;

    // Inputs shorter than the image are refused before anything is copied from
    // their fixed positions (the offsets of some devices are not checked).
    if (const auto dsp = inputs.find(data_type_dsp); dsp != inputs.end()) {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        if (dsp->second.cells.size() < code_image_size ||
            !check_patch_offsets(dsp->second.cells, data_type_dsp, device_key, offset, length))
            return L"The DSP input file format is error";
        end = offset + length;
        // Replaces the whole base, cells below 1024 included, and may make the result longer than
        // 4096 cells.
        result = dsp->second.cells;
    }

    if (const auto patch = inputs.find(data_type_patch_code); patch != inputs.end()) {
        const auto& code = patch->second.cells;
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        if (code.size() < code_image_size || !check_patch_offsets(code, data_type_patch_code, device_key, offset, length))
            return L"The patch code input file format is error";
        // Keeps the appended code below the reserved cells: with end 1108, length 2971 gives 4079
        // and passes, 2972 is refused.
        if (length + end >= reserved_from)
            return L"The patch code input file format is error : over size";
        // These two cells follow the patch file even when a DSP file supplied the base.
        result[4094] = code[4094];
        result[4095] = code[4095];
        std::copy(code.begin() + patch_header_at, code.begin() + patch_header_end, result.begin() + patch_header_at);
        // The copied header still names the offset inside the patch file, but the code now starts
        // at end. DSP code at 1108 with length 300 gives end 1408 (0x0580), stored as 0x05 and
        // 0x80. The length cells stay as copied.
        result[patch_header_at] = static_cast<std::uint16_t>(end >> 8);
        result[patch_header_at + 1] = static_cast<std::uint16_t>(end & 0xFF);
        std::copy_n(code.begin() + offset, length, result.begin() + end);
    }

    // Comes after both copies so that it overrides what the files hold here. The check word and
    // tail must be written as well, since a base built without a DSP file has zeros there.
    std::fill(result.begin() + reserved_from, result.begin() + tail_at, e2p_image::no_data);
    result[check_word_at] = 0xAA;
    result[check_word_at + 1] = 0x55;
    result[tail_at] = 0x50;
    result[tail_at + 1] = 0x29;

    const auto id = low_id(device_key);
    const auto version = std::find_if(std::begin(hw_fw_versions), std::end(hw_fw_versions),
                                      [&](const hw_fw_version_row& row) { return row.rom_id == id; });
    if (version == std::end(hw_fw_versions))
        return L"[ERROR] Un-define HW_FW_VER in merge_kw6102() yet";
    result[tail_at + 1] = version->tail;
    result[tail_at + 2] = version->major;
    result[tail_at + 3] = version->minor;
    image = std::move(result);
    return {};
}

// Called once the plain files are merged, so an address set by both shows up here. The message
// names no file because the image may stem from two.
std::wstring merge_typed_files(merge_context& ctx, const typed_inputs& inputs, std::uint32_t device_key)
{
    // Tested before the id, so a device outside typed_merge_ids still passes when its list holds
    // no typed files.
    if (inputs.empty())
        return {};
    if (std::find(std::begin(typed_merge_ids), std::end(typed_merge_ids), low_id(device_key)) ==
        std::end(typed_merge_ids))
        return L"NOT support is IC merge rule";

    std::vector<std::uint16_t> image;
    if (auto error = merge_kw6102(inputs, device_key, image); !error.empty())
        return error;
    std::optional<std::uint32_t> conflict;
    if (!merge_cells(image, ctx, conflict)) {
        if (!conflict)  // the assembled image does not fit the EEPROM
            return format_wstring("No support this file format.\nOr the EEPROM setting is not match this IC\n%s", "");
        return format_wstring("Merge fail:The %04X address is replicated", *conflict);
    }
    return {};
}

}  // namespace zvbttool::romsmith
