// The script loader: an MP script back into a fresh parameter tree of its
// solution's definition: the selected items, every parameter value the
// script gives, the instruments, the product name and the blocks of the
// file parameters. The script is read by the library's load_msf_script and
// its ITEM lines by the library's tokenizer.

#include <filesystem>

#include "scribbet/ini_file.h"
#include "scribbet/keywords.h"
#include "scribbet/param_lookup.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/parser.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::scribbet {

namespace {

// The result is false on each path, so a caller can write "return fail(...)" and stop in one
// statement. The message is taken by value, so a caller may pass its own error text as the
// message: the copy exists before error is overwritten.
bool fail(const char* source, std::wstring& error, std::wstring message)
{
    get_trace_printer()("%s: %s", source, to_multibyte(message).c_str());
    error = std::move(message);
    return false;
}

// Must join its parts exactly as the definition reader does when it builds the setting box, or the
// writes below would miss the children that box holds.
std::wstring setting_key(std::wstring_view kind, std::wstring_view suffix)
{
    return std::wstring(kind) + std::wstring(kw::KEY_SEPARATOR) + std::wstring(suffix);
}

}  // namespace

// Treats the text as alternating names and values, stores each value in the parameter with that
// script name, and for some names goes on to load a data block. A failure leaves the item partly
// changed; LoadMsf copes with that by dropping the whole tree.
bool CIniFile::read_item_from_msf(const std::wstring& text, const msf_extdata_map& blocks, const param_handle& item,
                                  std::wstring& error)
{
    static const char* const source = "CIniFile::read_item_from_msf";
    if (!item)
        return fail(source, error, L"ItemInfo Not Correct");
    error.clear();
    const handle<parser> tokens = make_parser(to_multibyte(text));
    // Each round takes two tokens, so "A 1 B 2" is handled as A with 1, then B with 2.
    while (tokens->cursor() < tokens->tokens().size()) {
        const std::wstring name = to_wide(tokens->get_string());
        const std::wstring value = to_wide(tokens->get_string());
        param_handle param;
        if (!find_param_by_msfname(item, name, param))
            return fail(source, error, L"Get Item " + name + L" Parameter Fail !");
        if (!param->SetChildValue(kw::P_VALUE, value))
            return fail(source, error, L"Set " + name + L"'s Value Of Test Item " + item->Name() + L" Fail !");
        // Stays true for names that have no block, so a plain parameter is finished once its value
        // is set.
        bool read = true;
        // The value of a path is kept a second time as the source of the external data. The child
        // may not exist yet, hence the choice between setting and adding it. The checksum child
        // does not hold a checksum: it holds the script name of the parameter that does.
        if (name == kw::PATH) {
            if (param->HasChild(kw::EXTDATA_SRC))
                param->SetChildValue(kw::EXTDATA_SRC, value);
            else
                param->AddItem(kw::EXTDATA_SRC, value);
            std::wstring checksum;
            // A checksum that belongs to a loaded file can no longer be edited.
            if (param->GetChildValue(kw::CHECKSUM, checksum))
                (void)set_param_value_by_msfname(item, checksum, kw::MODIFY, param_any(false));  // none: nothing to lock
        } else if (name == kw::TESTDATA) {
            read = read_msf_gpio_extend_data(name, value, blocks, item, error);
        } else if (name == kw::FLASHDATA) {
            read = read_msf_flash_extend_data(name, value, blocks, item, error);
        } else if (name == kw::APP_CODE_HEX) {
            read = read_msf_app_cod_hex_extend_data(name, value, blocks, item, error);
        } else if (name == kw::APP_UI_HEX) {
            read = read_msf_app_ui_hex_extend_data(name, value, blocks, item, error);
        } else if (name == kw::PATCHDATA) {
            read = read_msf_patch_extend_data(name, value, blocks, item, error);
        } else if (name == kw::RAW) {
            read = read_msf_raw_extend_data(name, value, blocks, item, error);
        }
        // The helper has already put its text in error; passing it through again traces it under
        // this method's name and leaves the text unchanged.
        if (!read)
            return fail(source, error, error);
    }
    item->SetChildValue(kw::MPSELECT, true);
    return true;
}

