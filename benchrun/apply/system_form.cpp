/*
 * Reads and checks a script, commits it to the page and the datacenter, and stores the page's
 * edits when it is left. At start, load calls restore_settings, which may pass the saved path to
 * load_script. That one lets read_script fill a local script_result and touches controls and keys
 * only after the last check has passed. Two members carry results forward: script_loaded_ steers
 * the log controls and sn_length_ limits the prefix in store_numbers. update_controls records the
 * counter texts it shows, and store_numbers compares against them later, so the page has to be
 * refreshed before it is left.
 */
#include "benchrun/apply/system_form.h"

#include "benchrun/apply/config_sheet.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "benchrun/core/bins.h"
#include "benchrun/core/bt_address.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/env_settings.h"
#include "benchrun/core/msf_records.h"
#include "benchrun/core/result_log.h"
#include "benchrun/core/script_base.h"
#include "benchrun/core/own_values_store.h"
#include "benchrun/core/serial_counters.h"
#include "benchrun/core/station_device.h"
#include "benchrun/base/conversions.h"
#include "benchrun/sites/site_binding.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/settings_store.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/util/zvparser.h"

namespace zvbttool::benchrun {

namespace {

// The RF lists of check_rf_items.
constexpr std::uint32_t common_rf_items[] = {2080, 2100, 2110, 2120, 2130, 2140, 2150, 2180, 2200, 2580, 2640, 2680};
// Accepted in addition to the common list when RFINDEVICE is 2001 or 2002.
constexpr std::uint32_t mt8852_rf_items[] = {
    7999, 8000, 8050, 8100, 8150, 8200, 8250, 8300, 8350, 8400, 8499, 8600, 8605, 8610, 8615, 8620, 8625, 8630, 8699,
    8800, 8805, 8810, 8815, 8820, 8825, 8830, 8899, 8900, 8901, 8902, 8903, 8904, 8905, 8906, 8907, 8908, 8999,
};
// Accepted in addition to the common list when RFINDEVICE is 2401.
constexpr std::uint32_t n4010a_rf_items[] = {7699, 7700, 7705, 7710, 7715, 7720, 7725, 7730, 7735, 7740,
                                             7800, 7805, 7810, 7815, 7820, 7825, 7830, 7835, 7899};
// Accepted in addition to the common list when RFINDEVICE is 2501.
constexpr std::uint32_t iqflex_rf_items[] = {2320};

// Device keys that allow 230400 and 460800 baud.
constexpr std::uint32_t high_baud_device_keys[] = {0x07C0A01C, 0x07C0A01E, 0x08B0A01E};

constexpr std::uint32_t item_permission = 9850;

// The largest lengths of the number fields.
constexpr std::size_t serial_number_digits = 16;
constexpr std::size_t accessory_sn_digits = 10;
// A limit on a sum, not on one field: the prefix typed plus the script's SN_LENGTH must fit in it.
constexpr std::size_t device_name_prefix_room = 32;

constexpr std::uint32_t bd_address_count_after_load = 1000;

// One match is enough. An empty item vector matches nothing, so a script without items fails for
// the instruments that have a list. The array size is deduced, so a list can grow without a change
// here.
template <std::size_t N>
bool any_listed(const std::uint32_t (&list)[N], const std::vector<std::uint32_t>& items)
{
    return std::any_of(items.begin(), items.end(),
                       [&](std::uint32_t item) { return std::find(std::begin(list), std::end(list), item) != std::end(list); });
}

// The whole text as a decimal number, not all ones; nothing otherwise.
std::optional<std::uint64_t> decimal_counter(const std::string& text)
{
    // The digit test comes first because text_to_uint64 goes through strtoull, which also takes
    // leading blanks and a sign.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const std::uint64_t value = text_to_uint64(text, 10);
    // All ones is what text_to_uint64 returns for a text it cannot convert and for one too large
    // for 64 bits, so that value cannot be accepted as a counter.
    if (value == ~std::uint64_t{0})
        return std::nullopt;
    return value;
}

// A missing key gives nothing, while a key with an empty value gives an empty string. Callers
// refuse only the first, so an empty PRODUCTNAME still passes.
std::optional<std::string> header_value(const msf_content& script, std::string_view key)
{
    const auto it = script.header.find(std::string(key));
    if (it == script.header.end())
        return std::nullopt;
    return it->second;
}

// What a script says, read and checked before anything is changed.
struct script_result {
    msf_content content;
    std::vector<std::uint32_t> items;
    std::string product;
    // Also the value left when the DUT text does not convert.
    std::uint32_t device_key = 0xFFFFFFFF;
    // Without a value the script has no such item, and load_script leaves APP_OPERATION_MODE as it
    // is.
    std::optional<bool> app_operation_mode;     // item 9850
    // Without a value the field keeps the state that the loaded column gave it.
    std::optional<bool> accessory_sn_enabled;   // item 590
    bool has_device_name = false;               // item 595
    // The prefix, the length and the editable flag are filled only together with has_device_name.
    std::string prefix;
    std::uint32_t sn_length = 0;
    bool prefix_editable = false;
    // Without a value the script did not give ENABLE_SECOND_NAME, and the key stays at the false
    // that load_script writes first.
    std::optional<bool> second_name;
};

// Returns an empty string on success, else the first error found. On an error the result may be
// half filled, so the caller must drop it. Nothing here writes a control or a datacenter key,
// which is what lets load_script fail without a trace on the page.
std::string read_script(const std::string& path, script_result& result)
{
    script_base script;
    if (std::string error = script.load(path); !error.empty())
        return error;
    result.content = narrow_script(zvbttool::msf_content{script.header(), script.items(), script.ext_data()});
    for (const auto& [item, text] : result.content.items)
        result.items.push_back(item);

    const auto rf_in_device = header_value(result.content, msf_header_rf_in_device);
    if (!rf_in_device)
        return "NO RFINDEVICE infomation in MSF file";
    if (!check_rf_items(*rf_in_device, result.items))
        return "Not Select Any RF Test Item  in MSF file!";
    const auto product = header_value(result.content, "PRODUCTNAME");
    if (!product)
        return "NO Product infomation in MSF file";
    result.product = *product;
    const auto dut = header_value(result.content, msf_header_dut);
    if (!dut)
        return "NO DUT infomation in MSF file";
    // A DUT text that is not wholly hexadecimal is no error here: the key becomes 0xFFFFFFFF and
    // the load goes on.
    result.device_key = text_to_uint(*dut, 16, 0xFFFFFFFF, 0);

    const auto& items = result.content.items;
    if (const auto it = items.find(item_permission); it != items.end()) {
        get_trace_printer()("[INFO] check Permission");
        zvparser params(it->second);
        std::string mode;
        std::string status;
        if (!params.parse() || !params.get_string("OPERATION_MODE", mode) || !params.get_string("PERMISSION_STATUS", status))
            return "get permission operation mode failed";
        // Both texts must match, without regard to case. Any other pair gives false, which is a
        // stored answer and differs from the item being absent.
        result.app_operation_mode = iequals(mode, "Verify Only") && iequals(status, "Has Permission");
    }
    if (const auto it = items.find(accessory_sn_item); it != items.end()) {
        get_trace_printer()("[INFO] check accessory serial number");
        zvparser params(it->second);
        std::string option;
        if (!params.parse() || !params.get_string("OPTION", option))
            return "get accessory serial number failed";
        // Any OPTION other than AUTOSN reads as false, which disables the accessory serial number
        // field on commit.
        result.accessory_sn_enabled = iequals(option, "AUTOSN");
    }
    if (const auto it = items.find(device_name_sn_item); it != items.end()) {
        result.has_device_name = true;
        zvparser params(it->second);
        const bool parsed = params.parse();
        if (!parsed || !params.get_string("PREFIX", result.prefix))
            return "get PREFIX failed";
        if (!params.get_ulong("SN_LENGTH", result.sn_length, 10))
            return "get SN_LENGTH failed";
        if (!params.get_bool("PARAM_ENABLE_MODIFY", result.prefix_editable))
            return "get PARAM_ENABLE_MODIFY failed";
        // The one optional parameter of this item: when it cannot be read the load continues,
        // while a failure of the three before it refuses the script.
        bool second = false;
        if (params.get_bool("ENABLE_SECOND_NAME", second))
            result.second_name = second;
    }
    return {};
}

}  // namespace

bool check_rf_items(const std::string& rf_in_device, const std::vector<std::uint32_t>& items)
{
    // The limit doubles as the failure value, so an empty or non-numeric text comes back as
    // 0xFFFFFFFF. Turned into 0 it reaches the default case, which accepts any items, even none.
    std::uint32_t id = text_to_uint(rf_in_device, 10, 0xFFFFFFFF, 0);
    if (id == 0xFFFFFFFF)
        id = 0;
    switch (id) {
    case 2001:
    case 2002:
        return any_listed(common_rf_items, items) || any_listed(mt8852_rf_items, items);
    case 2401:
        return any_listed(common_rf_items, items) || any_listed(n4010a_rf_items, items);
    case 2501:
        return any_listed(common_rf_items, items) || any_listed(iqflex_rf_items, items);
    default:
        return true;
    }
}

bool log_folder_usable(const std::string& folder, std::string& reason)
{
    namespace fs = std::filesystem;
    // The overloads that take an error code report a failure there instead of throwing, so a bad
    // path ends as a reason text.
    std::error_code error;
    const fs::path path(folder);
    if (!fs::exists(path, error)) {
        fs::create_directories(path, error);
        if (error) {
            reason = error.message();
            return false;
        }
    }
    // A folder that exists may still refuse the log's files, and a file is no folder.
    reason = log_folder_reason(folder);
    return reason.empty();
}

// Meant to be asked after log_folder_usable has refused, since that call may have created the
// folder. With a plain file at the path, is_directory is false and the text says that the path
// cannot be created.
const char* log_folder_refusal_title(const std::string& folder)
{
    std::error_code error;
    return std::filesystem::is_directory(folder, error) ? text_log_folder_takes_no_row : text_log_path_not_created;
}

system_form::system_form()
{
    add(sys_script_path, control_kind::edit);
    add(sys_product_name, control_kind::edit);
    add(sys_device_name, control_kind::edit);
    add(sys_load_file, control_kind::button, L"LOAD FILE");
    add(sys_save_log, control_kind::check, L"Save Output Log");
    add(sys_log_folder, control_kind::edit);
    add(sys_browse_log, control_kind::button, L"BROWSE");
    add(sys_dump_eeprom, control_kind::check, L"Enable Dump EEPROM or Info.Block When The Test Is Successful");
    add(sys_pass_alarm, control_kind::check, L"Enable Pass Alarm");
    add(sys_fail_alarm, control_kind::check, L"Enable Failure Alarm");
    add(sys_check_calibration, control_kind::check, L"Check Calibration Flag").visible = false;
    add(sys_serial_number, control_kind::edit);
    add(sys_accessory_sn, control_kind::edit);
    add(sys_customer_prefix, control_kind::edit);
    add(sys_device_name_sn, control_kind::edit);
    add(sys_change_password, control_kind::button, L"CHANGE");
    add(sys_messages, control_kind::list);
}

// Overwrites the state of every control in the table, including those a script switches one by
// one. Enables that depend on the script therefore have to come after this call, as in
// load_script.
void system_form::set_column(system_column column)
{
    for (const auto& row : system_control_states) {
        const bool on = column == system_column::start     ? row.start
                        : column == system_column::applied ? row.applied
                                                           : row.loaded;
        enable_control(on, row.id, *this);
    }
}

void system_form::add_message(const std::string& text)
{
    // New lines go on top, so a heading that should stand above its detail is added after it.
    auto& entries = control(sys_messages)->entries;
    entries.insert(entries.begin(), to_wide(text));
}

void system_form::load()
{
    set_control_text(sys_serial_number, *this, L"0");
    // Must come before restore_settings, which can move the page on to the loaded or applied
    // column; afterwards it would undo that.
    set_column(system_column::start);
    restore_settings();
    const std::string folder = get_logger_path();
    std::error_code error;
    if (!folder.empty() && !std::filesystem::is_directory(folder, error))
        std::filesystem::create_directories(folder, error);   // a failure shows when the page is left
    set_control_text_a(folder, sys_log_folder, *this);
}

void system_form::restore_settings()
{
    // Runs before the refusals are added because a successful load_script clears the message list
    // and would wipe them.
    restore_saved_script();
    // The log's next S/N that does not read: APPLY with the log on is
    // refused until a start reads it. The own file that does not read:
    // nothing is handed out. Listed last, so they stand first.
    if (std::string refusal = log_serial_start_refusal(); !refusal.empty())
        add_message(refusal);
    if (std::string refusal = own_file_refusal(); !refusal.empty())
        add_message(refusal);
}

void system_form::restore_saved_script()
{
    std::string script_refusal;
    // On false no script is loaded, even if a path is stored. At most one of the two headings is
    // shown: the unreadable file is tested first and returns before the seal text can be added.
    if (!load_env_settings(&script_refusal)) {
        // A store that names a script but whose seal does not match, or a
        // settings file that stands but does not read: the station runs on
        // its defaults, and says so, with why on the line after; a script
        // that cannot be read is named on the line after these.
        if (!script_refusal.empty())
            add_message(script_refusal);
        if (const std::string why = read_settings_file().unreadable; !why.empty()) {
            add_message(why);
            add_message(std::string(text_settings_unreadable) + " " + platform::settings_store_file().string());
            return;
        }
        // The seal text appears only when the store names a script. Without a saved path the
        // station starts on defaults with no message.
        if (!reg_read_string(setting_value_name(STRI_MSF_PATH)).empty())
            add_message(std::string(text_settings_refused) + " " + platform::settings_store_file().string());
        return;
    }
    // An absent or empty path means no script to restore and is not reported.
    std::string path;
    if (!dc_get_string(STRI_MSF_PATH, path) || path.empty())
        return;
    if (std::string error = load_script(path); !error.empty()) {
        add_message(error);
        return;
    }
    // Needed after the load because load_script sets the enable states but does not fill in the
    // counters, the stored switches or the log folder.
    update_controls();
}

namespace {

// The counter fields left in this order: their longest text, their
// messages, and the counter each sets.
struct counter_field {
    int id;
    std::size_t digits;
    const wchar_t* empty;
    const wchar_t* too_long;
    const wchar_t* not_a_number;
    int kind;   // 0: the log serial number, else make_serial_number's kind
};

// The row order is both the order of checking and the index into counters_shown_, so rows and
// array must stay in step.
constexpr counter_field counter_fields[] = {
    {sys_serial_number, serial_number_digits, L"S/N is empty", L"S/N length > 16", L"Get S/N value failed", 0},
    {sys_accessory_sn, accessory_sn_digits, L"The accessory serial number is empty",
     L"Accessory serial number Length over range", L"get Accessory serial number information failed.",
     serial_kind_accessory},
    {sys_device_name_sn, serial_number_digits, L"The Start of Device Name Serial Number is empty",
     L"The Start of Device Name Serial Number is too long", L"The Device Name Serial Number format error",
     serial_kind_device_name},
};

}  // namespace

void system_form::update_controls()
{
    // The counters are refreshed even while applied; only the switches and the log folder are
    // skipped then. The exact text shown is kept, so that store_numbers can tell an untouched
    // field from a typed one.
    for (std::size_t at = 0; at < std::size(counter_fields); ++at) {
        std::uint64_t value = 0;
        if (counter_fields[at].kind == 0)
            access_serial_num(serial_op_get, value);
        else
            make_serial_number(counter_fields[at].kind, serial_op_get, value);
        counters_shown_[at] = format_string("%llu", static_cast<unsigned long long>(value));
        set_control_text_a(counters_shown_[at], counter_fields[at].id, *this);
    }
    if (applied()) {
        set_column(system_column::applied);
        return;
    }
    // A key that is missing counts as off, so no check mark survives from an earlier state.
    const auto show = [this](int id, const std::string& key) {
        bool on = false;
        control(id)->check = dc_get_bool(key, on) && on ? check_checked : check_unchecked;
    };
    show(sys_save_log, BOOL_ENABLE_LOGGER);
    show(sys_fail_alarm, BOOL_ENABLE_FAIL_ALARM);
    control(sys_check_calibration)->check = check_unchecked;
    show(sys_pass_alarm, BOOL_ENABLE_PASS_ALARM);
    show(sys_dump_eeprom, BOOL_EEPROM_ENABLE_DUMP);
    set_control_text_a(get_logger_path(), sys_log_folder, *this);
    // Has to follow the show calls, because it reads the Save Output Log check and may clear the
    // dump check just set from its key.
    enable_log_controls();
}

void system_form::enable_log_controls()
{
    // The loaded column leaves BROWSE disabled, so this is what opens it, and only with the log
    // on.
    const bool on = is_checked(sys_save_log, *this) && script_loaded_;
    enable_control(on, sys_browse_log, *this);
    enable_control(on, sys_dump_eeprom, *this);
    // Clearing the check matters beyond looks: kill_active stores it, so with the log off the dump
    // is stored as off too.
    if (!on)
        control(sys_dump_eeprom)->check = check_unchecked;
}

// Works in two phases: read_script checks everything into a local result, then the commit below
// runs without another way to fail. A new check belongs in read_script, since an error returned
// after the commit starts would leave the page and the keys half changed.
std::string system_form::load_script(const std::string& path)
{
    script_result result;
    if (std::string error = read_script(path, result); !error.empty())
        return error;

    // The script is good: commit it in the page's order.
    control(sys_messages)->entries.clear();
    // Stays false until the script is published near the end, so script_loaded() does not report a
    // load that is still under way.
    script_loaded_ = false;
    set_column(system_column::start);
    set_control_text_a(result.product, sys_product_name, *this);
    dc_set_string(PRODUCT_NAME, result.product);
    set_control_text(sys_device_name, *this, zvbtdev::device_name_of(result.device_key));
    dc_set_size(DEVICE_ID, result.device_key);
    if (std::find(std::begin(high_baud_device_keys), std::end(high_baud_device_keys), result.device_key)
        != std::end(high_baud_device_keys))
        dc_set_bool(HIGH_BAUDRATE, true);
    if (result.app_operation_mode)
        dc_set_bool(APP_OPERATION_MODE, *result.app_operation_mode);
    // Sets the common state for a loaded script. The enables below refine it for this script's
    // items and would be lost if this call came later.
    set_column(system_column::loaded);
    if (result.accessory_sn_enabled)
        enable_control(*result.accessory_sn_enabled, sys_accessory_sn, *this);
    enable_control(false, sys_device_name_sn, *this);
    enable_control(false, sys_customer_prefix, *this);
    // Reset to the state of a script without item 595 before the item is applied, so that neither
    // the second name nor the length of an earlier script carries over.
    dc_set_bool(DC_BOOL_SUPPORT_TWO_DEV_NAME, false);
    sn_length_ = 0;
    if (!result.has_device_name) {
        set_control_text(sys_customer_prefix, *this, L"");
    } else {
        sn_length_ = result.sn_length;
        set_control_text_a(result.prefix, sys_customer_prefix, *this);
        enable_control(true, sys_device_name_sn, *this);
        enable_control(result.prefix_editable, sys_customer_prefix, *this);
        if (result.second_name)
            dc_set_bool(DC_BOOL_SUPPORT_TWO_DEV_NAME, *result.second_name);
    }
    set_control_text_a(path, sys_script_path, *this);
    if (show_pages)
        show_pages(show_pending_pages);
    // While applied() holds, update_controls shows the applied column and kill_active stores
    // nothing. The flag is therefore cleared and read again as part of the load.
    dc_set_bool(APPLIED, false);
    read_applied();
    init_bin_base(result.items);
    dc_set_string(STRI_MSF_PATH, path);
    publish_msf_to_dc(result.content);
    script_loaded_ = true;
    add_message(text_script_loaded);
    return {};
}

// Three cases for the address keys: with no type stored, the type becomes no-write and the count
// 1000; with a type other than range, the type stays and the count becomes 1000; with a range,
// both are left to mirror_bd_address_range.
void system_form::after_script_load()
{
    dc_set_size(SIZE_NFC_USER_DEF_SIZE, 0);
    std::uint32_t mode = 0;
    if (!dc_get_size(SIZE_BTADDR_TYPE, mode)) {
        dc_set_size(SIZE_BTADDR_TYPE, address_mode_no_write);
        dc_set_size(SIZE_BTADDR_COUNT, bd_address_count_after_load);
    } else if (mode != address_mode_range) {
        dc_set_size(SIZE_BTADDR_COUNT, bd_address_count_after_load);
    } else {
        // The page shows the range as it continues: from the next address,
        // what is left of it.
        get_trace_printer()("[INFO] update bt address : range");
        mirror_bd_address_range();
    }
    dc_remove_element(SLT_HANDLER_PTR);
    dc_set_string(MANUFACTURE_INFO, "");
    release_site_objects();
}


std::optional<std::wstring> system_form::store_numbers()
{
    // Both arrays are walked with one index, so a row added to counter_fields without room in
    // counters_shown_ stops the build.
    static_assert(std::size(counter_fields) == std::tuple_size_v<decltype(counters_shown_)>);
    for (std::size_t at = 0; at < std::size(counter_fields); ++at) {
        const counter_field& field = counter_fields[at];
        const std::string text = get_control_text(field.id, *this);
        if (text.empty())
            return field.empty;
        if (text.size() > field.digits)
            return field.too_long;
        // The length was checked just above, so at most 16 digits arrive here, which fits in 64
        // bits.
        auto number = decimal_counter(text);
        if (!number)
            return field.not_a_number;
        // Only a number typed is set: the one shown unchanged goes on from
        // the counter's own, which may be ahead of the page.
        if (text == counters_shown_[at])
            continue;
        if (field.kind == 0)
            access_serial_num(serial_op_set, *number);
        else
            make_serial_number(field.kind, serial_op_set, *number);
    }

    const std::wstring& prefix = control(sys_customer_prefix)->text;
    // The prefix counts in wide characters. With an SN_LENGTH of 12, a prefix of 20 gives 32 and
    // passes, while 21 gives 33 and is refused. Without item 595 the length is 0 and the prefix
    // alone may fill all 32.
    if (prefix.size() + sn_length_ > device_name_prefix_room)
        return L"Customer Prefix + SN length > 32";
    dc_set_string(STRI_DEV_NAME_PREFIX, zvbttool::to_multibyte(prefix));
    return std::nullopt;
}

// While applied, the page may be left at once and nothing is stored. Otherwise the numbers are
// handled first, then the log folder, then the switches; the first refusal keeps the user on the
// page with its text.
page_form::leave_result system_form::kill_active()
{
    if (applied())
        return {};
    if (auto failure = store_numbers())
        return {false, std::move(*failure)};
    const bool logging = is_checked(sys_save_log, *this);
    const std::string folder = zvbttool::to_multibyte(control(sys_log_folder)->text);
    if (logging && folder.empty())
        return {false, to_wide(text_log_path_empty)};
    // Every CSV row would be lost in a folder that cannot take files.
    std::string reason;
    // Checked, and created if missing, only with the log on. With it off, the folder text is
    // stored below as it stands, even when empty.
    if (logging && !log_folder_usable(folder, reason))
        return {false, to_wide(std::string(log_folder_refusal_title(folder)) + "\n" + folder + ": " + reason)};
    dc_set_bool(BOOL_ENABLE_LOGGER, logging);
    dc_set_string(STRI_LOGGER_PATH, folder);
    dc_set_bool(BOOL_ENABLE_FAIL_ALARM, is_checked(sys_fail_alarm, *this));
    dc_set_bool(BOOL_ENABLE_PASS_ALARM, is_checked(sys_pass_alarm, *this));
    dc_set_bool(BOOL_EEPROM_ENABLE_DUMP, is_checked(sys_dump_eeprom, *this));
    return {};
}

}  // namespace zvbttool::benchrun
