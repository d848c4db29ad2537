/*
 * Drives a dialog that edits a tree of test items and writes it out as an MSF script, with all
 * drawing and file dialogs left to view_. OnInitDialog must come first, because it fills the
 * solution list and the path and name maps that later reads and script loads look up. Choosing a
 * solution or loading a script replaces root_, setting_ and the name maps, fills the two
 * instrument lists, and then splits the items between the MP list and the support list. Edits sit
 * in the view's panel until they are taken back into the tree, so handlers that leave an MP item
 * or save take them first. The edited_ flag and saved_product_ together decide whether leaving
 * asks to save.
 */
#include "scribbet/editor_session.h"

#include <algorithm>
#include <cwchar>
#include <system_error>

#include "scribbet/functions.h"
#include "scribbet/keywords.h"
#include "scribbet/param_lookup.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/catalogue/catalogue.h"
#include "zvbttool/formats/msf_script.h"
#include "zvbttool/platform/ini_file.h"
#include "zvbttool/util/parser.h"
#include "zvbttool/util/system.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::scribbet {

namespace fs = std::filesystem;

namespace {

// Builds the name of a field that belongs to key as one flat child name, so it is read with a
// single GetChildValue on the setting node.
std::wstring setting_key(std::wstring_view key, std::wstring_view field)
{
    return std::wstring(key) + std::wstring(kw::KEY_SEPARATOR) + std::wstring(field);
}

// A whole text as a number of the base, as the C library converts it (white
// space, a sign and, for base 16, a "0x" before the digits); nothing when the
// conversion stops before the end of the text.
std::optional<std::uint32_t> whole_number(const std::string& text, int base)
{
    const char* end = nullptr;
    const std::uint32_t value = strtoul32(text.c_str(), &end, base);
    // The empty text needs its own test, since there the conversion stops at the end at once and
    // would pass as 0. "12" gives 12, while "12 " and "12x" stop early and give nothing.
    if (text.empty() || end != text.c_str() + text.size())
        return std::nullopt;
    return value;
}

// The entry text of an item: its key, a blank, its test name.
std::wstring entry_text(const param_handle& item)
{
    // OnBnClickedAdd finds the support row of a needed item by this same text, so the rows and the
    // search must both be worded here.
    std::wstring name;
    item->GetChildValue(kw::TESTNAME, name);
    return item->Name() + L" " + name;
}

bool flag_of(const param_handle& item, std::wstring_view key)
{
    // Starts as false, so an item counts as unflagged unless the read writes something else.
    bool value = false;
    item->GetChildValue(key, value);
    return value;
}

// Where ADD puts an item number into the MP list: before the first entry with
// a greater number, at the end when none; a list of fewer than two entries
// takes it at its end whatever the numbers.
std::size_t mp_position(const std::vector<editor_entry>& entries, std::uint32_t number)
{
    // With only item 10 in the list, adding 5 gives 10, 5 and not 5, 10. The list is therefore not
    // always ascending, and code that uses it must not assume so.
    if (entries.size() < 2)
        return entries.size();
    // For 3, 7, 9 and number 8 the first greater entry is 9, so the answer is index 2 and 9 moves
    // down.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].data > number)
            return i;
    }
    return entries.size();
}

// Where DEL puts an item number into the support list: ascending order.
std::size_t support_position(const std::vector<editor_entry>& entries, std::uint32_t number)
{
    // For 2, 5, 9 and number 7 this gives index 2. An empty list gives 0, and an equal number
    // would be followed by the new one.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].data > number)
            return i;
    }
    return entries.size();
}

// Removes the first entry with exactly this text and keeps the selection on the same entry. With
// row 4 selected, removing row 2 moves the selection to 3, and removing row 4 itself clears it to
// -1. A text that is not listed changes nothing.
void erase_text(editor_list& list, const std::wstring& text)
{
    const auto found = std::find_if(list.entries.begin(), list.entries.end(),
                                    [&](const editor_entry& e) { return e.text == text; });
    if (found == list.entries.end())
        return;
    // The index has to be worked out before the erase, which invalidates the iterator.
    const int index = static_cast<int>(found - list.entries.begin());
    list.entries.erase(found);
    if (list.selection == index)
        list.selection = -1;
    else if (list.selection > index)
        --list.selection;
}

}  // namespace

// The definitions are looked for in a DS folder beside the program file, whatever the current
// directory is.
fs::path editor_session::ds_folder_of(const fs::path& program) { return program.parent_path() / "DS"; }

