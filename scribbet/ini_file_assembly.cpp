// The script assembly: the selected test items of the definition into the
// containers SaveMsf writes (item lines, kind blocks, patch, raw and
// test-data blocks), with every check an item must pass first.
//
// The blocks an item's parameters reference are all made before its ITEM
// line is composed, so every segment carries its block's current id. Block
// ids a save keeps are reserved before any new one is made, so a new id never
// repeats a kept one; two items may not both make a block of a kind the
// script holds once.

#include <algorithm>
#include <array>

#include "scribbet/functions.h"
#include "scribbet/ini_file.h"
#include "scribbet/keywords.h"
#include "scribbet/param_lookup.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/parser.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::scribbet {

namespace {

// A reader's message with the item named at the end of its first line; the
// lines below it (the file and its checksums) stay below.
std::wstring ending_first_line(const std::wstring& message, const std::wstring& suffix)
{
    // With the message "A\nB" and the suffix " S" the result is "A S\nB". A message without a line
    // break just gets the suffix at its end.
    const std::size_t end = message.find(L'\n');
    if (end == std::wstring::npos)
        return message + suffix;
    return message.substr(0, end) + suffix + message.substr(end);
}

// Left out whenever all-items mode runs, whatever the item's own flags say; is_kept returns before
// it touches those flags. The list is searched linearly, so its order has no effect.
constexpr std::uint32_t all_items_skipped[] = {20, 500, 550, 9600, 9700, 9705};

// One selected item from this list satisfies the RF check for each of the four meters known here;
// the lists below it count just for their own meter.
constexpr std::uint32_t common_rf_items[] = {2080, 2100, 2110, 2120, 2130, 2140, 2150, 2180, 2200, 2580, 2640, 2680};
constexpr std::uint32_t mt8852_rf_items[] = {
    7999, 8000, 8050, 8100, 8150, 8200, 8250, 8300, 8350, 8400, 8499, 8600, 8605, 8610, 8615, 8620, 8625,
    8630, 8699, 8800, 8805, 8810, 8815, 8820, 8825, 8830, 8899, 8900, 8901, 8902, 8903, 8904, 8905, 8906,
    8907, 8908, 8999};
constexpr std::uint32_t n4010a_rf_items[] = {7699, 7700, 7705, 7710, 7715, 7720, 7725, 7730, 7735, 7740,
                                             7800, 7805, 7810, 7815, 7820, 7825, 7830, 7835, 7899};
constexpr std::uint32_t iqflex_rf_items[] = {2320};

// The meter ids that check_rf_item_selected compares with the id saved in the settings. An id
// outside these four turns the RF item check off, so a new meter needs its id here and a branch
// there.
constexpr std::int32_t mt8852a_id = 2001;
constexpr std::int32_t mt8852b_id = 2002;
constexpr std::int32_t n4010a_id = 2401;
constexpr std::int32_t iqflex_id = 2501;

// Traces the text before moving it into error, since the moved-from string could no longer be
// printed. The constant false lets a check end with one return statement.
bool fail(std::wstring& error, std::wstring message)
{
    get_trace_printer()("CIniFile::CheckMPItem: %s", to_multibyte(message).c_str());
    error = std::move(message);
    return false;
}

// A silent failure: the trace line only.
bool fail_silent(std::wstring& error)
{
    // Leaves error as it finds it. CheckMPItem clears it at the start, so a caller has to handle a
    // false return that comes with an empty text.
    get_trace_printer()("CIniFile::CheckMPItem: %s", to_multibyte(error).c_str());
    return false;
}

// The list is taken by reference to an array so that its length N is deduced and std::begin and
// std::end work on it; a plain pointer would lose the length. An empty selection shares nothing.
template <std::size_t N>
bool shares(const uint_list& selected, const std::uint32_t (&list)[N])
{
    return std::any_of(selected.begin(), selected.end(),
                       [&](std::uint32_t n) { return std::find(std::begin(list), std::end(list), n) != std::end(list); });
}

bool is_skipped_in_all_items(std::uint32_t number)
{
    return std::find(std::begin(all_items_skipped), std::end(all_items_skipped), number) != std::end(all_items_skipped);
}

// Whether the item goes into the script (all-items mode marks it so).
bool is_kept(const param_handle& item, std::uint32_t number, bool all_items, bool& readable)
{
    // readable separates the two meanings of a false result: true means the item is simply not
    // wanted, false means a flag could not be read. CheckMPItem skips the item in the first case
    // and ends the assembly in the second.
    readable = true;
    if (all_items) {
        if (is_skipped_in_all_items(number))
            return false;
        // All-items mode writes both flags into the definition itself, not into a copy, and they
        // stay set after the save. Running this twice for an item, as a save does, changes nothing
        // more.
        item->SetChildValue(kw::MPSELECT, true);
        item->SetChildValue(kw::UISHOW, true);
    }
    bool selected = false;
    bool shown = false;
    // UISHOW is read just for an item whose MPSELECT is true, so an unselected item without a
    // readable UISHOW is skipped and does not stop the save.
    if (!item->GetChildValue(kw::MPSELECT, selected) || (selected && !item->GetChildValue(kw::UISHOW, shown))) {
        readable = false;
        return false;
    }
    return selected && shown;
}

// The destination of a parameter that makes a block; empty when it makes none.
param_handle block_destination(const param_handle& item, const param_handle& param, std::wstring& kind)
{
    // kind is both the kind of block and the MSF name of the parameter that receives it. It may be
    // filled even when no destination is found, so callers test the returned handle and not kind.
    bool has_ext_data = false;
    param_handle destination;
    if (param->HasChild(kw::HASEXTDATA) && param->GetChildValue(kw::HASEXTDATA, has_ext_data) && has_ext_data
        && param->GetChildValue(kw::EXTDATA_DEST, kind))
        find_param_by_msfname(item, kind, destination);
    return destination;
}

// The ids this save keeps: destinations whose id is not to be renewed.
void reserve_kept_ids(const param_handle& root, const uint_text_map& items, bool all_items, text_set& used)
{
    // Goes through the kept items before CheckMPItem makes its first block, because an id kept by
    // a late item must already be taken when an early item asks for a new one.
    for (const auto& [number, name] : items) {
        param_handle item;
        text_list params;
        bool readable = false;
        // An item that cannot be read is passed over without a report here; CheckMPItem visits the
        // same items afterwards and ends the save there.
        if (!root->GetChild(name, item) || !is_kept(item, number, all_items, readable)
            || !item->GetChildValue(kw::P_PARAM_NAMES, params))
            continue;
        for (const std::wstring& key : params) {
            param_handle param;
            std::wstring kind;
            if (!item->GetChild(key, param))
                continue;
            const param_handle destination = block_destination(item, param, kind);
            bool renew = true;
            std::wstring id;
            // The id counts as kept when the REKEY flag can be read and is false. It is the
            // destination's P_VALUE, the same value that is later written in the ITEM line.
            if (destination && destination->GetChildValue(kind + std::wstring(kw::REKEY_SUFFIX), renew) && !renew
                && destination->GetChildValue(kw::P_VALUE, id))
                used.insert(id);
        }
    }
}

// Normally the type alone decides: file paths and text types are quoted, numbers are not. In
// all-items mode a text value is quoted on need: "AB12" goes out bare, "AB 12" and an empty value
// get quotes.
bool is_quoted_type(std::wstring_view type, bool all_items, const std::wstring& value)
{
    if (type == kw::FilePath)
        return true;
    const bool text_type = type == kw::String || type == kw::Hex32 || type == kw::Hex64;
    if (!all_items)
        return text_type;
    // Unquoted, a blank would split the value into two tokens and an empty
    // value would take the next name as its value.
    return text_type && (value.empty() || value.find_first_of(L" \t") != std::wstring::npos);
}

}  // namespace

