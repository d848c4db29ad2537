/*
 * Loads the Bluetooth address page's controls from the datacenter, keeps them in step with the
 * chosen mode, and writes them back when the page is left. load() fills the lists and then calls
 * reload(), whose full pass runs only while reload_pending_ is set; applied_changed() sets that
 * flag again for the next show(). current_mode_ is the mode last loaded or chosen, while
 * selected_mode() reads the list's text, so the two differ for a moment inside mode_changed(). On
 * leaving, validate() has to pass before store(), which converts the texts without checking them.
 */
#include "benchrun/apply/bt_address_form.h"

#include <algorithm>
#include <cctype>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/msf_records.h"
#include "benchrun/core/serial_counters.h"
#include "benchrun/instruments/acr122/acr122.h"
#include "benchrun/base/conversions.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/util/zvparser.h"

namespace zvbttool::benchrun {

namespace {

constexpr std::uint32_t nfc_tag_item = 9800;

// Drops ':' only. Any other separator stays and fails the validity check: "00-11-22-AA-BB-CC"
// keeps its 17 characters.
std::string without_separators(const std::string& text)
{
    std::string digits;
    std::copy_if(text.begin(), text.end(), std::back_inserter(digits), [](char c) { return c != ':'; });
    return digits;
}

std::uint32_t decimal_of(const std::string& text) { return text_to_uint(text, 10, not_a_number, 0); }

// The fallback stands in only for a key that can't be read; an empty string that was read
// successfully is returned as it is.
std::string string_setting(const std::string& key, const std::string& fallback)
{
    std::string value;
    return dc_get_string(key, value) ? value : fallback;
}

bool bool_setting(const std::string& key)
{
    bool value = false;
    return dc_get_bool(key, value) && value;
}

// Current (1225): the range's next address; empty when there is none to
// show (the range reached FF:FF:FF:FF:FF:FF, or its record does not read).
std::string current_address_text()
{
    std::uint64_t address = 0;
    return dc_get_size64(SI64_BTADDR_CURRENT_ADDR, address) ? bd_address_to_text(address, ":") : std::string();
}

bool two_sites()
{
    std::uint32_t sites = 1;
    return dc_get_size(SIZE_SITE_COUNT, sites) && sites == 2;
}

}  // namespace

bool is_valid_bd_address_text(const std::string& text)
{
    // Colons are ignored wherever they stand, so "0011:22AABBCC" passes too. The digit test takes
    // unsigned char because std::isxdigit is undefined for the negative values a plain char can
    // hold.
    const std::string digits = without_separators(text);
    return digits.size() == 12
           && std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string bd_address_setting_text(int kind) { return bd_address_to_text(get_btaddr_setting(kind), ":"); }

bt_address_form::bt_address_form()
{
    add(bt_mode, control_kind::combo);
    add(bt_start_label, control_kind::label, L"Start");
    add(bt_start, control_kind::edit);
    add(bt_count_label, control_kind::label, L"Count");
    add(bt_count, control_kind::edit);
    add(bt_current_label, control_kind::label, L"Current");
    add(bt_current, control_kind::edit).enabled = false;
    add(bt_fixed_label, control_kind::label, L"BT Address");
    add(bt_fixed, control_kind::edit);
    add(bt_search_type_label, control_kind::label, L"Search Type");
    add(bt_search_type, control_kind::combo);
    add(bt_index_label, control_kind::label, L"Index");
    add(bt_index, control_kind::edit);
    add(bt_keyword_label, control_kind::label, L"Keyword");
    add(bt_keyword, control_kind::edit);
    add(bt_prefix_label, control_kind::label, L"Add-on Prefix");
    add(bt_prefix, control_kind::edit);
    add(bt_delimiter, control_kind::check, L"Address Has Delimiter");
    add(bt_example, control_kind::label);
    add(bt_confirm, control_kind::check, L"Confirm BT Adress (only for  Barcode)");
    add(bt_site_ready, control_kind::check, L"Ask Device Ready Dialog");
    add(bt_browse, control_kind::button, L"Browse");
    add(bt_chart_file, control_kind::edit);
    // bt_always_write has no row in bt_address_visibility, so no mode change brings it into view.
    add(bt_always_write, control_kind::check, L"Always Write").visible = false;
    add(bt_nfc_timeout, control_kind::edit);
    add(bt_nfc_data_size, control_kind::edit);
    add(bt_reader1, control_kind::combo);
    add(bt_reader2, control_kind::combo);
}

void bt_address_form::init_controls()
{
    set_control_text_a(bd_address_placeholder, bt_start, *this);
    set_control_text_a(bd_address_placeholder, bt_fixed, *this);
    set_control_text(bt_count, *this, L"1000");
    set_control_text_a(bd_address_placeholder, bt_current, *this);
    auto& modes = control(bt_mode)->entries;
    modes.clear();
    for (const auto& row : bt_address_modes)
        modes.push_back(to_wide(row.text));
    control(bt_search_type)->entries = {L"INDEX", L"KEYWORD"};
    set_control_text(bt_nfc_timeout, *this, L"10");
    const std::string prefix(nfc_reader_prefix);
    // Both lists get the same names, so either site can use any matching reader. A name matches on
    // its first 10 characters without regard to case: "ACS ACR122 0" and "ACS ACR122 1" are both
    // listed, a shorter name is passed over.
    for (const auto& name : zvbtdev::acr122_type::list_readers()) {
        get_trace_printer()("[INFO] NFC reader:%s", name.c_str());
        if (name.size() >= prefix.size() && iequals(name.substr(0, prefix.size()), prefix)) {
            control(bt_reader1)->entries.push_back(to_wide(name));
            control(bt_reader2)->entries.push_back(to_wide(name));
        }
    }
    for (const int id : {bt_reader1, bt_reader2}) {
        control_state& list = *control(id);
        if (!list.entries.empty()) {
            list.selection = 0;
            list.text = list.entries.front();
        }
    }
    set_control_text(bt_nfc_data_size, *this, L"0");
    control(bt_site_ready)->visible = false;
}

void bt_address_form::load()
{
    // Set first so that reload() takes its full path even if an earlier one cleared the flag.
    // init_controls() comes in between because reload() selects entries by their text and needs
    // filled lists.
    reload_pending_ = true;
    init_controls();
    reload();
}

void bt_address_form::reload()
{
    set_control_text_a(current_address_text(), bt_current, *this);
    set_control_text_a(size_setting_text(SIZE_BTADDR_COUNT, 1000), bt_count, *this);
    // Past this point the controls are overwritten with stored values, so an ordinary show stops
    // here and leaves the mode, addresses, search fields and readers as they stand on the page.
    if (!reload_pending_)
        return;
    set_control_text_a(size_setting_text(SIZE_NFC_TAG_DET_TIMEO, 10), bt_nfc_timeout, *this);
    select_combo_text(bt_reader1, string_setting(STRI_NFC_READER1_NAME, "ACS ACR122 0"), *this);
    select_combo_text(bt_reader2, string_setting(STRI_NFC_READER2_NAME, "ACS ACR122 1"), *this);
    set_control_text_a(size_setting_text(SIZE_NFC_USER_DEF_SIZE, 0), bt_nfc_data_size, *this);
    reload_pending_ = false;
    std::uint32_t mode = address_mode_no_write;
    if (!dc_get_size(SIZE_BTADDR_TYPE, mode))
        mode = address_mode_no_write;
    // Set before select_mode(), because a stored mode without a list entry selects nothing there,
    // and selected_mode() falls back on this member when the list's text matches no row.
    current_mode_ = mode;
    select_mode(mode);
    set_control_text_a(bd_address_setting_text(0), bt_start, *this);
    set_control_text_a(bd_address_setting_text(2), bt_fixed, *this);
    select_combo_text(bt_search_type, string_setting(STRI_BTADDR_SEARCH_TYPE, "INDEX"), *this);
    search_type_changed();
    set_control_text_a(string_setting(STRI_BTADDR_SEARCH_DATA, ""), bt_keyword, *this);
    set_control_text_a(size_setting_text(SIZE_BTADDR_SEARCH_INDEX, 0), bt_index, *this);
    control(bt_delimiter)->check = bool_setting(BOOL_BTADDR_HAS_DELIMITER) ? check_checked : check_unchecked;
    delimiter_clicked();
    set_control_text_a(string_setting(STRI_BTADDR_ADD_PREFIX, ""), bt_prefix, *this);
    control(bt_confirm)->check = bool_setting(BOOL_BTADDR_ENABLE_CHECK_ADDR) ? check_checked : check_unchecked;
}

void bt_address_form::show_range_state()
{
    mirror_bd_address_range();
    set_control_text_a(bd_address_setting_text(0), bt_start, *this);
    set_control_text_a(size_setting_text(SIZE_BTADDR_COUNT, 1000), bt_count, *this);
    set_control_text_a(current_address_text(), bt_current, *this);
}

void bt_address_form::show()
{
    // reload() comes first because it may change current_mode_. The table shows the index and
    // keyword fields together in modes 2, 3 and 7, so search_type_changed() must follow it to hide
    // one pair. The NFC fields have no rows in the table and are set on their own.
    reload();
    show_mode_controls(current_mode_, applied());
    search_type_changed();
    update_nfc_controls();
}

void bt_address_form::applied_changed()
{
    // Only marks the page as stale; the controls keep their contents until show() calls reload().
    read_applied();
    reload_pending_ = true;
}

void bt_address_form::show_mode_controls(std::uint32_t mode, bool applied)
{
    for (const auto& row : bt_address_visibility) {
        // A mode of 8 or more has no column: the range test runs first and prevents a read past
        // the row, and the listed controls are then hidden and disabled.
        const bool shown = mode < 8 && row.shown[mode];
        control(row.id)->visible = shown;
        control(row.id)->enabled = shown && !applied;
    }
}

std::uint32_t bt_address_form::selected_mode() const
{
    const std::string text = get_control_text(bt_mode, *this);
    for (const auto& row : bt_address_modes)
        if (iequals(text, row.text))
            return row.mode;
    return current_mode_;
}

void bt_address_form::select_mode(std::uint32_t mode)
{
    for (const auto& row : bt_address_modes)
        if (row.mode == mode)
            select_combo_text(bt_mode, row.text, *this);
}

void bt_address_form::mode_changed()
{
    const std::string text = get_control_text(bt_mode, *this);
    for (const auto& row : bt_address_modes) {
        if (!iequals(text, row.text))
            continue;
        show_mode_controls(row.mode, false);
        // Works before current_mode_ is updated because it asks selected_mode(), which reads the
        // new text from the list. update_nfc_controls() reads current_mode_ itself, so it must
        // stay below the assignment; above it, the readers would be set for the former mode.
        search_type_changed();
        current_mode_ = row.mode;
        update_nfc_controls();
        return;
    }
}

void bt_address_form::search_type_changed()
{
    const std::uint32_t mode = selected_mode();
    // In other modes the table has hidden both pairs. Without this return, switching to RANGE
    // would bring the index or the keyword field back into view.
    if (mode != address_mode_bar_code && mode != address_mode_no_write && mode != address_mode_from_handler)
        return;
    const bool index = iequals(get_control_text(bt_search_type, *this), "INDEX");
    for (const int id : {bt_index_label, bt_index})
        control(id)->visible = index;
    for (const int id : {bt_keyword_label, bt_keyword})
        control(id)->visible = !index;
}

void bt_address_form::delimiter_clicked()
{
    set_control_text(bt_example, *this,
                     is_checked(bt_delimiter, *this) ? L"Ex: 00:11:22:AA:BB:CC" : L"Ex: 001122AABBCC");
}

void bt_address_form::chart_file_chosen(const std::string& path) { set_control_text_a(path, bt_chart_file, *this); }

void bt_address_form::update_nfc_controls()
{
    for (const int id : {bt_nfc_timeout, bt_reader1, bt_reader2, bt_nfc_data_size})
        enable_control(false, id, *this);
    if (applied())
        return;
    const bool two = two_sites();
    // FROM TAG opens the readers even when the tag item is absent; the timeout and the data size
    // then stay disabled.
    if (current_mode_ == address_mode_from_tag) {
        enable_control(true, bt_reader1, *this);
        enable_control(two, bt_reader2, *this);
    }
    const auto items = get_msf_items();
    const auto tag = items.find(nfc_tag_item);
    if (tag == items.end())
        return;
    enable_control(true, bt_nfc_timeout, *this);
    enable_control(true, bt_reader1, *this);
    enable_control(two, bt_reader2, *this);
    zvparser params(tag->second);
    std::uint32_t size = 0;
    if (!params.parse() || !params.get_ulong("PARAM_NFC_TAG_SIZE", size, 10))
        return;
    // A size named by the item replaces the text and locks the field: 64 shows "64" and stays
    // disabled. With 0 the field opens for editing and keeps the text it has.
    if (size != 0)
        set_control_text_a(format_string("%d", static_cast<int>(size)), bt_nfc_data_size, *this);
    else
        enable_control(true, bt_nfc_data_size, *this);
}

std::optional<std::wstring> bt_address_form::validate() const
{
    if (!is_valid_bd_address_text(get_control_text(bt_start, *this)))
        return L"The format of start address error";
    if (!is_valid_bd_address_text(get_control_text(bt_fixed, *this)))
        return L"The format of fixed address error";
    // The count must be a number in every mode, but 0 is refused only for RANGE.
    const std::uint32_t count = decimal_of(get_control_text(bt_count, *this));
    if (count == not_a_number)
        return L"The format of address count error";
    const std::uint32_t mode = selected_mode();
    if (mode == address_mode_range && count == 0)
        return L"The \"Count\" field can't be zero";
    // NO WRITE needs the search fields only when Confirm is checked; unchecked, an empty keyword
    // passes.
    if (mode == address_mode_bar_code || mode == address_mode_from_handler ||
        (mode == address_mode_no_write && is_checked(bt_confirm, *this))) {
        const std::string type = get_control_text(bt_search_type, *this);
        if (iequals(type, "INDEX")) {
            if (decimal_of(get_control_text(bt_index, *this)) == not_a_number)
                return L"Index format error";
        } else if (iequals(type, "KEYWORD")) {
            if (get_control_text(bt_keyword, *this).empty())
                return L"Keyword is empty";
        } else {
            return L"Unknown BD ADDR search type";
        }
    }
    // An enabled NFC field left empty would store a wait of 2^32 - 1 seconds.
    const auto* timeout = control(bt_nfc_timeout);
    if (timeout->enabled && timeout->text.empty())
        return L"Detect Timeout format error";
    const auto* data_size = control(bt_nfc_data_size);
    if (data_size->enabled && data_size->text.empty())
        return L"Data Area Size format error";
    return std::nullopt;
}

void bt_address_form::store()
{
    dc_set_size(SIZE_BTADDR_TYPE, selected_mode());
    // The colons are removed before the conversion, so "00:11:22:AA:BB:CC" is handed over as
    // "001122AABBCC".
    dc_set_size64(SI64_BTADDR_START_ADDR,
                  text_to_bd_address(without_separators(get_control_text(bt_start, *this)), false));
    dc_set_size64(SI64_BTADDR_FIXED_ADDR,
                  text_to_bd_address(without_separators(get_control_text(bt_fixed, *this)), false));
    dc_set_size(SIZE_BTADDR_COUNT, decimal_of(get_control_text(bt_count, *this)));
    dc_set_size(SIZE_BTADDR_SEARCH_INDEX, decimal_of(get_control_text(bt_index, *this)));
    dc_set_size(SIZE_NFC_TAG_DET_TIMEO, decimal_of(get_control_text(bt_nfc_timeout, *this)));
    dc_set_size(SIZE_NFC_USER_DEF_SIZE, decimal_of(get_control_text(bt_nfc_data_size, *this)));
    dc_set_string(STRI_BTADDR_SEARCH_TYPE, get_control_text(bt_search_type, *this));
    dc_set_string(STRI_BTADDR_SEARCH_DATA, get_control_text(bt_keyword, *this));
    dc_set_string(STRI_BTADDR_ADD_PREFIX, get_control_text(bt_prefix, *this));
    dc_set_string(STRI_NFC_READER1_NAME, get_control_text(bt_reader1, *this));
    dc_set_string(STRI_NFC_READER2_NAME, get_control_text(bt_reader2, *this));
    dc_set_bool(BOOL_BTADDR_HAS_DELIMITER, is_checked(bt_delimiter, *this));
    dc_set_bool(BOOL_BTADDR_ENABLE_CHECK_ADDR, is_checked(bt_confirm, *this));
    dc_set_bool(BOOL_ENABLE_SITE_READY, is_checked(bt_site_ready, *this));
}

page_form::leave_result bt_address_form::kill_active()
{
    // While the configuration is applied the page may be left at once, with nothing checked and
    // nothing stored.
    if (applied())
        return {};
    if (auto failure = validate())
        return {false, std::move(*failure)};
    // Keeps the member in step with what store() writes, since a later show() without a full
    // reload takes the mode from it.
    current_mode_ = selected_mode();
    store();
    return {};
}

}  // namespace zvbttool::benchrun