// Turns the outcome of the file check into a message. The error text is written only when the
// result is false, so a caller may show it without looking further.
bool editor_session::VerifyScriptEnds(const std::wstring& path, std::wstring& error)
{
    const std::string name = to_multibyte(path);
    std::string refusal;
    switch (check_msf_file(path, &refusal)) {
    case msf_check_result::passed:
        return true;
    case msf_check_result::open_failed:
    case msf_check_result::read_failed:
        error = format_wstring("Error: Open %s Failed !!", name.c_str());
        // A file that stands there but cannot be read: why, on a line of its own.
        if (!refusal.empty())
            error += L"\n" + to_wide(refusal);
        return false;
    case msf_check_result::ends_not_found:
        error = format_wstring("Error: ENDS Of %s Not Found !!", name.c_str());
        return false;
    // Leaves the switch for the shared text below, which also serves a result that no case names.
    case msf_check_result::check_failed:
        break;
    }
    error = format_wstring("Error: Verify ENDS Value Of %s Failed !!", name.c_str());
    return false;
}

// Scans the DS folder and registers one definition file per device. A false result means the
// folder is not there or no file in it qualified, and load_enabled is then not set here.
bool editor_session::OnInitDialog(const fs::path& ds_folder)
{
    const std::string version = get_module_version();
    if (!version.empty())
        title = std::wstring(editor_title_prefix) + to_wide(version);
    std::error_code ec;
    if (!fs::is_directory(ds_folder, ec)) {
        // The folder it looked in and how to make one, below the fixed text.
        show(L"DS Folder Not Exist !\n" + ds_folder.wstring() + L"\n" + std::wstring(ds_folder_hint),
             editor_box::top_most);
        ds_folder_missing_ = true;
        return false;
    }
    product_enabled = true;
    solutions = {};
    solutions.enabled = true;
    // Row 0 is the None row and carries no_solution_key. It is also the first last_solution_, so a
    // refused first choice falls back to it.
    solutions.entries.push_back({std::wstring(kw::None), no_solution_key});
    solutions.selection = 0;
    last_solution_ = 0;

    std::vector<fs::path> files;
    // The error_code forms are used so that a folder error ends the scan instead of throwing.
    // Files gathered up to then are still examined.
    for (fs::directory_iterator it(ds_folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_directory(ec))
            files.push_back(it->path());
    }
    // Directory order is unspecified. Sorting makes the result repeatable, which matters when two
    // files name the same device, since the first in path order is kept.
    std::sort(files.begin(), files.end());
    const trace_printer trace = get_trace_printer();
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        // Only the part after the last dot counts, so "a.b.ini" is compared as "ini". A name
        // without a dot is compared whole.
        const std::size_t dot = name.rfind('.');
        if (!iequals(dot == std::string::npos ? name : name.substr(dot + 1), "INI"))
            continue;
        const std::string path = file.string();
        std::wstring error;
        // A file that fails this check gets a message box, while the later refusals in this loop
        // go only to the trace. In each case the scan goes on with the next file.
        if (!VerifyScriptEnds(to_wide(path), error)) {
            show(error, editor_box::error);
            continue;
        }
        std::string text = platform::ini_read_string(file, "SETTING", "VERSION", "").substr(0, 510);
        if (text.empty()) {
            trace("Get Version From INI Fail - %s", path.c_str());
            continue;
        }
        // Text that is not wholly a decimal number counts as version 0 here, so "2x" is treated as
        // 0 and not as 2.
        if (whole_number(text, 10).value_or(0) != static_cast<std::uint32_t>(kw::DEFINITION_VERSION)) {
            trace("Old Version INI Format %s", path.c_str());
            continue;
        }
        text = platform::ini_read_string(file, "SETTING", "SOLUTION_ID", "").substr(0, 510);
        if (text.empty()) {
            trace("Get Solution ID Fail %s", path.c_str());
            continue;
        }
        // The ID is read as hexadecimal with or without a prefix: "1A" and "0x1A" both give 26.
        // Unreadable text becomes no_solution_key, so the next test turns away both cases at once.
        const std::uint32_t key = whole_number(text, 16).value_or(no_solution_key);
        if (key == no_solution_key) {
            trace("Unknow device id %08X", key);
            continue;
        }
        const std::string device = zvbtdev::device_version_name(key);
        // The name lookup answers an ID it does not know with this fixed text, so the spelling
        // must match it exactly.
        if (device == "Unknow device") {
            trace("Unknow device name %08X", key);
            continue;
        }
        if (solution_paths_.contains(key)) {
            trace("Device ID Repeat %08X, Name:%s", key, device.c_str());
            continue;
        }
        // The list row and both maps are filled together under one key. OnCbnSelchangeSolution
        // goes from the row's data to the path, and load_script hands both maps to the script
        // reader.
        solutions.entries.push_back({to_wide(device), key});
        solution_paths_[key] = to_wide(path);
        solution_names_[key] = to_wide(device);
    }
    if (solution_paths_.empty()) {
        show(L"DS Folder Not Support Any Device !");
        return false;
    }
    load_enabled = true;
    return true;
}

