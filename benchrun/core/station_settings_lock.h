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
// which every write of the holder itself takes. A folder holds one station,
// whatever files stand in it.
//
// The lock holds the folder the settings file's path led to at the start,
// and every write of the store goes through that folder
// (platform::held_settings_folder): it lands there whatever has become of
// its path, and no folder is made. Before each save, and once more after
// its rename is flushed, the station looks where the path leads now
// (links followed): a folder moved aside and made again, restored from a
// copy or removed, or a link on the way pointed elsewhere, would let a
// second station lock the folder that now stands there while this one went
// on from its own copy. Such a save is refused (before) or its value
// withheld (after: the address is not given, the S/N not written in the
// row), and from then on every save of this station is refused, until it
// is started again on the folder as it then stands. The folder held also
// holds the settings file the station runs on (the file at the end of its
// links): moved or renamed away, nothing at its place, it is refused the
// same way, for good, since a station started where it went goes on from
// it; and so is a file a save replaced that still had a name just after
// its rename (where the file system takes no exchange: given a second
// name, or moved, between the save's last look and its rename: a stale
// copy), and the link the station started through replaced by a file of
// its own (a copy a station started again would run on). While the
// folder held stands, the refusal is that save's alone: a link at the
// settings file's name that leads to a missing file there, or to another
// file there, the link the station started through missing, what is not a
// regular file at the file's place, or a settings file that has gained a
// second name (a hard link, which the save's rename would break into a
// stale copy: the write looks again just before it renames); once the file
// is back as it was, APPLY lets the line go on. A settings file with a
// second name, or what is not a regular file there, is refused at the
// start too: a station on the other name would lock another folder.
//
// At the start, once the folder is held, the station looks at every
// temporary of its settings file there ("<file>.<pid>.<n>.tmp", whatever
// its pid: only the holder of the folder's lock writes there). A save ended
// by a kill leaves one: named before its rename, or, once an exchange put
// the file it replaced there, until its removal. One with one name is
// removed; one with another name (given a second name in the moment before
// the save's exchange, the station ended before it put it back) refuses
// the start, naming it and how to find the other name, which holds a stale
// copy.
//
// Once the folder is held the start also reads, through it, the settings
// file whole (held_settings_folder::kept: a write that finds nothing, or an
// empty file, at the name starts from it). The lock hands out the folder
// held (station_settings_folder); what else the station keeps there (its
// own file, own_values_store.h) is read and written through it by its
// owner.
//
// A station that cannot have the lock does not start, and says where, why
// and what to do, as a second station does. The one exception is a station
// whose settings file cannot be reached (its settings folder cannot be made:
// the folder above it not writable, or the config folder a link to a mount
// not yet there; or Benchrun2.ini a link that leads nowhere): it starts
// without the lock and on its defaults, its window says what makes the file
// reachable and that it must then be started again, and it saves nothing:
// its first save is refused, and every later one, as for a folder
// replaced, whatever stands there by then (the line's file back, a file
// another station wrote, an empty file, nothing). It read none of the
// line's values, so it has no file of its own to keep: saved, its
// defaults, an empty address record and an S/N counter at 0 would start
// the line's record again. A start that reaches a folder with no settings
// file is a fresh folder's, and its first save makes the file.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "zvbttool/platform/instance_lock.h"
#include "zvbttool/platform/settings_store.h"

