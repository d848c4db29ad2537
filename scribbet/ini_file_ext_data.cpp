// The extension-data blocks of the script: the makers that build a block from
// its source (a file, or the GPIO data) when a save asks for it, the readers
// that put a loaded script's block back into the definition, the preparation
// of file parameters when a definition is read, and the instrument settings
// of a loaded script.
//
// Per destination parameter (kind K) the definition keeps K_EXTDATA_PVALUE
// (the block's lines), K_EXTDATA_TOMSF (the whole block as written), and two
// flags: K_EXTDATA_RELOAD (rebuild from the source at the next save) and
// K_REKEY (make a new id at the next save).

#include <filesystem>

#include "scribbet/functions.h"
#include "scribbet/hex_file.h"
#include "scribbet/ext_data_key.h"
#include "scribbet/ini_file.h"
#include "scribbet/keywords.h"
#include "scribbet/param_lookup.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/catalogue/catalogue.h"
#include "zvbttool/catalogue/rom_info.h"
#include "zvbttool/formats/e2p_readers.h"
#include "zvbttool/util/parser.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::scribbet {

namespace {

using mp_file::hex_file::hex_file_handle;
using mp_file::hex_file::hex_file_type;

// Where read_image_header looks for the header, one address for each image kind. The makers and
// the readers use the same two, so a block built from a file and one loaded from a script are
// judged alike.
constexpr std::uint32_t code_header_address = 0x1000;
constexpr std::uint32_t ui_header_address = 0x34E00;
// The header is read as one piece: bytes 0 to 13 hold the body name, byte 14 the first version and
// byte 16 the second. Bytes 15 and 17 are fetched but not used. The offsets below must stay under
// this length.
constexpr std::uint32_t image_header_length = 18;
constexpr std::size_t body_name_length = 14;
constexpr std::size_t fw_main_ver_at = 14;
constexpr std::size_t ui_main_ver_at = 16;
// Just this many leading characters of the body name have to agree with the device, so names that
// differ after the eighth character count as the same.
constexpr std::size_t solution_name_compare = 8;
// The one device whose code images carry another ROM's body name.
constexpr std::uint32_t kw6303_device_key = 0x07C0A01C;
constexpr const char* kw6303_body_name = "kw6303_001";
constexpr std::wstring_view project_name_label = L"Project Name";

std::wstring field_of(std::wstring_view kind, std::wstring_view suffix) { return std::wstring(kind) + std::wstring(suffix); }

bool fail(std::wstring& error, std::wstring message)
{
    error = std::move(message);
    return false;
}

// For fields a definition need not have yet. SetChildValue is used on an existing child and
// AddItem on a missing one, so a second save or load updates the field and does not add it again.
template <param_value_type T>
bool set_or_add(const param_handle& box, std::wstring_view key, T value)
{
    if (box->HasChild(key))
        return box->SetChildValue(key, std::move(value));
    return box->AddItem(key, std::move(value));
}

// The opening and the closing line carry the same id, and content itself holds neither of them.
// Because of that, stored content can be wrapped again under another id.
text_list wrap_block(const std::wstring& id, const text_list& content)
{
    text_list lines;
    lines.reserve(content.size() + 2);
    lines.push_back(std::wstring(kw::EXTDATA) + L" " + id);
    lines.insert(lines.end(), content.begin(), content.end());
    lines.push_back(std::wstring(kw::EXTDATAEND) + L" " + id);
    return lines;
}

// The source file of the item's file parameter; false (no message) when the
// item has none, "File Path Not Exist" when no file is there.
bool source_file(const param_handle& item, param_handle& file_param, std::wstring& path, std::wstring& error)
{
    // The path comes from EXTDATA_SRC and not from the file parameter's P_VALUE.
    // check_file_path_parameter creates that field from the default.
    if (!find_param_by_msfname(item, kw::PATH, file_param) || !file_param->GetChildValue(kw::EXTDATA_SRC, path))
        return false;
    std::error_code ec;
    // The error_code form makes a failed look-up on the disk a plain false and not an exception; a
    // directory is refused as well as a missing file.
    if (path.empty() || !std::filesystem::is_regular_file(to_multibyte(path), ec))
        return fail(error, L"File Path Not Exist");
    return true;
}

// The expected file checksum: the P_VALUE of the parameter the file
// parameter's CHECKSUM names, proved by its range, read as hexadecimal.
bool expected_checksum(const param_handle& item, const param_handle& file_param, std::uint32_t& checksum,
                       std::wstring& error)
{
    std::wstring name;
    param_handle param;
    std::wstring text;
    // A missing CHECKSUM attribute, parameter or value fails without a message; just a value
    // outside its range gets one.
    if (!file_param->GetChildValue(kw::CHECKSUM, name) || !find_param_by_msfname(item, name, param)
        || !param->GetChildValue(kw::P_VALUE, text))
        return false;
    std::wstring message;
    // The range is tested on the text before it is converted, so the message can quote what the
    // user entered.
    if (!CFunctions::CheckRange(param, param_any(text), message))
        return fail(error, L"CheckSum = " + text + L" " + message);
    const std::string narrow = to_multibyte(text);
    const char* end = nullptr;
    checksum = strtoul32(narrow.c_str(), &end, 16);
    // Text that is empty or not used up to its end counts as checksum 0: "1A2B" gives 0x1A2B,
    // while "1A2G" leaves the G over and gives 0. The function still returns true, and the
    // comparison is left to the file reader.
    if (narrow.empty() || *end != '\0')
        checksum = 0;
    return true;
}

// The 18 header bytes of an application image.
struct image_header {
    std::wstring body_name;
    std::uint32_t fw_main_ver = 0;
    std::uint32_t ui_main_ver = 0;
};

// False means the address range is not in the image, and the caller then takes the reason from the
// hex object's error text. The name stops at the first zero byte, or after 14 characters when
// there is none.
bool read_image_header(hex_file_type& hex, std::uint32_t address, image_header& header)
{
    byte_vector bytes;
    if (!hex.find_offset_data(address, image_header_length, bytes))
        return false;
    std::string name;
    for (std::size_t i = 0; i < body_name_length && bytes[i] != 0; ++i)
        name.push_back(static_cast<char>(bytes[i]));
    header.body_name = to_wide(name);
    header.fw_main_ver = bytes[fw_main_ver_at];
    header.ui_main_ver = bytes[ui_main_ver_at];
    return true;
}

// The keys are passed in because code and UI images keep the same three values under different
// names. The chain stops at the first store that fails.
bool store_image_header(const param_handle& destination, std::wstring_view body_key, std::wstring_view fw_key,
                        std::wstring_view ui_key, const image_header& header)
{
    return set_or_add(destination, body_key, header.body_name) && set_or_add(destination, fw_key, header.fw_main_ver)
           && set_or_add(destination, ui_key, header.ui_main_ver);
}

// The station digests a code image's block lines each ended by CR LF: the
// file must be exactly that.
bool check_line_form(const std::wstring& path, std::wstring& error)
{
    // Works on the raw bytes of the file and not on parsed lines, since the line ends themselves
    // are in question. A file that cannot be read gets the same message.
    std::string bytes;
    if (e2pfile::read_whole_file(path, bytes) != 0 || !mp_file::hex_file::is_crlf_block_text(bytes))
        return fail(error, e2pfile::path_leaf_w(path) + L" Line End Must Be CR LF And No Comment Line !");
    return true;
}

bool set_ui_place(const param_handle& item, std::uint32_t start, std::uint32_t length, std::wstring& error)
{
    // Both numbers are stored as eight upper-case hex digits, so 0x34E00 becomes "00034E00". The
    // item must already have both parameters; neither is created here.
    if (!set_param_value_by_msfname(item, kw::UI_START_OFFSET, kw::P_VALUE, param_any(format_wstring("%08X", start)))
        || !set_param_value_by_msfname(item, kw::UI_TOTAL_LENGTH, kw::P_VALUE,
                                       param_any(format_wstring("%08X", length))))
        return fail(error, L" Set MSF information fail !");
    return true;
}

// The value after the first ':' of a line, ':' included; nothing without one.
bool value_from_colon(const std::wstring& line, std::wstring& value)
{
    const std::size_t colon = line.find(L':');
    if (colon == std::wstring::npos)
        return false;
    // The colon stays in the result, so "Project Name: ABC" gives ": ABC". As both sides of the
    // later comparison are cut the same way, the blanks after the colon have to agree too.
    value = line.substr(colon);
    return true;
}

// The UI image's "Project Name" comment against the device's ROM text.
bool ui_matches_device(std::uint32_t device_key, const text_list& comments, std::wstring& error)
{
    // Looks for a ROM text line that begins with the label and compares it with the first comment
    // that begins with it. The first pair that can be compared decides: a mismatch ends the loop.
    // Without such a line or comment the image is refused.
    for (const std::string& narrow : zvbtdev::device_rom_info_text(device_key)) {
        const std::wstring line = to_wide(narrow);
        if (line.compare(0, project_name_label.size(), project_name_label) != 0)
            continue;
        std::wstring solution;
        if (!value_from_colon(line, solution))
            break;
        const auto header = std::find_if(comments.begin(), comments.end(), [](const std::wstring& c) {
            return c.compare(0, project_name_label.size(), project_name_label) == 0;
        });
        std::wstring ui;
        if (header == comments.end() || !value_from_colon(*header, ui))
            continue;
        // The comment's value carries one more character at its end than the ROM text, so the last
        // one is cut before comparing: ": ABC;" would match ": ABC".
        if (!ui.empty())
            ui.pop_back();
        if (ui == solution)
            return true;
        // Both texts go to the trace because the error message does not say what differed.
        get_trace_printer()("UI header => %s", to_multibyte(ui).c_str());
        get_trace_printer()("Solution  => %s", to_multibyte(solution).c_str());
        break;
    }
    return fail(error, L"UI not match current Device!");
}

// The common frame of the makers: the id, the stored block when no rebuild is
// asked for, else build (content, extra stores) and store the new block.
template <class Build>
bool make_block(std::wstring_view kind, const param_handle& destination, text_set& used_ids, text_list& lines,
                std::wstring& error, Build build)
{
    // The id is settled before anything else, as a stored block and a rebuilt one both need it in
    // their first and last line. Then a stored block is taken, or the content is built anew and
    // wrapped.
    lines.clear();
    bool renewed = false;
    std::wstring id;
    if (!renew_ext_data_key(kind, destination, used_ids, renewed, id))
        return false;
    bool reload = false;
    if (!CIniFile::take_stored_msf_ext_data(kind, renewed, id, destination, lines, reload))
        return false;
    // Without a rebuild the stored block is already in lines and the source file is not opened, so
    // a loaded script can be saved again without its files.
    if (!reload)
        return true;
    lines.clear();
    text_list content;
    // Nothing of the block is stored until the build has succeeded. After a failure the reload
    // flag is still set, so the next save tries the source again.
    if (!build(content, error))
        return false;
    text_list block = wrap_block(id, content);
    // For TESTDATA the content was read from this very field, so writing it back would be
    // pointless. The other kinds keep it so that a later save can wrap it under a new id without
    // the file.
    if (kind != kw::TESTDATA && !destination->SetChildValue(field_of(kind, kw::EXTDATA_PVALUE_SUFFIX), content))
        return false;
    // The flag is cleared after the block is stored; the other way round, a failed store would
    // leave an old block marked as current. SetChildValue needs both fields to exist, and
    // check_file_path_parameter creates them for file parameters.
    if (!destination->SetChildValue(field_of(kind, kw::EXTDATA_TOMSF_SUFFIX), block)
        || !destination->SetChildValue(field_of(kind, kw::EXTDATA_RELOAD_SUFFIX), false))
        return false;
    lines = std::move(block);
    return true;
}

// The common part of the readers: the block's content, the destination.
bool read_block(const std::wstring& name, const std::wstring& id, const msf_extdata_map& blocks,
                const param_handle& item, text_list& content, param_handle& destination, std::wstring& error)
{
    // Finds the block by its id and the destination by its MSF name, and changes neither. The
    // content is a copy, so the loaded script's map keeps its own lines.
    const auto block = blocks.find(id);
    if (block == blocks.end())
        return fail(error, name + L"'s EXTDATA Not Find");
    content = block->second;
    if (!item || !find_param_by_msfname(item, name, destination))
        return fail(error, name + L" Not Exist !");
    return true;
}

bool store_read_block(std::wstring_view kind, const std::wstring& id, const param_handle& destination,
                      const text_list& content)
{
    // Leaves the destination as after a finished save: content, whole block, and both flags false.
    // The next save therefore writes the loaded block under its old id, and reserve_kept_ids keeps
    // that id from being given to a new block.
    return set_or_add(destination, field_of(kind, kw::EXTDATA_PVALUE_SUFFIX), content)
           && set_or_add(destination, field_of(kind, kw::EXTDATA_TOMSF_SUFFIX), wrap_block(id, content))
           && set_or_add(destination, field_of(kind, kw::EXTDATA_RELOAD_SUFFIX), false)
           && set_or_add(destination, field_of(kind, kw::REKEY_SUFFIX), false);
}

bool read_hex_block(std::wstring_view kind, const std::wstring& name, const std::wstring& id,
                    const msf_extdata_map& blocks, const param_handle& item, std::uint32_t header_address,
                    const wchar_t* header_message, std::wstring& error)
{
    text_list content;
    param_handle destination;
    if (!read_block(name, id, blocks, item, content, destination, error))
        return false;
    const hex_file_handle hex = hex_file_type::create();
    // Parsing proves that the lines form a hex image and is needed to find the header by address.
    // Up to this point the destination is unchanged, so a bad block leaves the earlier one in
    // place.
    if (!hex->parse_lines(content))
        return fail(error, to_wide(hex->error_text()));
    image_header header;
    if (!read_image_header(*hex, header_address, header))
        return fail(error, to_wide(hex->error_text()) + header_message);
    // Any kind other than the code image is stored under the UI keys, so this function fits just
    // these two kinds.
    const bool code = kind == kw::APP_CODE_HEX;
    if (!store_image_header(destination, code ? kw::APP_CODE_HEX_BODY_NAME : kw::APP_UI_HEX_BODY_NAME,
                            code ? kw::APP_CODE_HEX_FW_MAIN_VER : kw::APP_UI_HEX_FW_MAIN_VER,
                            code ? kw::APP_CODE_HEX_UI_MAIN_VER : kw::APP_UI_HEX_UI_MAIN_VER, header))
        return false;
    return store_read_block(kind, id, destination, content);
}

// The EEPROM size a patch's entries need: a data entry to its end, a value
// entry its own byte.
std::uint32_t patch_used_size(const ipf_patch& patch, bool& known_kinds)
{
    // The result is the highest end address, not the sum of the entries. A data entry at 0x100
    // with 16 bytes needs 0x110 and a value entry at 0x200 needs 0x201, so both together give
    // 0x201. A patch without entries gives 0.
    known_kinds = true;
    std::uint32_t used = 0;
    for (const e2p_record& entry : patch.entries) {
        if (entry.kind == e2p_record::kind_data)
            used = std::max(used, entry.address + static_cast<std::uint32_t>(entry.data.size()));
        else if (entry.kind == e2p_record::kind_value)
            used = std::max(used, entry.address + 1);
        else
            known_kinds = false;
    }
    return used;
}

}  // namespace