// Undoes a refused choice in the list; the tree and the item lists are not touched.
void editor_session::reselect_last_solution() { solutions.selection = last_solution_; }

// Besides the two item lists this sets work_enabled, which has_unsaved_edits requires before it
// reports anything.
void editor_session::set_work_enabled(bool enabled)
{
    work_enabled = enabled;
    mp_items.enabled = enabled;
    support_items.enabled = enabled;
}

// Empties the item lists and the panel and switches the work off, then records accepted_index as
// the choice to fall back to. Used for the None row and for a definition without a setting node.
void editor_session::clear_work(int accepted_index)
{
    mp_items.entries.clear();
    support_items.entries.clear();
    mp_items.selection = support_items.selection = -1;
    shown_mp = shown_support = -1;
    view_.ShowBlank();
    rf_devices.enabled = meters.enabled = false;
    set_work_enabled(false);
    last_solution_ = accepted_index;
}

// Switches to the solution at index by reading its definition file. A bad index, an unknown key or
// a failed read restores the previous choice and leaves the current work in place.
void editor_session::OnCbnSelchangeSolution(int index)
{
    if (index < 0 || index >= static_cast<int>(solutions.entries.size())) {
        reselect_last_solution();
        return;
    }
    solutions.selection = index;
    const editor_entry& entry = solutions.entries[static_cast<std::size_t>(index)];
    // Compares the entry with as many leading characters of None as the entry has; a longer text
    // cannot match, which the size test settles first.
    if (entry.text.size() <= kw::None.size() && same_msfname(kw::None.substr(0, entry.text.size()), entry.text)) {
        clear_work(index);
        return;
    }
    // The list stays disabled while the definition is read, so each way out below has to enable it
    // again.
    solutions.enabled = false;
    const std::uint32_t key = entry.data;
    if (key == no_solution_key || !solution_paths_.contains(key)) {
        show(key == no_solution_key ? L"Solution ID Is  INVALID_DEVICE_ID !" : L"Solution ID Not Support !");
        reselect_last_solution();
        solutions.enabled = true;
        return;
    }
    // The reader fills locals, and the members are replaced only after it succeeds. Reading
    // straight into the members would damage the current work when the file is refused.
    param_handle root;
    item_name_map names;
    item_name_map optional_items;
    item_name_map selected_items;
    std::wstring error;
    view_.wait_cursor(true);
    const bool read = CIniFile::ReadIni(solution_paths_.at(key), root, names, optional_items, selected_items, error);
    view_.wait_cursor(false);
    if (!read) {
        show(error);
        reselect_last_solution();
        solutions.enabled = true;
        return;
    }
    root_ = root;
    names_ = std::move(names);
    optional_items_ = std::move(optional_items);
    selected_items_ = std::move(selected_items);
    // Dropped before the lookup so that a failure cannot leave setting_ pointing into the previous
    // tree.
    setting_ = {};
    solutions.enabled = true;
    if (!root_->GetChild(kw::SETTING, setting_)) {
        show(L"Get Setting Info Fail !");
        clear_work(index);
        return;
    }
    // Both instrument lists must be filled before the item lists are rebuilt, because the rebuild
    // filters the items by the selected instruments.
    FillInstrumentCombo(kw::RFINDEVICE, rf_devices);
    FillInstrumentCombo(kw::METERDEVICE, meters);
    RebuildItemLists();
    rf_devices.enabled = meters.enabled = true;
    set_work_enabled(true);
    // Recorded only once everything is in place, so that a refusal on the way here returns to the
    // earlier choice.
    last_solution_ = index;
}

