#include "benchrun/core/own_values_store.h"

#include <cerrno>
#include <memory>
#include <mutex>
#include <utility>

#include "benchrun/core/bt_address_range.h"
#include "benchrun/core/env_settings.h"
#include "benchrun/core/station_settings_lock.h"
#include "zvbttool/platform/atomic_file.h"
#include "zvbttool/platform/error_text.h"
#include "zvbttool/platform/settings_store.h"
#include "zvbttool/platform/whole_file.h"

namespace zvbttool::benchrun {

namespace {

// What the start of the station that holds a folder found.
struct own_start {
    // The folder it was read through: a station started again (another
    // folder held) reads the file again.
    std::weak_ptr<const platform::held_settings_folder> folder;
    std::filesystem::path file;
    // The folder held's own identity, looked at once: every write keeps it.
    std::optional<settings_folder_identity> here;
    own_values_file_reading reading;
    std::string refusal;
    std::vector<std::string> notices;
};

std::mutex store_mutex;
std::optional<own_start> started;   // guarded by store_mutex

constexpr const char* nothing_handed_out =
    "Nothing is handed out (Bluetooth addresses, log S/N, device name and accessory S/N) while it does not read.";

// Why the settings file does not hold the values the station handed out,
// as the start finds it: missing, not reading (read_settings_file),
// or its record or own values at fault. Empty when they read.
std::string settings_file_fault(const station_folder& station)
{
    const std::string file = "The settings file " + station.settings_file.string();
    if (!station.settings_file_at_start)
        return file + " is missing";
    const settings_file_reading read = read_settings_file();
    if (!read.unreadable.empty())
        return file + " cannot be read: " + read.unreadable;
    if (!read.document)
        return file + " is missing";
    return read_bt_address_range(station.settings_file, *read.document).unreadable;
}

// The remedy of an own file that does not read: what to do, with the
// station closed, so that nothing is given twice.
std::string remedy_of(const own_values_file_reading& reading, const std::filesystem::path& file,
                      const station_folder& station)
{
    if (reading.fault == own_file_fault::second_name) {
        const std::string other =
            reading.other_names.empty()
                ? std::string("another name outside its folder")
                : "another name, " + (file.parent_path() / reading.other_names.front()).string();
        return "It has " + other + " (find every name with: " + platform::other_names_command(file) +
               "): close this station, remove the other name, then start the station again.";
    }
    if (reading.fault == own_file_fault::cannot_open) {
        if (reading.error == EMFILE || reading.error == ENFILE)
            return "This process had no file descriptor left to read it (" +
                   platform::system_error_text(reading.error) +
                   "): close other programs or raise the limit (ulimit -n), then close this station and start it "
                   "again.";
        if (reading.error == EACCES || reading.error == EPERM)
            return "This user may not read it (" + platform::system_error_text(reading.error) +
                   "): give this user read and write access to " + file.string() + " and its folder " +
                   file.parent_path().string() + ", then close this station and start it again.";
    }
    const std::string remove = "Close this station first, then remove " + file.string() +
                               ", then start the station again.";
    if (const std::string fault = settings_file_fault(station); !fault.empty())
        return remove + "\n" + fault +
               ": removed, this file's values stand nowhere, and values would be given again. Before the first DUT "
               "type on the pages each next value past the log's last rows: the log's S/N, the device name's and "
               "the accessory's S/N, and a Bluetooth address range past the last address given; then APPLY.";
    return remove + "\nRemoving it gives nothing twice: the settings file " + station.settings_file.string() +
           " holds every value this station handed out.";
}

// What the start box says of an own file written in another settings
// folder or on another machine than the one held (a file without an
// identity, the last release's, is taken as this folder's); empty when
// it was written here.
std::string written_elsewhere(const own_start& start)
{
    const std::optional<settings_folder_identity>& here = start.here;
    if (!start.reading.written_in || !here)
        return {};
    const settings_folder_identity& there = *start.reading.written_in;
    const bool machine = !same_machine(there, *here);
    if (!machine && same_settings_folder(there, *here))
        return {};
    return "The file of the values this station handed out, " + start.file.string() + ", was written " +
           (machine ? "on another machine" : "in another settings folder") + " (" +
           settings_folder_identity_text(there) + ") than this one (" + settings_folder_identity_text(*here) +
           ").\nWhere the settings folder was moved to another disk or machine, there is nothing to do. Where it "
           "was copied for a second station, or restored from a backup, this station would give values another "
           "station or an earlier run gave: before its first DUT, give it a Bluetooth address range and S/Ns past "
           "the last ones handed out, from the log's rows, on the pages and APPLY.";
}

// Reads the own file of the station that holds folder.
own_start read_at_start(const station_folder& station)
{
    own_start start;
    start.folder = station.held;
    start.file = own_values_file_of(station.settings_file);
    const std::string name = start.file.filename().string();
    // A kill before a write's rename leaves its temporary; one with another
    // name stays for whoever gave it that name.
    std::vector<platform::temporary_file> temporaries;
    if (platform::list_temporaries(station.held->folder(), name, temporaries) == 0)
        for (const platform::temporary_file& temporary : temporaries)
            if (temporary.names == 1)
                (void)platform::remove_temporary(station.held->folder(), temporary);
    start.here = folder_identity_of(station.held->folder());
    start.reading = read_own_values_file_at(station.held->folder(), name, start.file);
    if (!start.reading.unreadable.empty()) {
        start.refusal = start.reading.unreadable + "\n" + nothing_handed_out + "\n" +
                        remedy_of(start.reading, start.file, station);
        start.notices.push_back(start.refusal);
        return start;
    }
    if (const std::string moved = written_elsewhere(start); !moved.empty())
        start.notices.push_back(moved);
    if (start.reading.found && !station.settings_file_at_start)
        start.notices.push_back("The settings file " + station.settings_file.string() +
                                " is missing, but the file of the values this station handed out, " +
                                start.file.string() +
                                ", stands beside its place: the station goes on from the Bluetooth addresses and "
                                "S/Ns kept there.\nThe settings, the password and the other sections of the "
                                "settings file start on their defaults.");
    return start;
}

// The start of the station that holds a folder in this process, read at the
// first call for that folder; nullptr where none holds one. The caller holds
// store_mutex.
own_start* start_of_station()
{
    const station_folder station = station_settings_folder();
    if (!station.station || station.held == nullptr)
        return nullptr;
    if (!started || started->folder.lock() != station.held)
        started = read_at_start(station);
    return &*started;
}

}  // namespace

std::optional<own_values_kept> own_values_at_start()
{
    const std::lock_guard<std::mutex> guard(store_mutex);
    const own_start* start = start_of_station();
    if (start == nullptr || !start->reading.found || !start->reading.unreadable.empty())
        return std::nullopt;
    return start->reading.values;
}

std::string own_file_refusal()
{
    const std::lock_guard<std::mutex> guard(store_mutex);
    const own_start* start = start_of_station();
    return start == nullptr ? std::string() : start->refusal;
}

std::filesystem::path own_values_file()
{
    const std::lock_guard<std::mutex> guard(store_mutex);
    const own_start* start = start_of_station();
    return start == nullptr ? std::filesystem::path() : start->file;
}

int keep_own_values(const own_values_kept& values)
{
    const std::lock_guard<std::mutex> guard(store_mutex);
    own_start* start = start_of_station();
    int error_of_look = 0;
    if (start == nullptr)
        return 0;
    const auto folder = start->folder.lock();
    if (folder == nullptr)
        return 0;
    // The folder could not be looked at when the start read it: once more.
    if (!start->here)
        start->here = folder_identity_of(folder->folder(), &error_of_look);
    if (!start->here)
        return error_of_look;
    return write_own_values_file_at(folder->folder(), start->file.filename().string(), values, *start->here);
}

std::vector<std::string> own_values_start_notices()
{
    const std::lock_guard<std::mutex> guard(store_mutex);
    const own_start* start = start_of_station();
    return start == nullptr ? std::vector<std::string>() : start->notices;
}

void add_start_notice(std::string text)
{
    const std::lock_guard<std::mutex> guard(store_mutex);
    if (own_start* start = start_of_station())
        start->notices.push_back(std::move(text));
}

// Called only by the tests' reset (store_reset.h): the own file read again
// at the next call, as at program start.
void forget_own_values_for_tests()
{
    const std::lock_guard<std::mutex> guard(store_mutex);
    started.reset();
}

}  // namespace zvbttool::benchrun