// There are three outcomes. With the reload flag set, lines stay as they are and the caller has to
// build. With a renewed id, the stored content is wrapped again under it. Otherwise the stored
// block is handed out exactly as it was last written.
bool CIniFile::take_stored_msf_ext_data(std::wstring_view kind, bool renewed, const std::wstring& id,
                                        const param_handle& destination, text_list& lines, bool& reload)
{
    reload = false;
    if (!destination || !destination->GetChildValue(field_of(kind, kw::EXTDATA_RELOAD_SUFFIX), reload))
        return false;
    if (reload)
        return true;
    if (renewed) {
        text_list content;
        if (!destination->GetChildValue(field_of(kind, kw::EXTDATA_PVALUE_SUFFIX), content))
            return false;
        lines = wrap_block(id, content);
        // The rewrapped block replaces the stored one, so a later save that keeps the id finds it
        // in the block's first and last line as well.
        return destination->SetChildValue(field_of(kind, kw::EXTDATA_TOMSF_SUFFIX), lines);
    }
    return destination->GetChildValue(field_of(kind, kw::EXTDATA_TOMSF_SUFFIX), lines);
}

bool CIniFile::make_gpio_msf_ext_data(const param_handle& destination, text_set& used_ids, text_list& lines,
                                      std::wstring& error)
{
    // There is no file behind this block: the content is the destination's own
    // TESTDATA_EXTDATA_PVALUE, so neither a path nor a checksum is needed. A rebuild just wraps
    // the present data.
    return make_block(kw::TESTDATA, destination, used_ids, lines, error, [&](text_list& content, std::wstring&) {
        return destination->GetChildValue(kw::TESTDATA_EXTDATA_PVALUE, content);
    });
}