// Refills an instrument list from the setting node. The id map only decides whether there is
// anything to offer; the rows come from the name list, each with the number that meter_name_to_id
// gives for its name.
void editor_session::FillInstrumentCombo(std::wstring_view key, editor_list& list)
{
    list = {};
    uint_text_map ids;
    if (!setting_ || !setting_->HasChild(key) || !setting_->GetChildValue(key, ids) || ids.empty())
        return;
    text_list names;
    if (!setting_->GetChildValue(setting_key(key, kw::LIST_NAMES), names))
        return;
    // The first row is the default and stays selected when the stored name is missing or matches
    // no row. With an empty name list this index has no row behind it, which RebuildItemLists
    // allows for by checking the range.
    list.selection = 0;
    for (const std::wstring& name : names) {
        // A name without a number ends the filling; the rows added before it remain.
        std::int32_t id = 0;
        if (!meter_name_to_id(name, id))
            return;
        list.entries.push_back({name, static_cast<std::uint32_t>(id)});
    }
    list.enabled = true;
    std::wstring chosen;
    if (!setting_->GetChildValue(setting_key(key, kw::P_NAME), chosen))
        return;
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
        if (list.entries[i].text == chosen) {
            list.selection = static_cast<int>(i);
            return;
        }
    }
}

// Sorts the items into the two lists again after a change of tree or instrument, then selects and
// shows the first one. It discards the panel's current item without taking its edits, so
// on_instrument_change takes them beforehand.
void editor_session::RebuildItemLists()
{
    // Gives nothing for a selection outside the list, so an instrument list without rows simply
    // does not filter.
    const auto selected_id = [](const editor_list& list) -> std::optional<std::uint32_t> {
        if (list.selection < 0 || list.selection >= static_cast<int>(list.entries.size()))
            return std::nullopt;
        return list.entries[static_cast<std::size_t>(list.selection)].data;
    };
    const std::optional<std::uint32_t> rf = selected_id(rf_devices);
    const std::optional<std::uint32_t> meter = selected_id(meters);
    if (!rf && !meter)
        return;
    mp_items.entries.clear();
    support_items.entries.clear();
    mp_items.selection = support_items.selection = -1;
    for (const auto& [number, key] : names_) {
        param_handle item;
        if (!root_->GetChild(key, item))
            break;
        bool shown = true;
        // An item is hidden only when it has a list for the field and the selected id is not in
        // it. With id 3 selected, an item listing 1 and 2 is hidden, while an item without the
        // field stays.
        for (const auto& [field, id] : {std::pair{kw::RFINDEVICE, rf}, std::pair{kw::METERDEVICE, meter}}) {
            uint_text_map ids;
            if (id && item->GetChildValue(field, ids) && !ids.contains(*id))
                shown = false;
        }
        // Stored for hidden items as well, so each visited item carries the outcome of the latest
        // filtering.
        item->SetChildValue(kw::UISHOW, shown);
        if (!shown)
            continue;
        // Either flag is enough for the MP list; items with neither go to the support list.
        editor_list& list = flag_of(item, kw::MUSTSELECT) || flag_of(item, kw::MPSELECT) ? mp_items : support_items;
        list.entries.push_back({entry_text(item), number});
    }
    shown_mp = shown_support = -1;
    editor_list& first = !mp_items.entries.empty() ? mp_items : support_items;
    if (first.entries.empty())
        return;
    // The selection and the shown index move together. A later click on this row then counts as a
    // click on the item already in the panel.
    first.selection = 0;
    (&first == &mp_items ? shown_mp : shown_support) = 0;
    view_.ShowItem(item_of(first.entries.front().data));
}

// Items are children of the root named by their plain decimal number, so 12 is looked up as "12".
// Callers test the handle, as there may be no tree or no such child.
param_handle editor_session::item_of(std::uint32_t number) const
{
    param_handle item;
    if (root_)
        root_->GetChild(std::to_wstring(number), item);
    return item;
}

// Writes the panel's edits back to the tree when the panel shows an MP item; for a support item
// there is nothing to take and it succeeds. False means the view refused to give up its values,
// and the caller must then stay on the item.
bool editor_session::take_shown_mp_item()
{
    if (shown_mp < 0)
        return true;
    param_handle item;
    if (!view_.TakeItem(item))
        return false;
    if (item)
        root_->ReplaceChild(item);
    return true;
}

