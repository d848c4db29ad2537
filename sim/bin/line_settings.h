#pragma once
// The flash programmer's settings for a simulated line, written with the
// programmer's own keys so the file vline writes is the one burnix reads. A
// sample writer may use a program's engine; the simulator library may not.

#include <filesystem>
#include <string>
#include <vector>

#include "burnix/settings_keys.h"
#include "sim/line/sim_line.h"
#include "zvbttool/util/settings_map.h"

namespace zvsim {

static_assert(line_max_devices == zvbttool::device_slot_count, "a line fills the programmer's slots");

// The operator's settings for the line: device n on ports[n] at "115200:32",
// the other slots off, logging on into log_folder, BOOT mode, the script.
inline zvbttool::settings_map line_settings(const std::vector<std::string>& ports, const std::filesystem::path& script,
                                            const std::filesystem::path& log_folder)
{
    // The flash programmer's own keys: the line writes the file the programmer reads.
    using namespace zvbttool;
    settings_map settings;
    for (int n = 0; n < device_slot_count; ++n) {
        const auto slot = static_cast<std::size_t>(n);
        settings[key_port(n)] = slot < ports.size() ? ports[slot] : std::string("COM1");
        settings[key_baudrate(n)] = "115200:32";
        settings[key_enable(n)] = slot < ports.size() ? "on" : "off";
    }
    settings[key_write_mode] = "0";
    settings[key_msf_path] = script.string();
    settings[key_log_path] = log_folder.string();
    settings[key_log_enable] = "on";
    settings[key_alarm] = "off";
    return settings;
}

}  // namespace zvsim