bool CIniFile::make_flash_msf_ext_data(std::uint32_t device_key, const param_handle& item,
                                       const param_handle& destination, text_set& used_ids, text_list& lines,
                                       std::wstring& error)
{
    // The chain runs in order and stops at the first failure, so the message in e belongs to that
    // step: first the path, then the expected checksum, then the reading of the file against both
    // device and checksum.
    return make_block(kw::FLASHDATA, destination, used_ids, lines, error, [&](text_list& content, std::wstring& e) {
        param_handle file_param;
        std::wstring path;
        std::uint32_t checksum = 0;
        return source_file(item, file_param, path, e) && expected_checksum(item, file_param, checksum, e)
               && CFunctions::ReadFileFlashHex(path, device_key, checksum, content, e);
    });
}

bool CIniFile::make_raw_msf_ext_data(std::uint32_t device_key, const param_handle& item,
                                     const param_handle& destination, text_set& used_ids, text_list& lines,
                                     std::wstring& error)
{
    // As for flash data, with one more result: the size the file uses is stored on the item, not
    // on the destination, and just after the file was read successfully. A save that takes the
    // stored block leaves the earlier size in place.
    return make_block(kw::RAW, destination, used_ids, lines, error, [&](text_list& content, std::wstring& e) {
        param_handle file_param;
        std::wstring path;
        std::uint32_t checksum = 0;
        std::uint32_t used = 0;
        return source_file(item, file_param, path, e) && expected_checksum(item, file_param, checksum, e)
               && CFunctions::ReadFileBin(path, device_key, checksum, content, used, e)
               && set_or_add(item, kw::USED_EEP_SIZE, used);
    });
}