// Passes when the selection holds at least one item the chosen meter can serve. For id 2401, a
// selection of 2640 passes through the common list and 7705 through the meter's own list, while
// 8000 alone fails, as it belongs to another meter.
bool CIniFile::check_rf_item_selected(std::int32_t rf_id, const uint_list& selected)
{
    if (rf_id != mt8852a_id && rf_id != mt8852b_id && rf_id != n4010a_id && rf_id != iqflex_id)
        return true;
    if (shares(selected, common_rf_items))
        return true;
    if (rf_id == mt8852a_id || rf_id == mt8852b_id)
        return shares(selected, mt8852_rf_items);
    if (rf_id == n4010a_id)
        return shares(selected, n4010a_rf_items);
    return shares(selected, iqflex_rf_items);
}

bool CIniFile::CheckMPItem(const param_handle& root, script_line_map& item_lines, script_line_map& kind_blocks,
                           text_list& patch_lines, text_list& raw_lines, text_list& test_data_lines,
                           std::wstring& error, bool all_items)
{
    // The outputs are emptied first so that nothing from an earlier call is mixed in. After a
    // failure part way they can hold the lines of items already done, so they are to be used after
    // a true result.
    item_lines.clear();
    kind_blocks.clear();
    patch_lines.clear();
    raw_lines.clear();
    test_data_lines.clear();
    error.clear();

    uint_text_map items;
    if (!root || !root->GetChildValue(kw::P_ITEM_NAMES, items))
        return fail_silent(error);
    param_handle setting;
    if (!root->GetChild(kw::SETTING, setting))
        return fail(error, L"Get Setting Fail !");
    std::wstring device_text;
    // The setting is addressed by one joined key, the device name, the separator and the value
    // name, and not by stepping through a child box.
    if (!setting->GetChildValue(std::wstring(kw::DUT) + std::wstring(kw::KEY_SEPARATOR) + std::wstring(kw::P_VALUE),
                                device_text))
        return fail(error, L"Get DUT ID Fail !");
    const std::string device_narrow = to_multibyte(device_text);
    const char* device_end = nullptr;
    std::uint32_t device_key = strtoul32(device_narrow.c_str(), &device_end, 16);
    // The digit check refuses what a base 16 reader might accept, such as a leading blank, a sign
    // or a 0x prefix. "07C0A01C" gives 0x07C0A01C, while "0x7C0A01C" gives key 0 because of the x.
    // A bad key does not stop the save here; 0 is handed on to the block makers.
    if (device_narrow.empty() || *device_end != '\0'
        || device_narrow.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        device_key = 0;

    text_set used_ids;
    reserve_kept_ids(root, items, all_items, used_ids);
    // Remembers which item made the block of each kind that may occur once, so that a second claim
    // can name both items.
    std::map<std::wstring, std::uint32_t> kind_owner;
    uint_list selected;

    for (const auto& [number, name] : items) {
        param_handle item;
        if (!root->GetChild(name, item))
            return fail_silent(error);
        bool readable = false;
        if (!is_kept(item, number, all_items, readable)) {
            if (!readable)
                return fail_silent(error);
            continue;
        }
        std::wstring title;
        text_list params;
        if (!item->GetChildValue(kw::TESTNAME, title) || !item->GetChildValue(kw::P_PARAM_NAMES, params))
            return fail_silent(error);
        const std::wstring of_item = L" Of Test Item " + title;
        // Collected for the RF check after the loop, which needs the whole selection.
        selected.push_back(number);

        // The checks and the blocks first.
        for (const std::wstring& key : params) {
            param_handle param;
            std::wstring type;
            if (!item->GetChild(key, param) || !param->GetChildValue(kw::VALUETYPE, type))
                return fail_silent(error);
            // Parameters of this type are passed over here and again when the ITEM line is
            // composed, so they are neither checked nor written.
            if (type == kw::ExtData)
                continue;
            param_any value;
            std::wstring value_text;
            std::wstring msfname;
            std::wstring ui_type;
            if (!param->GetChildValue(kw::P_VALUE, value) || !any_to_wstring(value, value_text)
                || !param->GetChildValue(kw::MSFNAME, msfname) || !param->GetChildValue(kw::UITYPE, ui_type))
                return fail_silent(error);
            // A typed-in value must lie in its range. The message is built as name, " = ", value,
            // the range text and the item title. The branch ends the work on this parameter, so an
            // edit box makes no block even if it carries HASEXTDATA.
            if (ui_type == kw::EditBox) {
                std::wstring message;
                if (!CFunctions::CheckRange(param, value, message))
                    return fail(error, msfname + L" = " + value_text + L" " + message + of_item);
                continue;
            }
            // Having no HASEXTDATA is normal and means there is no block to make. Once the
            // attribute is present, block_destination has to deliver a destination, otherwise the
            // assembly ends with the trace line alone.
            if (!param->HasChild(kw::HASEXTDATA))
                continue;
            std::wstring kind;
            const param_handle destination = block_destination(item, param, kind);
            if (!destination)
                return fail_silent(error);
            text_list lines;
            std::wstring message;
            // Each maker fills lines with a finished block, whether rebuilt or stored, and adds
            // the id it uses through used_ids. A kind outside this chain makes no block, but its
            // parameter is still written in the ITEM line.
            bool made = true;
            if (kind == kw::TESTDATA)
                made = make_gpio_msf_ext_data(destination, used_ids, lines, message);
            else if (kind == kw::PATCHDATA)
                made = make_patch_msf_ext_data(device_key, item, destination, used_ids, lines, message);
            else if (kind == kw::RAW)
                made = make_raw_msf_ext_data(device_key, item, destination, used_ids, lines, message);
            else if (kind == kw::FLASHDATA)
                made = make_flash_msf_ext_data(device_key, item, destination, used_ids, lines, message);
            else if (kind == kw::APP_CODE_HEX)
                made = make_app_code_hex_msf_ext_data(device_key, item, destination, used_ids, lines, message);
            else if (kind == kw::APP_UI_HEX)
                made = make_app_ui_hex_msf_ext_data(device_key, item, destination, used_ids, lines, message);
            else
                continue;
            // A patch message is passed on unchanged; the other kinds get the item title at the
            // end of the first line, ahead of any checksum lines.
            if (!made)
                return fail(error, kind == kw::PATCHDATA ? message : ending_first_line(message, of_item));
            // Blocks of these three kinds may come from several items and are appended one after
            // the other. Any other kind goes to kind_blocks, where a second block would replace
            // the first.
            if (kind == kw::TESTDATA) {
                test_data_lines.insert(test_data_lines.end(), lines.begin(), lines.end());
            } else if (kind == kw::PATCHDATA) {
                patch_lines.insert(patch_lines.end(), lines.begin(), lines.end());
            } else if (kind == kw::RAW) {
                raw_lines.insert(raw_lines.end(), lines.begin(), lines.end());
            } else {
                // The script holds one block of this kind: one item may make it.
                const auto [owner, first] = kind_owner.emplace(kind, number);
                if (!first)
                    return fail(error, format_wstring("%u and %u Item Use Same %s Data !", owner->second, number,
                                                      to_multibyte(kind).c_str()));
                kind_blocks[kind] = std::move(lines);
            }
        }

        // Runs after the makers because they write values into the item, such as USED_EEP_SIZE or
        // the UI offset and length, which a check may look at. The message is joined into a new
        // string before error is overwritten.
        if (item->HasCheck() && !item->RunCheck(root, error))
            return fail(error, error + of_item);

        // Then the ITEM line, with the ids the blocks were given.
        std::wstring line = L"ITEM " + item->Name() + L" ";
        // P_VALUE is read again and not carried over from the first loop: set_ui_place, for one,
        // may have changed a parameter that loop had already passed.
        for (const std::wstring& key : params) {
            param_handle param;
            std::wstring type;
            std::wstring msfname;
            param_any value;
            std::wstring value_text;
            if (!item->GetChild(key, param) || !param->GetChildValue(kw::VALUETYPE, type))
                return fail_silent(error);
            if (type == kw::ExtData)
                continue;
            if (!param->GetChildValue(kw::P_VALUE, value) || !any_to_wstring(value, value_text)
                || !param->GetChildValue(kw::MSFNAME, msfname))
                return fail_silent(error);
            const bool quoted = is_quoted_type(type, all_items, value_text);
            // Without quotes a blank or tab would break the value into further tokens, and a quote
            // character could open a string, so a bare value may hold none of them. Quoted values
            // are judged by is_msf_value_allowed alone.
            if (!is_msf_value_allowed(value_text, quoted) || (!quoted && value_text.find_first_of(L" \t\"'") != std::wstring::npos))
                return fail(error, format_wstring("%u %s Value Has Not Allowed Character !", number,
                                                  to_multibyte(msfname).c_str()));
            // The line is a run of name and value pairs, each followed by one blank, for example
            // LEN 5 NAME "a b". The finished line therefore ends with a blank.
            line += msfname + L" ";
            line += quoted ? L"\"" + value_text + L"\" " : value_text + L" ";
        }
        // The number is padded to five digits so that text order equals number order: "00550"
        // sorts before "02080", whereas "550" would sort after "2080". The title goes above the
        // item as a line starting with a semicolon.
        item_lines[format_wstring("%05u", number)] = text_list{L";" + title, std::move(line)};
    }

    std::int32_t rf_id = 0;
    if (!setting->GetChildValue(std::wstring(kw::RFINDEVICE) + std::wstring(kw::KEY_SEPARATOR)
                                    + std::wstring(kw::P_VALUE),
                                rf_id))
        return fail(error, L"Get Rfin Meter ID Fail !");
    // Done after the loop, when selected is complete. An empty selection fails here for the four
    // known meters and passes for other ids.
    if (!check_rf_item_selected(rf_id, selected))
        return fail(error, L"Not Select Any RF Test Item !");
    // Comes last because it works on the finished item lines. Handing error over as its own new
    // message is fine: fail takes the text by value, so it is copied before the assignment.
    if (!chk_app_ui_device_relation(root, item_lines, error))
        return fail(error, error);
    return true;
}

}  // namespace zvbttool::scribbet
