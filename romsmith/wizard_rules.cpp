/*
 * Holds the wizard's decisions and data handling apart from its pages. A chosen image is loaded,
 * checked against its device's size and stored in the message centre; the tail choice later reads
 * the key and image back from there, classifies the device and picks the closing pages. The merge
 * list, the calibration mask and the finish texts serve the later steps, the last also reading the
 * centre. Failures travel as message texts, and an empty text means success. The order matters:
 * the centre must be filled before a function that reads it is called.
 */
#include "romsmith/wizard_rules.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "romsmith/builder_constants.h"
#include "romsmith/device_support.h"
#include "zvbttool/base/byte_order.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/catalogue/catalogue.h"
#include "zvbttool/catalogue/item_location.h"
#include "zvbttool/formats/e2p_readers.h"
#include "zvbttool/util/fixed_settings.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::romsmith {

namespace {

// The device-identity block's head at the block base: id 0x0100, length 4.
constexpr std::uint8_t identity_head[] = {0x01, 0x00, 0x00, 0x04};
// The identity block is read as 8 bytes from the block base; an image must hold 0x608.
constexpr std::size_t identity_read_end = 0x608;

}  // namespace

// The identity block counts only for a patch on a device with extended data. For example,
// merge_type_ipf with ext_data true and identity_block false gives ext_ipf, while any other merge
// type on that device gives ext_bin.
page_tail choose_tail(int merge_type, bool ext_data, bool identity_block)
{
    const bool patch = merge_type == merge_type_ipf;
    if (!ext_data)
        return patch ? page_tail::ipf : page_tail::bin;
    if (!patch)
        return page_tail::ext_bin;
    return identity_block ? page_tail::ext_patch_merge : page_tail::ext_ipf;
}

std::string sheet_title(const std::string& module_version)
{
    if (module_version.empty())
        return "Romsmith";
    return "Romsmith Ver:" + module_version;
}

// Yields an empty string when the time cannot be converted. In a UTC zone, 0 seconds gives
// "70/01/01 00:00:00".
std::wstring format_local_time(std::int64_t seconds)
{
    const auto when = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr)
        return {};
    char text[128];
    const auto length = std::strftime(text, sizeof text, "%y/%m/%d %H:%M:%S", &local);
    if (length == 0)
        return {};
    return to_wide(std::string(text, length));
}

// Returns an error text, or an empty one on success. The result is gathered in a local and copied
// to out at the very end, so a failed call leaves the caller's value untouched.
std::wstring classify_device(int device_key, const bin_image& image, device_class& out)
{
    const auto key = static_cast<std::uint32_t>(device_key);
    handle<zvbtdev::dutbase_type> device = create_device_by_id(L"", key);
    if (!device) {
        // A key outside the chip models gets a plain object; a serial rate is
        // given so the library's construction check cannot refuse it.
        device = zvbtdev::dutbase_type::create(L"", 115200, key);
        if (!device || device->is_unusable())
            return L"Create Device Fail";
    }
    device_class found;
    found.ext_data = device->has_ext_data();
    if (found.ext_data) {
        const auto& data = image.header.data;
        if (data.size() < identity_read_end)
            return L"Read Bin Address : 0x0600, Len : 0x08 Fail";
        // The block base depends on the device key, so the fixed size check above does not cover
        // it. An image too short for this base, or one with another head there, is no error:
        // identity_block is just not set.
        const std::size_t base = ext_block_base(key);
        if (base + 8 <= data.size() && std::equal(std::begin(identity_head), std::end(identity_head), data.begin() + base)) {
            // The four bytes after the head form a big-endian number: 12 34 56 78 reads as
            // 0x12345678. All zeros or all ones count as no identity and refuse the image.
            const std::uint32_t identity = be32(data, base + 4);
            if (identity == 0 || identity == 0xFFFFFFFFu)
                return L"Merge Bin Content Not Correct";
            found.identity_block = true;
        }
    }
    out = found;
    return {};
}