// Reads the script, uses its DUT value to pick the definition, builds a fresh tree from that
// definition and then lays the script's values over it. root stays null unless the whole load
// succeeds, while product_name and the item maps may already be filled when a later step fails.
// optional_items and selected_items are not cleared here.
bool CIniFile::LoadMsf(const std::wstring& path, const uint_text_map& solution_names,
                       const uint_text_map& definition_paths, param_handle& root, std::wstring& product_name,
                       item_name_map& names, item_name_map& optional_items, item_name_map& selected_items,
                       std::wstring& error)
{
    static const char* const source = "CIniFile::LoadMsf";
    root.reset();
    product_name.clear();
    error.clear();

    msf_item_map items;
    msf_header_map header;
    msf_extdata_map blocks;
    std::wstring message;
    if (!load_msf_script(path, items, message, header, blocks))
        return fail(source, error, message);
    const auto dut = header.find(std::wstring(kw::DUT));
    if (dut == header.end())
        return fail(source, error, L"The File Format Not Correct !");
    const std::string dut_text = to_multibyte(dut->second);
    // The DUT text is hexadecimal: "00000012" gives key 18. The key with all 32 bits set is
    // refused before the lookups.
    const std::uint32_t device_key = strtoul32(dut_text.c_str(), nullptr, 16);
    if (device_key == 0xFFFFFFFFu)
        return fail(source, error, L"The DUT Format Not Correct !");
    const auto solution = solution_names.find(device_key);
    if (solution == solution_names.end())
        return fail(source, error, L"Not Support This msf file\nPlease Contact FAE !");
    // The key must be in both maps: one gives the solution's name for the setting box, the other
    // the definition to read.
    const auto definition = definition_paths.find(device_key);
    if (definition == definition_paths.end())
        return fail(source, error, L"Not support this msf file\nPlease Contact FAE !");
    // The error-code overload makes a failed query return false instead of throwing, so a path
    // that cannot be examined is reported as not existing. The code itself is not looked at.
    std::error_code ec;
    if (!std::filesystem::exists(to_multibyte(definition->second), ec))
        return fail(source, error, L"Ini File Not Exist\nPlease Contact FAE !");

    // Built in a local handle, so an early return discards it and the caller does not see a
    // half-loaded tree.
    param_handle tree;
    if (!ReadIni(definition->second, tree, names, optional_items, selected_items, error))
        return false;
    param_handle setting;
    if (!tree->GetChild(kw::SETTING, setting))
        return fail(source, error, L"Get Set Box Fail !");
    // The script's device replaces the one the definition named, in the same eight-digit form: key
    // 0x2A becomes "0000002A".
    setting->SetChildValue(setting_key(kw::DUT, kw::P_VALUE), format_wstring("%08X", device_key));
    setting->SetChildValue(setting_key(kw::DUT, kw::P_NAME), solution->second);
    // The product name is optional; without it product_name keeps the empty text set at the start.
    if (const auto name = header.find(std::wstring(kw::PRODUCTNAME)); name != header.end())
        product_name = name->second;
    for (std::wstring_view kind : {kw::RFINDEVICE, kw::METERDEVICE}) {
        if (!read_msf_meter_setting(header, kind, setting, error))
            return fail(source, error, error);
    }
    // Clears the selection the definition gave, so that what is selected afterwards comes from the
    // script. This has to run before the script's items are applied, or it would undo their
    // selection. An item marked as must-select that the script lacks ends the load.
    for (const auto& [number, section] : names) {
        param_handle item;
        if (!tree->GetChild(section, item))
            return fail(source, error, L"Get Test Item " + section + L" Failed !");
        item->SetChildValue(kw::MPSELECT, false);
        bool must = false;
        if (item->GetChildValue(kw::MUSTSELECT, must) && must) {
            if (!items.contains(static_cast<int>(number)))
                return fail(source, error, L"Test Item " + section
                                               + L" Must Select, But MSF File Not Include This Item !");
            item->SetChildValue(kw::MPSELECT, true);
        }
    }
    // Items are looked up by the plain decimal text of their number: script item 2080 needs a
    // section named exactly "2080". A number the definition does not have fails the load rather
    // than being skipped.
    for (const auto& [number, text] : items) {
        const std::wstring key = std::to_wstring(number);
        param_handle item;
        if (!tree->GetChild(key, item))
            return fail(source, error, L"Ini Not Support Item " + key);
        if (!read_item_from_msf(text, blocks, item, error))
            return fail(source, error, error);
        item->SetChildValue(kw::MPSELECT, true);
    }
    root = std::move(tree);
    return true;
}

}  // namespace zvbttool::scribbet
