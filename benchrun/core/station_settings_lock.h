#pragma once
// One station on a settings folder. Every station reads its settings and its
// Bluetooth address range once and writes them whole from its own copy, so a
// second station on the same settings file would drop the first one's saved
// addresses (and give one of them again), its settings and its log serial
// number. A station therefore holds a lock on its settings folder for its
// whole life: platform/instance_lock.h on the folder of the file the store
// writes (where a link at the file's name leads, so two config folders whose
// Benchrun2.ini is one file are one station), freed by the kernel at any end
// of the process (a SIGKILL too). The folder itself is locked, not a file in
// it, so nothing that stands at a name in it or is removed from it lets a
// second station in, and nothing is made or opened through a link at such a
// name. The lock is not the store's per-write lock beside the settings file,
// which every write of the holder itself takes.
//
// A station that cannot have the lock does not start, and says where, why
// and what to do, as a second station does. The one exception is a station
// whose settings folder cannot be made, so that it could not save either: it
// starts without the lock, and every save of the store asks for the lock
// first (station_settings_save_refusal), which is refused while it cannot be
// had.

#include <filesystem>
#include <string>

#include "zvbttool/platform/instance_lock.h"

namespace zvbttool::benchrun {

// The folder the station holds locked: the folder of the file the store
// writes (platform::settings_store_file, or the file a link there leads to).
// Empty, with *error set, when a link there leads nowhere.
std::filesystem::path station_lock_folder(int* error);

// What a station's start made of the lock.
struct station_settings_lock {
    platform::instance_lock lock;   // held while this lives, when taken
    // The station must not start: another station holds the folder (the
    // settings file, and on a second line how to run a second station), or
    // the folder cannot be locked (the folder and why, and on a second line
    // what to do). Empty otherwise.
    std::string refusal;
    // The station starts without the lock: its settings folder cannot be
    // made (or the link at the settings file leads nowhere), so nothing
    // could be saved either; the place and why, and on a second line what to
    // do. Its window says so when it first shows. Empty otherwise.
    std::string unsaved;
};

// Takes the lock on the settings folder of the store's root as it stands,
// making the folder when it is missing.
[[nodiscard]] station_settings_lock lock_station_settings();

// While it lives, the lock is the station's own for every save of the store
// in this process (station_settings_save_refusal); the station's program
// holds one for its whole run, from before its window is made until after
// the window's last save.
class station_saves_scope {
public:
    explicit station_saves_scope(station_settings_lock& settings);
    ~station_saves_scope();
    station_saves_scope(const station_saves_scope&) = delete;
    station_saves_scope& operator=(const station_saves_scope&) = delete;
};

// Asked before each save of the store (APPLY's, a Bluetooth address handed
// out, the settings saved at the close, the password): empty when the save
// may go on, because the station's lock is held (taken now, when its start
// could not) or no station runs in this process (a tool or a test writing
// the store). Otherwise why the save is refused: another station's hold as
// a second station's start is refused, or the folder that cannot be made or
// locked, why and what to do. Thread-safe; it takes no other lock.
[[nodiscard]] std::string station_settings_save_refusal();

}  // namespace zvbttool::benchrun