namespace zvbttool::benchrun {

// The folder the station holds locked: the folder of the file the store
// writes (platform::settings_store_file, or the file a link there leads to).
// Empty, with *error set, when a link there leads nowhere.
std::filesystem::path station_lock_folder(int* error);

// What a station's start made of the lock.
struct station_settings_lock {
    platform::instance_lock lock;   // held while this lives, when taken
    // The station must not start: another station holds the folder (the
    // folder and this station's settings file, and on a second line how to
    // run a second station), the folder cannot be locked, or the settings
    // file, or a temporary of it, has a second name (what and why, and on a
    // second line what to do). Empty otherwise.
    std::string refusal;
    // The station starts without the lock: its settings folder cannot be
    // made (or the link at the settings file leads nowhere), and it saves
    // nothing (replaced says so at each save); the place and why, and on a
    // second line what makes the file reachable and that the station must
    // then be started again. Its window says so when it first shows. Empty
    // otherwise.
    std::string unsaved;
    // Once the lock is held: the file the store wrote then (where a link at
    // its name led) and what its folder, the one held, is.
    std::filesystem::path locked_file;
    platform::file_identity locked_folder;
    // The settings file's name was a link (to locked_file) at the start.
    bool started_linked = false;
    // The folder held, which every write of the store goes through while a
    // station_saves_scope on this lock lives.
    std::shared_ptr<const platform::held_settings_folder> held;
    // Why every save is refused since one found the settings file leading
    // elsewhere than locked_file, or from the start where it could not reach
    // its settings file (unsaved); empty until then.
    std::string replaced;
    // Once the lock is held: a settings file stood at its name then.
    bool settings_file_at_start = false;
};

// Takes the lock on the settings folder of the store's root as it stands,
// making the folder when it is missing.
[[nodiscard]] station_settings_lock lock_station_settings();

// While it lives, the lock is the station's own for every save of the store
// in this process (check_station_settings_save), and every write of the
// store goes through the folder held; the station's program
// holds one for its whole run, from before its window is made until after
// the window's last save.
class station_saves_scope {
public:
    explicit station_saves_scope(station_settings_lock& settings);
    ~station_saves_scope();
    station_saves_scope(const station_saves_scope&) = delete;
    station_saves_scope& operator=(const station_saves_scope&) = delete;
};

// What a look where the settings file leads found.
struct station_save_check {
    std::string refusal;            // why the save is refused; empty when it may go on
    bool folder_replaced = false;   // refused: the settings file no longer leads into the folder held
    // Refused because the settings file's name does not lead to the file
    // held (the folder replaced, a link that leads to a missing or another
    // file, a second name): a value saved is no one's.
    bool withheld = false;
};

// Asked before each save of the store (APPLY's, a Bluetooth address handed
// out, the log's S/N, the settings saved at the close, the password, a file
// dialog's memory) and once more after it: the save may go on when no
// station runs in this process (a tool or a test writing the store), or
// the station's lock is held and the settings file still leads to the file
// held. Otherwise why the save is refused, each on a first line and what to
// do on a second: a station that started without reaching its settings
// file, for good; the folder that cannot be looked at, and why; a link at
// the settings file's name that leads to a missing file, or to another
// file, in the folder held; a settings file with a second name, or what is
// not a regular file there; the file held moved or renamed away; or the
// folder replaced while this station ran, which refuses every later save
// too. Thread-safe; it takes no other lock.
[[nodiscard]] station_save_check check_station_settings_save();

// What a save made as the station makes it gave.
struct station_save {
    std::string refusal;    // a look refused: nothing written, or its value not to be used
    bool withheld = false;  // the value saved is no one's (station_save_check::withheld, or a look after)
    int error = 0;          // the write's errno when no look refused
};

// A save of the store: the look before (a refusal writes nothing), the
// write (through the folder held), and once it is done the look after, the
// same look: where that refuses, the save's value is withheld as a save
// refused before it. A write refused for a second name gained just before
// it put its file in place is refused so too, and so is one that found
// another program's file at the name each time it tried ("The settings file
// … changed as this station saved it"), while that lasts.
[[nodiscard]] station_save save_station_settings(const std::function<int()>& write);

// The refusal of check_station_settings_save.
[[nodiscard]] std::string station_settings_save_refusal();

// The settings folder of the station that runs in this process.
struct station_folder {
    bool station = false;   // a station runs in this process
    // The folder it holds, through which its files are read and written;
    // none where it started without reaching its settings file.
    std::shared_ptr<const platform::held_settings_folder> held;
    std::filesystem::path settings_file;    // the file it runs on (locked_file)
    bool settings_file_at_start = false;    // a settings file stood at its name at the start
};
[[nodiscard]] station_folder station_settings_folder();

// The end of a save whose write gave error, after the look before it
// (check_station_settings_save) let it go on: the look after it, as
// save_station_settings makes it, for a caller that makes the write itself.
[[nodiscard]] station_save finish_station_save(int error);

// Whether a save found the settings folder replaced while this station ran.
[[nodiscard]] bool station_settings_folder_replaced();

}  // namespace zvbttool::benchrun