// Unlike take_shown_mp_item, this asks the panel whichever list its item came from. The save
// handlers use it, and it may run before any tree exists, hence the test of root_.
bool editor_session::take_and_store_panel_item()
{
    param_handle item;
    if (!view_.TakeItem(item))
        return false;
    if (item && root_)
        root_->ReplaceChild(item);
    return true;
}

// Shared by both item lists: list and shown belong to the clicked one, other and other_shown to
// its counterpart. The panel's edits are taken before another item replaces them.
void editor_session::on_item_list_change(editor_list& list, int& shown, editor_list& other, int& other_shown,
                                         int index)
{
    if (index < 0 || index >= static_cast<int>(list.entries.size()))
        return;
    list.selection = index;
    const param_handle item = item_of(list.entries[static_cast<std::size_t>(index)].data);
    // A click on the row already shown only brings up its help again; reloading the item would
    // lose edits still in the panel.
    if (index == shown) {
        text_list help;
        if (item && item->GetChildValue(kw::HELP, help))
            view_.ShowHelp(help);
        return;
    }
    if (!take_shown_mp_item()) {
        // Goes back to the row this list had in the panel. When an MP item refuses a move to the
        // support list, shown is -1 there, so the support list ends with no selection.
        list.selection = shown;
        return;
    }
    shown = index;
    view_.ShowItem(item);
    // Only one of the two lists holds a selection, because there is a single panel.
    other.selection = -1;
    other_shown = -1;
}

void editor_session::OnLbnSelchangeMpList(int index)
{
    on_item_list_change(mp_items, shown_mp, support_items, shown_support, index);
}

void editor_session::OnLbnSelchangeSupportList(int index)
{
    on_item_list_change(support_items, shown_support, mp_items, shown_mp, index);
}

// Stores a newly chosen instrument in the setting node and filters the items again. Choosing the
// current row again does nothing, so it neither marks an edit nor resets the lists.
void editor_session::on_instrument_change(std::wstring_view key, editor_list& list, int index)
{
    // The list shows the new choice until a refusal puts the old one back.
    const int remembered = list.selection;
    if (index < 0 || index >= static_cast<int>(list.entries.size()) || index == remembered)
        return;
    // Has to come before the rebuild, which puts the first listed item into the panel.
    if (!take_shown_mp_item())
        return;
    const editor_entry& entry = list.entries[static_cast<std::size_t>(index)];
    setting_->SetChildValue(setting_key(key, kw::P_VALUE), entry.data);
    setting_->SetChildValue(setting_key(key, kw::P_NAME), entry.text);
    list.selection = index;
    edited_ = true;
    RebuildItemLists();
}

void editor_session::OnCbnSelchangeRfinDevice(int index) { on_instrument_change(kw::RFINDEVICE, rf_devices, index); }

void editor_session::OnCbnSelchangeVMeterDevice(int index) { on_instrument_change(kw::METERDEVICE, meters, index); }

// Marks the item as selected, so a later rebuild lists it under MP too, and inserts its row. The
// position goes back to the caller, which needs it to keep the selection right.
void editor_session::add_entry_to_mp(const param_handle& item, std::uint32_t number, std::size_t& position)
{
    item->SetChildValue(kw::MPSELECT, true);
    position = mp_position(mp_items.entries, number);
    mp_items.entries.insert(mp_items.entries.begin() + static_cast<std::ptrdiff_t>(position),
                            {entry_text(item), number});
}