// Lengths are counted in bytes, not characters, and a name of exactly the limit passes. The
// company is tested first, so when both names are too long only its message appears.
std::wstring check_output_names(const std::string& company, const std::string& project)
{
    if (company.size() > max_output_name_bytes)
        return L"The company name length more then 31 !!";
    if (project.size() > max_output_name_bytes)
        return L"The product name length more then 31 !!";
    return {};
}

// Callers must look at error before tail, since a failed classification returns before a tail is
// chosen. Without a stored image a default-constructed one is classified.
tail_choice choose_tail_from_centre(bool at_next)
{
    tail_choice choice;
    device_class found;
    const int key = msgcenter_get_size(msgcenter_keys::device_key);
    const auto image = msgcenter_get_as<bindata_type>(msgcenter_keys::default_image);
    choice.error = classify_device(key, image ? image->value : bin_image{}, found);
    if (!choice.error.empty())
        return choice;
    const int merge_type = msgcenter_get_merge_type();
    choice.tail = choose_tail(merge_type, found.ext_data, found.identity_block);
    // The ext_ipf tail has no merge-mode page, so the mode is set here instead. It is stored only
    // when at_next is true; other calls leave the centre as it was.
    if (at_next && choice.tail == page_tail::ext_ipf)
        msgcenter_set_size(msgcenter_keys::patch_merge_mode, patch_merge_default_image);
    return choice;
}

// ---- Access code -------------------------------------------------------------------

access_code_keys::access_code_keys() : watcher_(fixed_setting_get(fixed_setting_romsmith_ui_patch_code)) {}

namespace {

// F4 has no counterpart in the watcher and is passed on as other; key_down deals with it
// separately.
key_code_watcher::key watched_key(access_code_keys::key pressed)
{
    switch (pressed) {
    case access_code_keys::key::ctrl:
        return key_code_watcher::key::ctrl;
    case access_code_keys::key::letter:
        return key_code_watcher::key::letter;
    case access_code_keys::key::minus:
        return key_code_watcher::key::minus;
    case access_code_keys::key::f4:
    case access_code_keys::key::other:
        break;
    }
    return key_code_watcher::key::other;
}

}  // namespace

// The watcher is asked first and so sees each press, F4 included. Its match takes precedence over
// the F4 action.
access_code_keys::action access_code_keys::key_down(key pressed, char letter)
{
    if (watcher_.key_down(watched_key(pressed), letter))
        return action::enable_ui_patch;
    return pressed == key::f4 ? action::disable_ui_patch : action::none;
}

access_code_keys::action access_code_keys::key_up(key released)
{
    return watcher_.key_up(watched_key(released)) ? action::enable_ui_patch : action::none;
}

// ---- Default image -------------------------------------------------------------------

default_image_load load_default_image(const std::string& path)
{
    bin_image image;
    if (!e2pfile::load_bin(to_wide(path), image)) {
        default_image_load refused;
        refused.error = L"The file format is unknown";
        return refused;
    }
    return check_default_image(std::move(image));
}

// Takes the image by value because a short one is padded before being handed back in the result.
// show_path is set before the size check, so a wrong size still lets the path be shown, along with
// the first description line.
default_image_load check_default_image(bin_image image)
{
    default_image_load result;
    result.show_path = true;
    result.description.push_back(L"BIN file description:");
    const auto& header = image.header;
    const int size = get_eeprom_size(header.device_key);
    const std::size_t count = header.data.size();
    // The negative test must come first: cast to size_t, a negative size would become huge and
    // pass as room for the image.
    if (size < 0 || static_cast<std::size_t>(size) < count) {
        result.error = L"The BIN file size is wrong";
        return result;
    }
    if (static_cast<std::size_t>(size) > count) {
        get_trace_printer()("resize old :%d ===> new : %d", static_cast<int>(count), size);
        // A short image is filled up to the device size: 2048 bytes for a 4096-byte device gain
        // 2048 bytes of 0xFF. Both headers' data end up at the same length.
        image.header.data.resize(static_cast<std::size_t>(size), 0xFF);
        image.base_header.data.resize(static_cast<std::size_t>(size), 0xFF);
    }
    const auto v = header.version;
    auto& lines = result.description;
    lines.push_back(format_wstring("    Format Version : %d", image.format));
    lines.push_back(format_wstring("    Solution Name : %s", zvbtdev::device_version_name(header.device_key).c_str()));
    // One byte per part, highest first: 0x01020304 shows as 1.2.3.4.
    lines.push_back(format_wstring("    EEPROM Version : %d.%d.%d.%d", static_cast<int>(v >> 24),
                                   static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                                   static_cast<int>(v & 0xFF)));
    lines.push_back(format_wstring("    Company Name : %s", header.company.c_str()));
    lines.push_back(format_wstring("    Project Name : %s", header.project.c_str()));
    lines.push_back(L"    TXT Files :");
    for (const auto& file : image.txt_files) {
        if (!file.name.empty())
            lines.push_back(format_wstring("                %s", file.name.c_str()));
    }
    lines.push_back(L"    IPF Files :");
    for (const auto& file : image.ipf_files) {
        if (!file.name.empty())
            lines.push_back(format_wstring("                %s", file.name.c_str()));
    }
    // header refers into image, so the description has to be complete before this move.
    result.image = std::move(image);
    return result;
}

