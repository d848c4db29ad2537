#pragma once
// The SYSTEM page (dialog 142) without a window: it loads the MP script that
// every other page depends on, fills the datacenter with what the script
// says, brings in the other seven pages, and edits the station-wide settings
// (log folder, alarms, EEPROM dump, serial numbers, device-name prefix).
//
// A script load changes nothing until it has succeeded: load_script reads and
// checks the whole script into a local result first (header, device key,
// flags, items 590, 595 and 9850) and only then commits it, so a failed load
// leaves every key, the published script, APPLIED, the site objects and the
// controls as they were. At start, where no message box is shown, a failed
// load and refused saved settings are listed in 1211.
//
// Leaving the page stores field by field: a later refusal keeps the stores
// of the earlier fields (kill_active).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "benchrun/apply/page_form.h"

namespace zvbttool::benchrun {

// Controls of the page.
enum system_control : int {
    sys_pass_alarm = 1003,
    sys_dump_eeprom = 1004,
    sys_load_file = 1067,
    sys_save_log = 1175,
    sys_browse_log = 1180,
    sys_change_password = 1197,
    sys_script_path = 1203,
    sys_product_name = 1204,
    sys_fail_alarm = 1205,
    sys_check_calibration = 1206,   // hidden; never stored
    sys_log_folder = 1209,
    sys_messages = 1211,
    sys_serial_number = 1246,
    sys_device_name = 1247,
    sys_accessory_sn = 1254,
    sys_device_name_sn = 1255,
    sys_customer_prefix = 1256,
};

// The enable table: one row per control, its state before a script is loaded
// (and at the start of a load), while applied, and with a script loaded.
struct system_control_row {
    int id;
    bool start;
    bool applied;
    bool loaded;
};

// control      start applied loaded
inline constexpr system_control_row system_control_states[] = {
    {sys_save_log, false, false, true},
    {sys_browse_log, false, false, false},
    {sys_dump_eeprom, false, false, true},
    {sys_pass_alarm, false, false, true},
    {sys_fail_alarm, false, false, true},
    {sys_check_calibration, false, false, true},
    {sys_load_file, true, true, true},
    {sys_change_password, false, true, true},
    {sys_serial_number, false, false, true},
    {sys_accessory_sn, false, false, false},
    {sys_device_name_sn, false, false, false},
    {sys_customer_prefix, false, false, false},
};

enum class system_column { start, applied, loaded };

// Whether the script's items fit the RF instrument its RFINDEVICE names: the
// MT8852A/B, N4010A and IQflex need an item of the common RF list or of their
// own list; any other id (a text that is not wholly a number counts as 0)
// needs none.
[[nodiscard]] bool check_rf_items(const std::string& rf_in_device, const std::vector<std::uint32_t>& items);

// Texts of the page.
inline constexpr const char* text_script_loaded = "LOAD SCRIPT SUCCESS";
inline constexpr const wchar_t* text_script_has_loaded = L"The script file has loaded";
inline constexpr const wchar_t* text_success_caption = L"SUCCESS";
inline constexpr const char* msf_file_filter = "ZVKM MP Script File (*.msf)|*.msf|All file (*.*)|*.*||";
inline constexpr const char* text_log_path_not_created = "Log path can not be created, please check!";
inline constexpr const char* text_log_folder_takes_no_row = "The log folder cannot take a row, please check!";
inline constexpr const char* text_log_path_empty = "Log path is empty, please check!";
inline constexpr const char* text_settings_refused = "The saved settings do not match their seal; defaults are used:";
inline constexpr const char* text_settings_unreadable = "The saved settings cannot be read; defaults are used:";

class system_form final : public page_form {
public:
    system_form();

    // The sheet's show_pages (mode 1 brings in the other pages).
    std::function<void(int mode)> show_pages;

    // OnInitDialog's steps: "0" in the serial number, the start column,
    // restore_settings, the log folder created when missing and shown.
    void load() override;
    // At start: the saved settings and, when they hold one, the last script.
    // A refusal of either is listed in 1211 (a script the settings name
    // that cannot be read on a line after the seal's), and so are a
    // settings file that stands but does not read (its load refused, or a
    // NUL byte in it), naming the file and, on the line after, why, and a
    // log's next S/N in the settings file that does not read
    // (log_serial_start_refusal).
    void restore_settings();
    // Shown: update_controls.
    void show() override { update_controls(); }
    // Counters into their fields; the applied column while applied, else the
    // stored switches and the log folder.
    void update_controls();
    // BROWSE and the dump option follow "Save Output Log" once a script is loaded.
    void enable_log_controls();
    // Empty on success, else the first error; nothing changes on failure.
    std::string load_script(const std::string& path);
    // After LOAD FILE (not at start): address count and type, handler,
    // manufacture information and the site objects of the last apply.
    void after_script_load();
    // Sets every table control to a column.
    void set_column(system_column column);

    leave_result kill_active() override;

    [[nodiscard]] bool script_loaded() const { return script_loaded_; }
    [[nodiscard]] std::uint32_t sn_length() const { return sn_length_; }
    // The messages of 1211, newest first.
    const std::vector<std::wstring>& messages() const { return control(sys_messages)->entries; }

private:
    void add_message(const std::string& text);
    // The saved settings and their script; a refusal of either listed.
    void restore_saved_script();
    // Steps 1 to 4 of leaving; the first failure's text, earlier stores kept.
    std::optional<std::wstring> store_numbers();

    bool script_loaded_ = false;
    std::uint32_t sn_length_ = 0;
    // The counters' texts as the page last showed them (the log's S/N, the
    // accessory's and the device name's, in the order they are left): a
    // field left so is no number typed, and the counters keep their own
    // (moved on since, merged, or kept ahead in the station's own file).
    std::array<std::string, 3> counters_shown_;
};

// Whether a log folder exists or can be created and takes a new file; the
// reason when it cannot.
bool log_folder_usable(const std::string& folder, std::string& reason);

// The first line of the refusal of a folder log_folder_usable refused: the
// folder stands but takes no row (a full disk, no new file) or it cannot be
// created (a file in its place, a missing or locked parent).
[[nodiscard]] const char* log_folder_refusal_title(const std::string& folder);

}  // namespace zvbttool::benchrun
