/*
 * Fills a configure_form, lays a stored settings map over it and writes it back, with no window
 * involved. init_form has to run first, because ShowSettings, extra_ports and FindMissingPort work
 * on the lists it fills. On Apply, ValidateApply copies the form into the map through
 * ValidateSettings and then looks for the ports with FindMissingPort. Errors travel as texts,
 * empty meaning success, and a list index of -1 stands for no selection.
 */
#include "burnix/ui/configure_form.h"

#include <algorithm>
#include <filesystem>

#include "burnix/flash_config.h"
#include "zvbttool/ui/pickers.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/trace.h"

namespace burnix {

using zvbttool::ui::folder_display_text;

using zvbttool::settings_map;

namespace {

// A return inside the visitor ends only that device's turn, not the loop, so a visitor that must
// stop early has to remember this itself, as ValidateSettings does with its error text.
template <typename Visit>
void for_each_device(Visit visit)
{
    for (int n = 0; n < zvbttool::device_slot_count; ++n)
        visit(n);
}

bool read_flag(const settings_map& settings, int key)
{
    bool value = false;
    // Absent or unreadable: the value it starts with stands.
    (void)zvbttool::settings_get_bool(settings, key, value);
    return value;
}

std::string read_text(const settings_map& settings, int key)
{
    std::string text;
    // Absent or unreadable: the value it starts with stands.
    (void)zvbttool::settings_get_string(settings, key, text);
    return text;
}

// The error_code overload reports a failed lookup as false instead of throwing, so a path that
// does not exist is simply no terminal. Links are followed: a link that leads to a character
// device passes.
bool is_terminal_device(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::is_character_file(path, ec);
}

}  // namespace

// An index outside items, such as the -1 of an empty list, yields an empty text rather than an
// out-of-range read.
std::string combo_state::text() const
{
    if (index < 0 || index >= static_cast<int>(items.size()))
        return {};
    return items[static_cast<std::size_t>(index)];
}

void init_form(configure_form& form, const std::vector<std::string>& ports, const settings_map& settings)
{
    std::vector<std::string> sorted = ports;
    // The order is by character, not by number: COM10 comes before COM2, and the first entry after
    // sorting is the one preselected.
    std::sort(sorted.begin(), sorted.end());
    // Kept apart from the port lists because ShowSettings may append to those. FindMissingPort
    // needs the ports that were really enumerated, not an entry added only for display.
    form.listed_ports = sorted;
    for_each_device([&](int n) {
        device_form& device = form.devices[n];
        device.port.items = sorted;
        device.port.index = sorted.empty() ? -1 : 0;
        device.baud.items.assign(std::begin(baud_texts), std::end(baud_texts));
        device.baud.index = baud_default_index;
        device.baud.enabled = false;
    });
    EnableDeviceControls(form, false);
    form.write_mode.items.assign(std::begin(write_mode_texts), std::end(write_mode_texts));
    form.write_mode.index = 0;
    form.log_folder = read_text(settings, zvbttool::key_log_path);
}

bool SelectComboText(combo_state& combo, const std::string& text)
{
    for (std::size_t i = 0; i < combo.items.size(); ++i) {
        if (zvbttool::iequals(combo.items[i], text)) {
            combo.index = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

// Disabling also unticks every device and puts its port list back to the first entry. Enabling
// touches only the two usable flags, so ticks and selections survive it.
void EnableDeviceControls(configure_form& form, bool enable)
{
    for_each_device([&](int n) {
        device_form& device = form.devices[n];
        device.usable = enable;
        device.port.enabled = enable;
        if (!enable) {
            device.port.index = device.port.items.empty() ? -1 : 0;
            device.ticked = false;
        }
    });
}

void DisableBaudLists(configure_form& form)
{
    for_each_device([&](int n) { form.devices[n].baud.enabled = false; });
}

void SelectBaudLists(configure_form& form, const std::string& text)
{
    for_each_device([&](int n) {
        combo_state& baud = form.devices[n].baud;
        const auto it = std::find_if(baud.items.begin(), baud.items.end(),
                                     [&](const std::string& item) { return zvbttool::istarts_with(text, item); });
        // Each list is searched on its own: one without a match is traced and left without a
        // selection, and the next device still gets its turn.
        if (it == baud.items.end()) {
            zvbttool::get_trace_printer()("[ERROR] Search ComboBox fail");
            baud.index = -1;
            return;
        }
        baud.index = static_cast<int>(it - baud.items.begin());
    });
}

// A failed search returns before anything in the form changes, so the earlier mode and control
// states stand. With the standard texts, VODX selects index 1 and locks the list, and BOOT selects
// index 0 and leaves it usable.
bool SelectWriteMode(configure_form& form, bool vodx)
{
    const std::string wanted = vodx ? "VODX Mode" : "BOOT Mode";
    combo_state& list = form.write_mode;
    const auto it = std::find_if(list.items.begin(), list.items.end(),
                                 [&](const std::string& item) { return item.rfind(wanted, 0) == 0; });
    if (it == list.items.end()) {
        zvbttool::get_trace_printer()(vodx ? "[ERROR] Search VODX Mode fail" : "[ERROR] Search BOOT Mode fail");
        return false;
    }
    list.index = static_cast<int>(it - list.items.begin());
    list.enabled = !vodx;
    if (!vodx)
        DisableBaudLists(form);
    SelectBaudLists(form, baud_texts[baud_default_index]);
    EnableDeviceControls(form, true);
    return true;
}

void OnLogDirectory(configure_form& form, bool ticked)
{
    form.log_directory = ticked;
    form.log_browse_enabled = ticked;
}

std::vector<std::string> extra_ports(const configure_form& form, const settings_map& settings)
{
    std::vector<std::string> extra;
    const std::vector<std::string>& listed = form.devices[0].port.items;
    for_each_device([&](int n) {
        if (!read_flag(settings, zvbttool::key_enable(n)))
            return;
        const std::string port = read_text(settings, zvbttool::key_port(n));
        const auto known = [&](const std::string& item) { return zvbttool::iequals(item, port); };
        // Looking in extra as well keeps duplicates out: if two enabled devices both name the same
        // unlisted terminal, it is returned once.
        if (std::any_of(listed.begin(), listed.end(), known) || std::any_of(extra.begin(), extra.end(), known))
            return;
        if (is_terminal_device(port))
            extra.push_back(port);
    });
    return extra;
}

void ShowSettings(configure_form& form, const settings_map& settings)
{
    const std::string script = read_text(settings, zvbttool::key_msf_path);
    if (script.empty())
        return;
    form.script_path = script;

    // An absent or unreadable mode falls back to 0, BOOT. With two entries in the list, a stored 1
    // selects VODX, while 2 or more is past the end and leaves nothing selected.
    std::uint32_t mode = 0;
    if (!zvbttool::settings_get_uint(settings, zvbttool::key_write_mode, mode))
        mode = 0;
    form.write_mode.index = mode < form.write_mode.items.size() ? static_cast<int>(mode) : -1;

    // Done before the devices are handled, so that SelectComboText below finds these ports.
    // Otherwise each would be appended only to the list of the device that names it.
    for (const std::string& port : extra_ports(form, settings))
        for (device_form& device : form.devices)
            device.port.items.push_back(port);

    for_each_device([&](int n) {
        device_form& device = form.devices[n];
        device.ticked = read_flag(settings, zvbttool::key_enable(n));
        device.usable = true;
        device.port.enabled = true;
        if (!device.ticked)
            return;
        // A port this machine lacks is shown as the map names it; Apply refuses it.
        const std::string port = read_text(settings, zvbttool::key_port(n));
        if (SelectComboText(device.port, port))
            return;
        device.port.items.push_back(port);
        device.port.index = static_cast<int>(device.port.items.size()) - 1;
    });

    OnLogDirectory(form, read_flag(settings, zvbttool::key_log_enable));
    form.log_folder = folder_display_text(read_text(settings, zvbttool::key_log_path));
    form.alarm = read_flag(settings, zvbttool::key_alarm);
}

// Checks in order: script, then each device, then the tick count, and stops at the first error.
// Entries written before that error stay in settings, so a caller that needs the old map after a
// failure must pass a copy.
std::string ValidateSettings(const configure_form& form, settings_map& settings)
{
    if (form.script_path.empty())
        return text_select_msf;
    settings[zvbttool::key_msf_path] = form.script_path;
    zvbttool::settings_set_int(settings, zvbttool::key_write_mode, form.write_mode.index);

    std::string ports[zvbttool::device_slot_count];
    int ticked_count = 0;
    std::string error;
    for_each_device([&](int n) {
        if (!error.empty())
            return;
        const device_form& device = form.devices[n];
        zvbttool::settings_set_bool(settings, zvbttool::key_enable(n), device.ticked);
        // For an unticked device only the enable flag is written; the port and baud rate already
        // in the map are kept.
        if (!device.ticked)
            return;
        const std::string port = device.port.text();
        // Compares with the lower-numbered ticked devices only, whose ports are already filled in.
        // With devices 0 and 2 both on COM3, the match comes at n = 2, m = 0 and names DEVICE0 and
        // DEVICE2.
        for (int m = 0; m < n; ++m) {
            if (form.devices[m].ticked && ports[m] == port) {
                error = zvbttool::format_string(text_same_port, m, n);
                return;
            }
        }
        settings[zvbttool::key_port(n)] = port;
        ports[n] = port;
        settings[zvbttool::key_baudrate(n)] = device.baud.text();
        ++ticked_count;
    });
    if (!error.empty())
        return error;
    if (ticked_count == 0)
        return text_select_port;

    zvbttool::settings_set_bool(settings, zvbttool::key_log_enable, form.log_directory);
    settings[zvbttool::key_log_path] = form.log_folder;
    zvbttool::settings_set_bool(settings, zvbttool::key_alarm, form.alarm);
    return {};
}

std::string FindMissingPort(const configure_form& form)
{
    for (int n = 0; n < zvbttool::device_slot_count; ++n) {
        const device_form& device = form.devices[n];
        if (!device.ticked)
            continue;
        const std::string port = device.port.text();
        const auto listed = std::find(form.listed_ports.begin(), form.listed_ports.end(), port);
        // A port in the start-up enumeration passes without a look at the machine; any other must
        // exist as a character device now. An empty port fails both ways, so a ticked device
        // without a selection is reported.
        if ((port.empty() || listed == form.listed_ports.end()) && !is_terminal_device(port))
            return zvbttool::format_string(text_port_not_found, n, port.c_str());
    }
    return {};
}

// The map is already filled when the ports are looked up, so a missing port returns an error with
// settings updated.
std::string ValidateApply(const configure_form& form, settings_map& settings)
{
    const std::string error = ValidateSettings(form, settings);
    if (!error.empty())
        return error;
    return FindMissingPort(form);
}

}  // namespace burnix