bool CIniFile::make_patch_msf_ext_data(std::uint32_t device_key, const param_handle& item,
                                       const param_handle& destination, text_set& used_ids, text_list& lines,
                                       std::wstring& error)
{
    // The one file maker that asks for no expected checksum, so its file parameter needs no
    // CHECKSUM attribute. It stores the used size on the item as the raw maker does.
    return make_block(kw::PATCHDATA, destination, used_ids, lines, error, [&](text_list& content, std::wstring& e) {
        param_handle file_param;
        std::wstring path;
        std::uint32_t used = 0;
        return source_file(item, file_param, path, e) && CFunctions::ReadFileIpf(path, device_key, content, used, e)
               && set_or_add(item, kw::USED_EEP_SIZE, used);
    });
}

bool CIniFile::make_app_code_hex_msf_ext_data(std::uint32_t device_key, const param_handle& item,
                                              const param_handle& destination, text_set& used_ids, text_list& lines,
                                              std::wstring& error)
{
    // The steps go from the file to the device: the checksum, the line form, the header, then the
    // body name against the device. The item and the destination are written at the very end, so
    // an image that fails a check changes neither.
    return make_block(kw::APP_CODE_HEX, destination, used_ids, lines, error, [&](text_list& content, std::wstring& e) {
        param_handle file_param;
        std::wstring path;
        std::uint32_t checksum = 0;
        if (!source_file(item, file_param, path, e) || !expected_checksum(item, file_param, checksum, e))
            return false;
        const hex_file_handle hex = hex_file_type::create();
        if (!hex->load_file(path, checksum))
            return fail(e, to_wide(hex->error_text()));
        // The parser may accept more than the station does, so a file that loads well can still be
        // refused here.
        if (!check_line_form(path, e))
            return false;
        hex->all_lines(content);
        image_header header;
        if (!read_image_header(*hex, code_header_address, header))
            return fail(e, to_wide(hex->error_text()) + L" Read FW IC information fail !");
        // One device key has a fixed name, because its images do not carry the name of its own
        // ROM; all other keys use the ROM information.
        const std::string solution =
            device_key == kw6303_device_key ? std::string(kw6303_body_name) : zvbtdev::device_rom_info(device_key).rom_name;
        const std::string body = to_multibyte(header.body_name);
        // Makes sure both names have the eight characters compared next. Without it a short or
        // empty ROM name would be reported as a mismatch and not as missing information.
        if (solution.size() < solution_name_compare || body.size() < solution_name_compare)
            return fail(e, L"Device Body Name information not correct !");
        // With the fixed name "kw6303_001", an image named "kw6303_009" is accepted, since both
        // begin with "kw6303_0".
        if (solution.compare(0, solution_name_compare, body, 0, solution_name_compare) != 0)
            return fail(e, L"FW not match current solution !");
        // A code image has no UI place, so both parameters are set to "00000000"; values left from
        // an earlier UI image would otherwise be written in the ITEM line.
        return set_ui_place(item, 0, 0, e)
               && store_image_header(destination, kw::APP_CODE_HEX_BODY_NAME, kw::APP_CODE_HEX_FW_MAIN_VER,
                                     kw::APP_CODE_HEX_UI_MAIN_VER, header);
    });
}

