#pragma once
// The configuration dialog's controls as plain values, and every decision the
// dialog makes on them: the control table, the lists, which controls are
// usable, ShowSettings (map -> controls) and ValidateSettings (controls ->
// map). The dialog renders a configure_form and reads the operator's changes
// back into it; tests drive these functions without a window.

#include <string>
#include <vector>

#include "burnix/settings_keys.h"
#include "zvbttool/util/settings_map.h"

namespace burnix {

// The ten baud and block-size texts of every baud list, and the one selected.
inline constexpr const char* baud_texts[] = {
    "460800:32", "460800:240", "230400:32", "230400:240", "115200:32",
    "115200:240", "57600:32", "57600:240", "38400:32", "38400:240",
};
inline constexpr int baud_default_index = 4;

inline constexpr const char* write_mode_texts[] = {"BOOT Mode", "VODX Mode"};

// The supported-item indicator: a header row and one row per write mode.
inline constexpr const char* support_items[] = {"ITEM", "15", "20", "500", "550", "580", "9705", "9850", "9870"};
inline constexpr const char* support_boot[] = {"BOOT", "YES", "YES", "YES", "YES", "YES", "YES", "NO", "NO"};
inline constexpr const char* support_vodx[] = {"VODX", "NO", "NO", "YES", "YES", "YES", "YES", "YES", "YES"};

inline constexpr const char* text_select_msf = "Please Select MSF File!";
inline constexpr const char* text_select_port = "Please Select COM Port";
inline constexpr const char* text_same_port = "DEVICE%d and DEVICE%d use port is same";
inline constexpr const char* text_port_not_found = "DEVICE%d port %s cannot be found on this machine";

// A drop-down list: its entries, the selected index (-1: none) and whether it is usable.
struct combo_state {
    std::vector<std::string> items;
    int index = -1;
    bool enabled = true;

    // The selected entry's text, empty without a selection.
    std::string text() const;
};

struct device_form {
    bool ticked = false;
    bool usable = false;  // check box and port list
    combo_state port;
    combo_state baud;
};

struct configure_form {
    std::vector<std::string> listed_ports;  // the port enumeration the dialog started with
    std::string script_path;  // 1109
    combo_state write_mode;   // 1105
    device_form devices[zvbttool::device_slot_count];
    bool log_directory = false;     // 1091
    bool log_browse_enabled = false;  // 1075
    std::string log_folder;         // 1076
    bool alarm = false;             // 1080
};

// The control set-up of the dialog's start, before the map is shown: the
// sorted port list in every port list (first entry selected), the baud lists
// at "115200:32" and disabled, the device controls disabled, BOOT selected,
// the log folder of key 4.
void init_form(configure_form& form, const std::vector<std::string>& ports, const zvbttool::settings_map& settings);

// Selects the first entry equal to text (whole, ignoring case); false when none is (the selection stays).
[[nodiscard]] bool SelectComboText(combo_state& combo, const std::string& text);
void EnableDeviceControls(configure_form& form, bool enable);
void DisableBaudLists(configure_form& form);
// In every baud list the first entry beginning with text (ignoring case); none: no selection.
void SelectBaudLists(configure_form& form, const std::string& text);
// VODX: "VODX Mode" selected and the list held; BOOT: "BOOT Mode", the list
// usable. Then the baud lists at "115200:32" and the device controls usable.
[[nodiscard]] bool SelectWriteMode(configure_form& form, bool vodx);
// "Log Directory" ticked or not: the log Browse button follows it.
void OnLogDirectory(configure_form& form, bool ticked);

// Ports named by enabled devices of the map that the port lists lack but that
// exist as terminal devices on this machine (a link under /dev/serial, a
// pseudo-terminal): they are added to every port list so the map can be shown.
std::vector<std::string> extra_ports(const configure_form& form, const zvbttool::settings_map& settings);

// Shows the map in the controls, only when key 3 (script path) is set. A
// ticked device shows the port the map names; a port this machine lacks is
// added to that device's own list, so the operator sees what the map holds.
void ShowSettings(configure_form& form, const zvbttool::settings_map& settings);

// Copies the controls into the map; an error text, empty when all is well.
[[nodiscard]] std::string ValidateSettings(const configure_form& form, zvbttool::settings_map& settings);

// The first ticked device whose port is neither in the enumeration the dialog
// started with nor a terminal device on this machine now, as an error text
// naming the device and the port; empty when every port can be found.
[[nodiscard]] std::string FindMissingPort(const configure_form& form);

// Apply's check of the controls: ValidateSettings, then every ticked device's
// port must be found (a port plugged in after the dialog opened is found).
[[nodiscard]] std::string ValidateApply(const configure_form& form, zvbttool::settings_map& settings);

}  // namespace burnix