// The key and the image must come from the same file, because choose_tail_from_centre reads them
// back as a pair.
void store_default_image(const std::string& path, const bin_image& image)
{
    msgcenter_set_string(msgcenter_keys::default_image_path, path);
    msgcenter_set_size(msgcenter_keys::device_key, static_cast<int>(image.header.device_key));
    msgcenter_set(msgcenter_keys::default_image, make_image_value(image));
    msgcenter_set_string(msgcenter_keys::company_name, image.header.company);
    msgcenter_set_string(msgcenter_keys::project_name, image.header.project);
}

// ---- Merge list ------------------------------------------------------------------------

namespace {

// The text after the first ':' of the last line beginning with label
// (ignoring case); the whole line without ':'; empty without such a line.
std::string last_header_value(const std::vector<std::string>& lines, const std::string& label)
{
    std::string value;
    for (const auto& line : lines) {
        if (!istarts_with(label, line))
            continue;
        const auto colon = line.find(':');
        // Only the first colon splits, and spaces are kept: "Brief: a:b" gives " a:b". A later
        // matching line overwrites the value.
        value = colon == std::string::npos ? line : line.substr(colon + 1);
    }
    return value;
}

std::string version_text(std::uint32_t version)
{
    return format_string("%d.%d.%d.%d", static_cast<int>(version >> 24), static_cast<int>((version >> 16) & 0xFF),
                         static_cast<int>((version >> 8) & 0xFF), static_cast<int>(version & 0xFF));
}

}  // namespace

// Rows naming files stored in the previous image are dropped, while rows added from disk stay. The
// upper list is then rebuilt in full from the new image, with text files taking version and brief
// from their header lines and IPF files from their own fields.
void merge_list_model::reload(const bin_image& image)
{
    std::erase_if(rows_, [](const row& r) { return e2pfile::is_stored_name(r.text); });
    stored_.clear();
    upper_.clear();
    for (std::size_t i = 0; i < image.txt_files.size(); ++i) {
        const auto& file = image.txt_files[i];
        auto name = e2pfile::make_stored_name(file.name, static_cast<int>(i));
        stored_[name] = {name, last_header_value(file.lines, "Data_Version"), last_header_value(file.lines, "Brief")};
    }
    for (std::size_t i = 0; i < image.ipf_files.size(); ++i) {
        const auto& file = image.ipf_files[i];
        auto name = e2pfile::make_stored_name(file.name, static_cast<int>(i));
        stored_[name] = {name, version_text(file.version), file.brief};
    }
    for (const auto& [name, file] : stored_)
        upper_.push_back(file);
}

void merge_list_model::move_to_merge_list(std::size_t upper_index)
{
    if (upper_index >= upper_.size())
        return;
    // The name is copied before the erase, which would destroy the entry it comes from. Later
    // entries then move down by one, so indexes held by a caller go stale.
    rows_.push_back({upper_[upper_index].name, true});
    upper_.erase(upper_.begin() + static_cast<std::ptrdiff_t>(upper_index));
}