bool CIniFile::make_app_ui_hex_msf_ext_data(std::uint32_t device_key, const param_handle& item,
                                            const param_handle& destination, text_set& used_ids, text_list& lines,
                                            std::wstring& error)
{
    // Differs from the code maker in how it ties the image to the device: by the file's comment
    // lines, not by the body name. The line form check, which forbids comment lines, is therefore
    // not made here.
    return make_block(kw::APP_UI_HEX, destination, used_ids, lines, error, [&](text_list& content, std::wstring& e) {
        param_handle file_param;
        std::wstring path;
        std::uint32_t checksum = 0;
        if (!source_file(item, file_param, path, e) || !expected_checksum(item, file_param, checksum, e))
            return false;
        const hex_file_handle hex = hex_file_type::create();
        if (!hex->load_file(path, checksum))
            return fail(e, to_wide(hex->error_text()));
        hex->all_lines(content);
        image_header header;
        if (!read_image_header(*hex, ui_header_address, header))
            return fail(e, to_wide(hex->error_text()) + L" Read UI IC information fail !");
        text_list comments;
        hex->comment_lines(comments);
        // Comes before any value is stored, so an image for another device leaves the item and the
        // destination as they were.
        if (!ui_matches_device(device_key, comments, e))
            return false;
        const std::uint32_t start = hex->first_address();
        // The length is that of the segment holding the first address, chosen by its upper 16
        // bits: a start of 0x00034E00 gives segment 3. The comment lines are kept on the
        // destination beside the header values.
        return set_ui_place(item, start, hex->segment_length(static_cast<std::uint16_t>(start >> 16)), e)
               && store_image_header(destination, kw::APP_UI_HEX_BODY_NAME, kw::APP_UI_HEX_FW_MAIN_VER,
                                     kw::APP_UI_HEX_UI_MAIN_VER, header)
               && set_or_add(destination, kw::APP_UI_HEX_EXTDATA_HEADER, comments);
    });
}

