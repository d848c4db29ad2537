#pragma once
// The station's own file in the folder it holds (own_values_file.h): read
// once at the station's start, written after every save that hands out or
// sets a value. The file's one home in the station: the folder's lock
// (station_settings_lock.h) hands out only the folder, and the counters
// (serial_counters.h) say what is written and when.
//
// The start, at the first call that asks for it once a station holds its
// folder (a station started again reads it again): the own file's
// temporaries a kill left (with one name) are removed, then the file is
// read through the folder held, and the folder's own identity looked at.
// What the start says in its boxes:
//   - the own file does not read: every hand-out is refused
//     (own_file_refusal), naming the file, why and the remedy: for a second
//     name, that name and how to find it, to be removed with the station
//     closed; for a file that could not be opened, the error and what to
//     mend (the access, this process's descriptor limit, the system's);
//     else to remove the file with the station closed. No such removal is
//     safe: its values then stand only in the settings file, which may be
//     behind them (a backup put back, lines an earlier release left), so the
//     text says why on a line of its own (the settings file's fault, written
//     in another folder, without the line of a kind the station gives, or
//     else that it may be behind) and asks, before the first DUT, for each
//     next value past the last values given of every kind the station gives
//     on the pages, then APPLY (where it gives none, to start it again);
//   - the own file read but no settings file stood at the start: the station
//     goes on from its values, the settings on their defaults.
// The counters add what they find in the settings file and in the folder
// each file names (add_start_notice).
//
// Thread-safe: a lock of its own, taken inside the counters' lock and
// never around another.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "benchrun/core/own_values_file.h"

namespace zvbttool::benchrun {

// The values the own file held at the start of the station that runs in
// this process; nothing when no station holds a folder, the start found no
// file, or it did not read.
[[nodiscard]] std::optional<own_values_kept> own_values_at_start();

// The own file's values' generation at the start; nothing where it held
// none (a file of an earlier form), or none read.
[[nodiscard]] std::optional<std::uint64_t> own_values_generation_at_start();

// The settings folder the own file read at the start was written in;
// nothing where it holds none (the last release's form), or none read.
[[nodiscard]] std::optional<settings_folder_identity> own_values_written_in();

// The folder the station that runs in this process holds: its identity,
// looked at once at the start, and its path. Nothing where no station holds
// a folder, or it could not be looked at.
[[nodiscard]] std::optional<settings_file_folder> settings_folder_here();

// Where a file was written, for a message, against the folder held: "in
// another settings folder, <path> (<identity>), than this one, <path>
// (<identity>)", or "on another machine (...) than this one (...)"; the
// paths left out where they are not known.
std::string written_elsewhere_text(const settings_file_folder& there, const settings_file_folder& here);

// Why every hand-out is refused: the own file did not read at the start
// (the file and why, what is refused, and the remedy, each on a line of its
// own). Empty when it read, none stood there, or no station holds a folder.
[[nodiscard]] std::string own_file_refusal();

// The own file of the station that holds its folder; empty when none does.
[[nodiscard]] std::filesystem::path own_values_file();

// Writes values, and the identity of the folder held, into the own file
// (a plain replace through the folder held: the station is its only
// writer). 0, also when no station holds a folder (nothing to keep); else
// the errno.
[[nodiscard]] int keep_own_values(const own_values_kept& values);

// What the start says in boxes once the window shows, each its own box, in
// the order found; empty when nothing is to be said.
[[nodiscard]] std::vector<std::string> own_values_start_notices();

// A notice of the counters' start, shown with the others.
void add_start_notice(std::string text);

}  // namespace zvbttool::benchrun