// Moves the selected support item to the MP list, together with the item it depends on. The
// message checks come before the first change, so a refusal there leaves both lists as they were.
void editor_session::OnBnClickedAdd()
{
    const int index = support_items.selection;
    if (index < 0 || index >= static_cast<int>(support_items.entries.size())) {
        show(L"Please Select Support Item !");
        return;
    }
    const std::uint32_t number = support_items.entries[static_cast<std::size_t>(index)].data;
    const param_handle item = item_of(number);
    if (!item)
        return;
    if (item->HasChild(kw::SHOW_MSG)) {
        text_map messages;
        item->GetChildValue(kw::SHOW_MSG, messages);
        if (messages.empty()) {
            show(L"Setting File Not Correct !");
            return;
        }
        // A message map without an add message is accepted and the item is added silently; an add
        // message that is present but empty is refused.
        if (const auto add = messages.find(std::wstring(kw::SHOW_ADD_MSG)); add != messages.end()) {
            if (add->second.empty()) {
                show(L"Setting File Not Correct !");
                return;
            }
            show(add->second);
        }
    }
    std::size_t position = 0;
    add_entry_to_mp(item, number, position);
    edited_ = true;
    mp_items.selection = shown_mp = static_cast<int>(position);
    shown_support = -1;
    view_.ShowItem(item);
    // The index is still valid because nothing has touched the support list since it was read.
    support_items.entries.erase(support_items.entries.begin() + index);
    support_items.selection = -1;

    std::wstring depend;
    if (!item->GetChildValue(kw::DEPENDITEM, depend))
        return;
    const std::uint32_t depend_number = static_cast<std::uint32_t>(std::wcstoul(depend.c_str(), nullptr, 10));
    // When the needed item is already in the MP list, the move is complete.
    for (const editor_entry& entry : mp_items.entries) {
        if (entry.data == depend_number)
            return;
    }
    param_handle needed;
    if (!root_->GetChild(depend, needed))
        return;
    add_entry_to_mp(needed, depend_number, position);
    // The needed item may land above the one just added. With 10, 20, 30 listed and 20 shown at
    // row 1, adding 15 puts it at row 1, so the shown row becomes 2 and still means 20.
    if (static_cast<int>(position) <= shown_mp)
        mp_items.selection = ++shown_mp;
    // Does nothing when the needed item has no support row, for instance because the instrument
    // filter hid it.
    erase_text(support_items, entry_text(needed));
}

// Moves the selected MP item back to the support list with its parameters reset. Items that must
// be selected, or that another MP item depends on, are refused before anything changes.
void editor_session::OnBnClickedDel()
{
    const int index = mp_items.selection;
    if (index < 0 || index >= static_cast<int>(mp_items.entries.size())) {
        show(L"Please Select MP Item !");
        return;
    }
    // A copy, so that the number stays usable whatever happens to the rows.
    const editor_entry entry = mp_items.entries[static_cast<std::size_t>(index)];
    const param_handle item = item_of(entry.data);
    if (!item)
        return;
    if (flag_of(item, kw::MUSTSELECT)) {
        show(format_wstring("Item %u Must Select, Can Not Del !", entry.data), editor_box::information);
        return;
    }
    // The question is asked only when the row text lacks "(Option)"; an optional item goes without
    // one.
    if (entry.text.find(L"(Option)") == std::wstring::npos
        && !show(L"Are You Sure To Remove The Recommend Test Item From MP Test Items ?", editor_box::question))
        return;
    // Looks at the MP list only. If item 20 names 15 as its dependency, 15 cannot be removed until
    // 20 has been.
    for (const editor_entry& other : mp_items.entries) {
        if (other.data == entry.data)
            continue;
        const param_handle other_item = item_of(other.data);
        if (!other_item || !other_item->HasChild(kw::DEPENDITEM))
            continue;
        std::uint32_t needed = 0;
        if (!other_item->GetChildValue(kw::DEPENDITEM, needed))
            return;
        if (needed == entry.data) {
            show(format_wstring("%u Item Need %u Item!", other.data, entry.data));
            return;
        }
    }
    // The reset is tried on a copy first: a failure leaves the item whole and
    // selected, instead of half reset and left out of the script.
    param_handle copy;
    if (!item->Clone(copy) || !reset_item_params(copy) || !reset_item_params(item))
        return;
    item->SetChildValue(kw::MPSELECT, false);
    root_->ReplaceChild(item);
    edited_ = true;
    const std::size_t position = support_position(support_items.entries, entry.data);
    support_items.entries.insert(support_items.entries.begin() + static_cast<std::ptrdiff_t>(position),
                                 {entry_text(item), entry.data});
    support_items.selection = shown_support = static_cast<int>(position);
    shown_mp = -1;
    view_.ShowItem(item);
    // Only the support list has changed so far, so index still points at the removed item's row.
    mp_items.entries.erase(mp_items.entries.begin() + index);
    mp_items.selection = -1;
}