// The content is taken over as it stands; this reader does not look at the form of the lines. A
// failed look-up of the block or the destination stores nothing.
bool CIniFile::read_msf_gpio_extend_data(const std::wstring& name, const std::wstring& id,
                                         const msf_extdata_map& blocks, const param_handle& item, std::wstring& error)
{
    text_list content;
    param_handle destination;
    return read_block(name, id, blocks, item, content, destination, error)
           && store_read_block(kw::TESTDATA, id, destination, content);
}

// Same path as the GPIO reader, stored under the flash keys. No device or checksum is compared on
// loading; that happens when a save rebuilds the block from its file.
bool CIniFile::read_msf_flash_extend_data(const std::wstring& name, const std::wstring& id,
                                          const msf_extdata_map& blocks, const param_handle& item, std::wstring& error)
{
    text_list content;
    param_handle destination;
    return read_block(name, id, blocks, item, content, destination, error)
           && store_read_block(kw::FLASHDATA, id, destination, content);
}

bool CIniFile::read_msf_app_cod_hex_extend_data(const std::wstring& name, const std::wstring& id,
                                                const msf_extdata_map& blocks, const param_handle& item,
                                                std::wstring& error)
{
    // Reads the header again from the loaded lines so that the body name and versions match this
    // block. The comparison with the device is made in the maker, not here.
    return read_hex_block(kw::APP_CODE_HEX, name, id, blocks, item, code_header_address,
                          L" Read FW IC information fail !", error);
}

bool CIniFile::read_msf_app_ui_hex_extend_data(const std::wstring& name, const std::wstring& id,
                                               const msf_extdata_map& blocks, const param_handle& item,
                                               std::wstring& error)
{
    // Uses the UI header address and its own message; the comment lines are not restored by this
    // path.
    return read_hex_block(kw::APP_UI_HEX, name, id, blocks, item, ui_header_address, L" Read UI IC information fail !",
                          error);
}

