#pragma once
// One station on a settings folder. Every station reads its settings and its
// Bluetooth address range once and writes them whole from its own copy, so a
// second station on the same settings file would drop the first one's saved
// addresses (and give one of them again), its settings and its log serial
// number. A station therefore holds a lock on its settings folder for its
// whole life (platform/instance_lock.h on a file beside the settings file,
// freed by the kernel at any end of the process, a SIGKILL too), and a
// second station on the folder refuses to start. The lock is not the
// store's per-write lock beside the settings file, which every write of the
// holder itself takes.

#include <filesystem>
#include <string>

#include "zvbttool/platform/instance_lock.h"

namespace zvbttool::benchrun {

// The file the station holds locked: "Benchrun2.station.lock" beside the
// settings file (platform::settings_store_file).
std::filesystem::path station_lock_file();

// What a station's start made of the lock.
struct station_settings_lock {
    platform::instance_lock lock;   // held while this lives, when taken
    // Another station holds the folder: why this one must not start, naming
    // the settings file, and on a second line how to run a second station.
    // Empty otherwise.
    std::string refusal;
    // The lock could not be taken for another reason (its file cannot be
    // made): the file and why. The station starts; a second station on the
    // folder would not be refused. Empty otherwise.
    std::string unguarded;
};

// Takes the lock on the settings folder of the store's root as it stands.
[[nodiscard]] station_settings_lock lock_station_settings();

}  // namespace zvbttool::benchrun