// Opens a saved script and makes it the current work. The new tree, setting node and name maps
// reach the members only after the script has been read, its setting node found and its solution
// matched to a listed row.
bool editor_session::load_script(const std::wstring& path)
{
    param_handle root;
    std::wstring product;
    item_name_map names;
    item_name_map optional_items;
    item_name_map selected_items;
    std::wstring error;
    if (!CIniFile::LoadMsf(path, solution_names_, solution_paths_, root, product, names, optional_items,
                           selected_items, error)) {
        show(error);
        return false;
    }
    product_name = product;
    param_handle setting;
    if (!root->GetChild(kw::SETTING, setting)) {
        show(L"Get Setting Info Fail !");
        return false;
    }
    std::wstring solution;
    setting->GetChildValue(setting_key(kw::DUT, kw::P_NAME), solution);
    // The script records its solution by name, so it can be opened only while a definition with
    // that device name is listed.
    const auto found = std::find_if(solutions.entries.begin(), solutions.entries.end(),
                                    [&](const editor_entry& e) { return e.text == solution; });
    if (found == solutions.entries.end()) {
        show(L"Not Find Solution Name !");
        return false;
    }
    solutions.selection = static_cast<int>(found - solutions.entries.begin());
    set_work_enabled(true);
    root_ = root;
    setting_ = setting;
    names_ = std::move(names);
    optional_items_ = std::move(optional_items);
    selected_items_ = std::move(selected_items);
    FillInstrumentCombo(kw::RFINDEVICE, rf_devices);
    FillInstrumentCombo(kw::METERDEVICE, meters);
    rf_devices.enabled = meters.enabled = true;
    RebuildItemLists();
    product_name = product;
    // Cleared last, with the saved name brought level, so a script that was just opened does not
    // count as edited.
    edited_ = false;
    saved_product_ = product_name;
    return true;
}

void editor_session::OnBnClickedLoad()
{
    const std::optional<std::wstring> path = view_.open_file(std::wstring(script_filter));
    if (!path)
        return;
    view_.wait_cursor(true);
    load_script(*path);
    view_.wait_cursor(false);
}

// Checks the items, asks for a file when path is empty, then writes the script. With quiet set, a
// failed check or write shows no box and success goes to the trace; the two messages about the
// solution are shown regardless.
bool editor_session::save_checked(const std::wstring& path, bool all_items, bool quiet)
{
    script_line_map item_lines;
    script_line_map kind_blocks;
    text_list patch_lines;
    text_list raw_lines;
    text_list test_data_lines;
    std::wstring error;
    view_.wait_cursor(true);
    bool saved = CIniFile::CheckMPItem(root_, item_lines, kind_blocks, patch_lines, raw_lines, test_data_lines, error,
                                       all_items);
    std::wstring target = path;
    if (saved && target.empty()) {
        // The busy cursor is lifted while the user picks a file and set again for the writing.
        view_.wait_cursor(false);
        const std::optional<std::wstring> chosen =
            view_.save_file(std::wstring(script_save_filter), L"MSF", product_name + L".msf");
        if (!chosen)
            return false;
        target = *chosen;
        view_.wait_cursor(true);
    }
    // Skipped after a failed check, so error still holds the reason found there.
    if (saved)
        saved = CIniFile::SaveMsf(product_name, target, root_, item_lines, kind_blocks, patch_lines, raw_lines,
                                  test_data_lines, error);
    view_.wait_cursor(false);
    if (!saved) {
        if (!quiet)
            show(error);
        return false;
    }
    edited_ = false;
    saved_product_ = product_name;
    const int index = solutions.selection;
    // The script is already written at this point, so a missing selection is reported but the
    // result stays true.
    if (index < 0 || index >= static_cast<int>(solutions.entries.size())) {
        show(L"No Select Solution.", editor_box::error);
        return true;
    }
    const editor_entry& solution = solutions.entries[static_cast<std::size_t>(index)];
    const std::string name = to_multibyte(solution.text);
    if (solution.data == no_solution_key) {
        show(format_wstring("Not support this device : %s", name.c_str()), editor_box::error);
    } else if (quiet) {
        get_trace_printer()("Save %s MP Script Complete !!", name.c_str());
    } else {
        show(format_wstring("Save %s MP Script Complete !!", name.c_str()));
    }
    return true;
}

// Takes the panel's values first, since the check and the script work from the tree. The product
// name is tested here because it becomes the proposed file name, and Windows does not allow these
// characters in one.
void editor_session::OnBnClickedSave()
{
    if (!take_and_store_panel_item())
        return;
    if (product_name.empty()) {
        show(L"Please Keyin Your Product Name.", editor_box::error);
        return;
    }
    if (product_name.find_first_of(L"\\/:*?\"<>|") != std::wstring::npos) {
        show(L"The Product Name can't include :\n ' \\/:*?\"<>| '", editor_box::error);
        return;
    }
    save_checked(std::wstring(), false, false);
}