bool CIniFile::read_msf_patch_extend_data(const std::wstring& name, const std::wstring& id,
                                          const msf_extdata_map& blocks, const param_handle& item, std::wstring& error)
{
    const auto block = blocks.find(id);
    if (block == blocks.end())
        return fail(error, name + L"'s EXTDATA Not Find");
    // The patch parser works on narrow text, so the lines are converted for it; what gets stored
    // are the original wide lines.
    std::vector<std::string> narrow;
    for (const std::wstring& line : block->second)
        narrow.push_back(to_multibyte(line));
    ipf_patch patch;
    bool known_kinds = false;
    if (!e2pfile::parse_ipf(narrow, patch))
        return fail(error, name + L"'s EXTDATA Format Not Correct");
    // A loaded script has no patch file to ask, so the size is worked out from the entries. An
    // unknown entry kind makes that size unreliable, and the block is refused as malformed before
    // the size is stored.
    const std::uint32_t used = patch_used_size(patch, known_kinds);
    if (!known_kinds)
        return fail(error, name + L"'s EXTDATA Format Not Correct");
    if (!item || !set_or_add(item, kw::USED_EEP_SIZE, used))
        return false;
    text_list content;
    param_handle destination;
    // Looks the block up once more, now for the copy of its content and for the destination.
    return read_block(name, id, blocks, item, content, destination, error)
           && store_read_block(kw::PATCHDATA, id, destination, content);
}