void merge_list_model::add_from_files(const std::vector<std::string>& paths)
{
    for (const auto& path : paths) {
        // Texts are compared exactly, against rows added earlier in this same loop too, so a path
        // given twice yields one row. Two spellings of one path yield two.
        const bool present = std::any_of(rows_.begin(), rows_.end(), [&](const row& r) { return r.text == path; });
        if (!present)
            rows_.push_back({path, false});
    }
}

void merge_list_model::remove(std::size_t merge_index)
{
    if (merge_index >= rows_.size())
        return;
    // A stored file returns to the end of the upper list, not to its old place; a row from disk
    // simply disappears. The lookup needs the row's text and so precedes the erase.
    if (const auto found = stored_.find(rows_[merge_index].text); found != stored_.end())
        upper_.push_back(found->second);
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(merge_index));
}

std::vector<std::string> merge_list_model::merge_list() const
{
    std::vector<std::string> texts;
    for (const auto& r : rows_)
        texts.push_back(r.text);
    return texts;
}

// ---- Calibration -----------------------------------------------------------------------

patch_content get_patch_content()
{
    const auto stored = msgcenter_get_as<patchdata_type>(msgcenter_keys::patch);
    return stored ? stored->value : patch_content{};
}

// Order does not matter: {1, 2} against {2, 1} is unchanged, while {1, 2} against {1, 3} is
// changed. The equal-size check lets a search in one direction do, given ids that do not repeat
// within a list.
bool cal_items_changed(const std::vector<int>& listed, const std::vector<int>& items)
{
    if (listed.size() != items.size())
        return true;
    return std::any_of(listed.begin(), listed.end(),
                       [&](int id) { return std::find(items.begin(), items.end(), id) == items.end(); });
}

// Items beyond the end of ticked count as unticked. Marks are only added, so ticking an item again
// needs a patch that has not been masked yet.
void apply_calibration_mask(patch_content& patch, const std::vector<bool>& ticked, std::uint32_t device_key)
{
    for (std::size_t i = 0; i < patch.cal_items.size(); ++i) {
        if (i < ticked.size() && ticked[i])
            continue;
        const auto location = zvbtdev::eeprom_item_location(patch.cal_items[i], device_key);
        for (std::uint32_t at = location.address; at < std::uint32_t{location.address} + location.length; ++at) {
            // The high byte is set and the low byte kept: 0x0012 becomes 0xFF12. An item at
            // address 0x10 with length 2 marks cells 0x10 and 0x11; addresses past the end are
            // passed over.
            if (at < patch.cells.size())
                patch.cells[at] |= 0xFF00;
        }
    }
}

// ---- Finish ----------------------------------------------------------------------------

finish_texts build_finish_texts()
{
    finish_texts texts;
    const auto leaf = [](const std::string& path) { return to_multibyte(e2pfile::path_leaf_w(to_wide(path))); };
    switch (msgcenter_get_merge_type()) {
    case merge_type_bin: {
        const auto image = msgcenter_get_string(msgcenter_keys::written_image_path);
        const auto text = msgcenter_get_string(msgcenter_keys::written_text_path);
        texts.filled = true;
        texts.folder = e2pfile::path_folder(image);
        // The folder comes from the image path alone; the text file is listed by its leaf name.
        texts.files = leaf(image) + "\r\n" + leaf(text) + "\r\n";
        // Padded to four digits, so 0x1A2 shows as 01A2.
        texts.checksum = format_string("%04X", msgcenter_get_size(msgcenter_keys::written_checksum));
        texts.show_checksum = true;
        break;
    }
    case merge_type_ipf: {
        const auto output = msgcenter_get_string(msgcenter_keys::output_path);
        texts.filled = true;
        texts.folder = e2pfile::path_folder(output);
        texts.files = leaf(output) + "\r\n";
        break;
    }
    // Any other merge type leaves the texts as constructed, without setting filled.
    default:
        break;
    }
    return texts;
}

}  // namespace zvbttool::romsmith