// Saves to a given path without a file dialog, with all_items set and in quiet mode. Like
// OnBnClickedSave it needs a product name.
bool editor_session::OnSaveMsf(const std::wstring& path)
{
    if (!take_and_store_panel_item())
        return false;
    if (product_name.empty()) {
        show(L"Please Keyin Your Product Name.", editor_box::error);
        return false;
    }
    return save_checked(path, true, true);
}

bool editor_session::has_unsaved_edits() const
{
    return work_enabled && (edited_ || product_name != saved_product_);
}

// Answers whether the dialog may close.
bool editor_session::OnExit()
{
    if (!has_unsaved_edits())
        return true;
    switch (view_.ask_yes_no_cancel(L"Save changes to " + product_name + L"?")) {
    case editor_answer::yes:
        OnBnClickedSave();
        // The save handler returns nothing, so its success is read from the edit state. A failed
        // or cancelled save leaves the edits marked and the dialog stays open.
        return !has_unsaved_edits();
    case editor_answer::no:
        return true;
    case editor_answer::cancel:
        return false;
    }
    return false;
}

// Converts several picked files in turn, each through the same load and save steps as interactive
// work, and writes the results to a NEW folder beside each source.
void editor_session::OnBnClickedIniToMsf()
{
    const std::vector<std::wstring> paths = view_.open_files(std::wstring(batch_filter));
    if (paths.empty())
        return;
    // Loading scripts and naming outputs both overwrite product_name, so the user's own entry is
    // kept here and put back after the loop.
    const std::wstring kept_name = product_name;
    view_.wait_cursor(true);
    for (const std::wstring& path : paths) {
        if (path.find(L".INI") == std::wstring::npos && path.find(L".ini") == std::wstring::npos) {
            load_script(path);
        } else {
            // Finds the list row whose recorded definition path is this file; the None row has no
            // recorded path and is passed over.
            int chosen = -1;
            for (std::size_t i = 0; i < solutions.entries.size(); ++i) {
                const auto recorded = solution_paths_.find(solutions.entries[i].data);
                if (recorded != solution_paths_.end() && same_msfname(recorded->second, path))
                    chosen = static_cast<int>(i);
            }
            if (chosen >= 0)
                solutions.selection = chosen;
            OnCbnSelchangeSolution(solutions.selection);
        }
        const fs::path file(path);
        const fs::path folder = file.parent_path() / "NEW";
        std::error_code ec;
        fs::create_directories(folder, ec);
        const std::wstring name = file.filename().wstring();
        // Only the last three characters are dropped and the dot stays: "abc.ini" becomes "abc."
        // and then "abc.MSF".
        const std::wstring output = name.substr(0, name.size() >= 3 ? name.size() - 3 : 0) + L"MSF";
        product_name = output;
        OnSaveMsf((folder / output).wstring());
    }
    product_name = kept_name;
    view_.wait_cursor(false);
}

// Runs step on each picked file and gathers the messages in one report, so a batch ends with at
// most one box. Nothing is shown when no step added text.
void editor_session::run_batch(const std::function<void(const std::wstring& path, std::wstring& report)>& step)
{
    const std::vector<std::wstring> paths = view_.open_files(std::wstring(definition_filter));
    if (paths.empty())
        return;
    view_.wait_cursor(true);
    std::wstring report;
    for (const std::wstring& path : paths)
        step(path, report);
    view_.wait_cursor(false);
    if (!report.empty())
        show(report);
}

void editor_session::OnBnClickedIniFormat()
{
    run_batch([](const std::wstring& path, std::wstring& report) {
        std::wstring error;
        // Text left in error is reported even when the formatting itself succeeded.
        if (!CIniFile::FormatIni(path, error) || !error.empty())
            report += error + L"\r\n";
    });
}

void editor_session::OnBnClickedCheckSumIni()
{
    run_batch([](const std::wstring& path, std::wstring& report) {
        // The definition is read first as the reader takes it; its result only
        // adds to the report.
        param_handle scratch;
        item_name_map names;
        item_name_map optional_items;
        item_name_map selected_items;
        std::wstring error;
        (void)CIniFile::ReadIni(path, scratch, names, optional_items, selected_items, error);
        if (!error.empty())
            report += error + L"\r\n";
        // Cleared between the two calls so that a message from the reading is not reported a
        // second time after the checksum step.
        error.clear();
        (void)CIniFile::AddFileCheckSum(path, error);
        if (!error.empty())
            report += error + L"\r\n";
    });
}

}  // namespace zvbttool::scribbet