bool CIniFile::read_msf_raw_extend_data(const std::wstring& name, const std::wstring& id,
                                        const msf_extdata_map& blocks, const param_handle& item, std::wstring& error)
{
    const auto block = blocks.find(id);
    if (block == blocks.end())
        return fail(error, name + L"'s EXTDATA Not Find");
    byte_vector bytes;
    // The lines are hex text; their bytes are joined in order because parse_bin judges the image
    // as a whole and not line by line.
    for (const std::wstring& line : block->second) {
        const byte_vector part = hex_to_bytes(to_multibyte(line));
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    bin_image image;
    if (!e2pfile::parse_bin(bytes, image))
        return fail(error, name + L"'s EXTDATA Not Correct Format");
    // The size comes from the image itself, where the raw maker gets it from ReadFileBin. Both put
    // it in the same field of the item.
    if (!item || !set_or_add(item, kw::USED_EEP_SIZE, image.v4_word))
        return false;
    text_list content;
    param_handle destination;
    return read_block(name, id, blocks, item, content, destination, error)
           && store_read_block(kw::RAW, id, destination, content);
}

// Proves that a file parameter has what the block makers rely on and then gives its destination
// the fields they need. Each missing attribute has its own message, so the author of a definition
// learns which one to add.
bool CIniFile::check_file_path_parameter(const param_handle& item, const text_list& names, const param_handle& param,
                                         std::wstring_view type, std::wstring& error)
{
    if (type != kw::FilePath)
        return fail(error, L"File Path Value Type Not Correct !");
    if (!param->HasChild(kw::EXTFILENAME) || !param->HasChild(kw::EXTFILTER))
        return fail(error, L"Extend File Name Or Extend File Fileter Not Exist !");
    if (!param->HasChild(kw::HASEXTDATA))
        return fail(error, L"HasExtData Not Exist !");
    bool has_ext_data = false;
    if (!param->GetChildValue(kw::HASEXTDATA, has_ext_data))
        return fail(error, L"Get HasExtData Fail !");
    if (!has_ext_data)
        return fail(error, L"HasExtData Not True !");
    std::wstring default_text;
    if (!param->HasChild(kw::DEFAULT) || !param->GetChildValue(kw::DEFAULT, default_text))
        return fail(error, L"Default Not Exist !");
    // From here on EXTDATA_SRC is the path source_file reads. It starts as the default, which may
    // be empty in a definition; a save that has to rebuild then answers "File Path Not Exist".
    if (!param->AddItem(kw::EXTDATA_SRC, default_text))
        return fail(error, L"Set Extend Path Fail !");
    if (!param->HasChild(kw::EXTDATA_DEST))
        return fail(error, L"ExtDataDest Not Exist !");
    std::wstring kind;
    if (!param->GetChildValue(kw::EXTDATA_DEST, kind))
        return fail(error, L"Get ExtDataDest Fail !");
    if (kind.empty())
        return fail(error, L"ExtDataDest Empty !");
    param_handle destination;
    // The search is limited to the names passed in, so a destination outside that list counts as
    // missing.
    if (!find_param_by_msfname_in(item, kind, names, destination))
        return fail(error, kind + L" Not Exist !");
    std::wstring destination_type;
    if (!destination->GetChildValue(kw::VALUETYPE, destination_type))
        return fail(error, kind + L" Value Type Not Exist !");
    // The destination's own value is the block's id, which goes into the ITEM line as a Hex32
    // value.
    if (destination_type != kw::Hex32)
        return fail(error, kind + L" Value Type Not Hex32 !");
    // Both texts start empty and both flags true, so the first save makes an id and builds the
    // block from its file. make_block reads and sets these fields without creating them, so
    // leaving one out would make it fail without a message.
    destination->AddItem(field_of(kind, kw::EXTDATA_PVALUE_SUFFIX), text_list{});
    destination->AddItem(field_of(kind, kw::EXTDATA_TOMSF_SUFFIX), text_list{});
    destination->AddItem(field_of(kind, kw::EXTDATA_RELOAD_SUFFIX), true);
    destination->AddItem(field_of(kind, kw::REKEY_SUFFIX), true);
    // CHECKSUM is optional here, as the patch maker works without it. The flash, raw and hex
    // makers do ask for it and fail when they rebuild a block without it.
    if (!param->HasChild(kw::CHECKSUM))
        return true;
    std::wstring checksum_name;
    if (!param->GetChildValue(kw::CHECKSUM, checksum_name))
        return fail(error, std::wstring(kw::CHECKSUM) + L" Gte Fail !");
    param_handle checksum_param;
    if (!find_param_by_msfname_in(item, checksum_name, names, checksum_param))
        return fail(error, checksum_name + L" Not Exist !");
    return true;
}

// Matches the script's header entry with the meters the definition lists. Missing on both sides is
// fine; present on one side only is an error with its own message for each direction.
bool CIniFile::read_msf_meter_setting(const msf_header_map& header, std::wstring_view name,
                                      const param_handle& setting, std::wstring& error)
{
    const std::wstring key(name);
    const auto entry = header.find(key);
    if (entry == header.end()) {
        if (!setting->HasChild(name))
            return true;
        return fail(error, L"MSF Not have " + key + L" Meter !");
    }
    uint_text_map supported;
    if (!setting->HasChild(name) || !setting->GetChildValue(name, supported))
        return fail(error, L"Ini Not Support " + key);
    std::uint32_t id = 0;
    // The header holds text, which has to convert to a number; the highest 32-bit value is refused
    // as well.
    if (!any_to_uint(param_any(entry->second), id) || id == 0xFFFFFFFFu)
        return fail(error, L"MSF " + key + L" Not Correct !");
    // The same joined key form CheckMPItem uses to read the RF meter, so what is stored here is
    // what the next save finds.
    const std::wstring value_key = key + std::wstring(kw::KEY_SEPARATOR) + std::wstring(kw::P_VALUE);
    const std::wstring name_key = key + std::wstring(kw::KEY_SEPARATOR) + std::wstring(kw::P_NAME);
    // A definition without instruments of this kind saves the id 0.
    if (id == 0 && supported.empty())
        return setting->SetChildValue(value_key, std::int32_t{0}) && setting->SetChildValue(name_key, std::wstring());
    std::wstring instrument;
    // Two separate questions: whether the program knows the id at all, which also yields the name,
    // and then whether this definition lists it. An id 0 with a non-empty list goes through both
    // as any other id.
    if (!meter_id_to_name(static_cast<std::int32_t>(id), instrument))
        return fail(error, L"System Not Support " + key);
    if (!supported.contains(id))
        return fail(error, L"Ini Not Support " + key);
    // Written after every check has passed, so a refused id leaves the earlier meter in place. The
    // id is stored as a signed 32-bit number, the type CheckMPItem reads for RFINDEVICE.
    if (!setting->SetChildValue(value_key, static_cast<std::int32_t>(id)) || !setting->SetChildValue(name_key, instrument))
        return fail(error, L"Ini Not Support " + key);
    return true;
}

}  // namespace zvbttool::scribbet
