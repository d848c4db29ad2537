#include "benchrun/core/own_values_store.h"

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "benchrun/core/bt_address.h"
#include "benchrun/core/bt_address_range.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/env_settings.h"
#include "benchrun/core/msf_records.h"
#include "benchrun/core/own_values.h"
#include "benchrun/core/station_settings_lock.h"
#include "zvbttool/platform/atomic_file.h"
#include "zvbttool/platform/error_text.h"
#include "zvbttool/platform/settings_store.h"
#include "zvbttool/platform/whole_file.h"

namespace zvbttool::benchrun {

namespace {

// What the settings file held at the start, where the own file did not
// read: what the remedy names as the reason removing the own file would
// give values again.
struct settings_at_start {
    // Missing, not reading, or its record or own values at fault: the
    // file and why; empty when it reads.
    std::string fault;
    // Its line of the folder its values were handed out in.
    std::optional<settings_file_folder> written_in;
    // The record in the present form, and each next S/N's line.
    bool record = false;
    bool log_line = false;
    bool device_name_line = false;
    bool accessory_line = false;
};

// What the start of the station that holds a folder found.
struct own_start {
    // The folder it was read through: a station started again (another
    // folder held) reads the file again.
    std::weak_ptr<const platform::held_settings_folder> folder;
    std::filesystem::path file;
    std::filesystem::path settings_file;
    // The folder held's own identity and path, looked at once: every write
    // keeps it.
    std::optional<settings_file_folder> here;
    own_values_file_reading reading;
    settings_at_start settings;
    // The notices after the refusal (own_file_refusal), which is made anew
    // at each call: its remedy names the kinds the station gives as it is
    // configured then.
    std::vector<std::string> notices;
};

std::mutex store_mutex;
std::optional<own_start> started;   // guarded by store_mutex

constexpr const char* nothing_handed_out =
    "Nothing is handed out (Bluetooth addresses, log S/N, device name and accessory S/N) while it does not read.";

// The settings file as the start found it, where the own file did not read.
settings_at_start read_settings_at_start(const station_folder& station)
{
    settings_at_start found;
    const std::string file = "The settings file " + station.settings_file.string();
    if (!station.settings_file_at_start) {
        found.fault = file + " is missing";
        return found;
    }
    const settings_file_reading read = read_settings_file();
    if (!read.unreadable.empty()) {
        found.fault = file + " cannot be read: " + read.unreadable;
        return found;
    }
    if (!read.document) {
        found.fault = file + " is missing";
        return found;
    }
    const bt_address_range_reading record = read_bt_address_range(station.settings_file, *read.document);
    found.fault = record.unreadable;
    found.written_in = read_settings_file_folder(*read.document);
    found.record = record.present_form;
    const own_values values = read_own_values(*read.document);
    found.log_line = values.next_serial.has_value();
    found.device_name_line = values.next_device_name_sn.has_value();
    found.accessory_line = values.next_accessory_sn.has_value();
    return found;
}

// A kind of value the station gives as it is configured now, and whether
// the settings file at the start held its line.
struct given_kind {
    const char* line;    // the line that keeps it, as the settings file names it
    const char* typed;   // what is typed on the pages for it
    bool held;
};

// The kinds the station gives: an address where the BT ADDRESS page is in
// RANGE mode, the log's S/N where the log is on, the device name's and the
// accessory's where the script holds their item (both where no script is
// loaded: it is not known then).
std::vector<given_kind> kinds_given(const settings_at_start& settings)
{
    std::vector<given_kind> kinds;
    std::uint32_t mode = 0;
    if (!dc_get_size(SIZE_BTADDR_TYPE, mode) || mode == address_mode_range)
        kinds.push_back({"the Bluetooth address record ([BtAddressesGiven] with its mark BTADDR_RECORD)",
                         "a Bluetooth address range", settings.record});
    bool logged = true;
    if (!dc_get_bool(BOOL_ENABLE_LOGGER, logged) || logged)
        kinds.push_back({"the log's S/N (NEXT_SERIAL_NUM)", "the log's S/N", settings.log_line});
    const std::map<std::uint32_t, std::string> items = get_msf_items();
    if (items.empty() || items.count(device_name_sn_item) != 0)
        kinds.push_back({"the device name's S/N (NEXT_DEVICE_NAME_SN)", "the device name's S/N",
                         settings.device_name_line});
    if (items.empty() || items.count(accessory_sn_item) != 0)
        kinds.push_back({"the accessory's S/N (NEXT_ACC_SN)", "the accessory's S/N", settings.accessory_line});
    return kinds;
}

// "a, b and c".
std::string listed(const std::vector<std::string>& parts)
{
    std::string text;
    for (std::size_t at = 0; at < parts.size(); ++at)
        text += (at == 0 ? "" : at + 1 == parts.size() ? " and " : ", ") + parts[at];
    return text;
}

// What follows the removal of an own file that does not read, whatever the
// reason: the settings file may be behind any of the file's values, so each
// kind the station gives (kinds: what is typed for each) is typed anew.
std::string removed_gives_again(const std::vector<given_kind>& kinds)
{
    const std::string again = ": removed, values this file held that the settings file lacks would be given again. ";
    if (kinds.empty())
        return again + "As it is configured now this station gives none of them: start the station again.";
    std::vector<std::string> typed;
    for (const given_kind& kind : kinds)
        typed.emplace_back(kind.typed);
    return again + "Before the first DUT type on the pages each next value past the last values given: " +
           listed(typed) + "; then APPLY.";
}

// The remedy of an own file that does not read: what to do, with the
// station closed, so that nothing is given twice.
std::string remedy_of(const own_start& start)
{
    const own_values_file_reading& reading = start.reading;
    const std::filesystem::path& file = start.file;
    if (reading.fault == own_file_fault::second_name) {
        const std::string other =
            reading.other_names.empty()
                ? std::string("another name outside its folder")
                : "another name, " + (file.parent_path() / reading.other_names.front()).string();
        return "It has " + other + " (find every name with: " + platform::other_names_command(file) +
               "): close this station, remove the other name, then start the station again.";
    }
    const std::string start_again = ", then close this station and start it again.";
    if (reading.fault == own_file_fault::cannot_open) {
        if (reading.error == EMFILE)
            return "This process had no file descriptor left to read it (" +
                   platform::system_error_text(reading.error) +
                   "): its own limit, which other programs do not use up; raise it for the station (ulimit -n "
                   "before starting it)" + start_again;
        if (reading.error == ENFILE)
            return "The system had no file descriptor left to read it (" +
                   platform::system_error_text(reading.error) +
                   "): close other programs or raise the system's limit (fs.file-max)" + start_again;
        if (reading.error == EACCES || reading.error == EPERM)
            return "This user may not read it (" + platform::system_error_text(reading.error) +
                   "): give this user read and write access to " + file.string() + " and its folder " +
                   file.parent_path().string() + start_again;
    }
    const std::string remove = "Close this station first, then remove " + file.string() +
                               ", then start the station again.\n";
    const settings_at_start& settings = start.settings;
    const std::vector<given_kind> kinds = kinds_given(settings);
    if (!settings.fault.empty())
        return remove + settings.fault + removed_gives_again(kinds);
    const std::string settings_file = "The settings file " + start.settings_file.string();
    if (names_another_folder(settings.written_in, start.here))
        return remove + settings_file + " was written " + written_elsewhere_text(*settings.written_in, *start.here) +
               removed_gives_again(kinds);
    std::vector<std::string> lacking;
    for (const given_kind& kind : kinds)
        if (!kind.held)
            lacking.emplace_back(kind.line);
    if (!lacking.empty())
        return remove + settings_file + " holds no line of " + listed(lacking) +
               ", which this station gives (a release before this one kept the device name's and the accessory's "
               "in this file alone)" + removed_gives_again(kinds);
    return remove + "Its values stand only in the settings file " + start.settings_file.string() +
           ", which may be behind them (a backup put back, lines an earlier release left)" +
           removed_gives_again(kinds);
}

// The refusal of an own file that does not read; empty where it read.
std::string refusal_of(const own_start& start)
{
    if (start.reading.unreadable.empty())
        return {};
    return start.reading.unreadable + "\n" + nothing_handed_out + "\n" + remedy_of(start);
}

// Reads the own file of the station that holds folder.
own_start read_at_start(const station_folder& station)
{
    own_start start;
    start.folder = station.held;
    start.file = own_values_file_of(station.settings_file);
    start.settings_file = station.settings_file;
    const std::string name = start.file.filename().string();
    // A kill before a write's rename leaves its temporary; one with another
    // name stays for whoever gave it that name.
    std::vector<platform::temporary_file> temporaries;
    if (platform::list_temporaries(station.held->folder(), name, temporaries) == 0)
        for (const platform::temporary_file& temporary : temporaries)
            if (temporary.names == 1)
                (void)platform::remove_temporary(station.held->folder(), temporary);
    if (auto identity = folder_identity_of(station.held->folder()))
        start.here = settings_file_folder{std::move(*identity), station.settings_file.parent_path().string()};
    start.reading = read_own_values_file_at(station.held->folder(), name, start.file);
    if (!start.reading.unreadable.empty()) {
        start.settings = read_settings_at_start(station);
        return start;
    }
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

// The path of a folder for a message, with a blank before it; empty where
// it is not known.
std::string path_of(const settings_file_folder& folder)
{
    return folder.path.empty() ? std::string() : ", " + folder.path;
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

std::optional<std::uint64_t> own_values_generation_at_start()
{
    const std::lock_guard<std::mutex> guard(store_mutex);
    const own_start* start = start_of_station();
    if (start == nullptr || !start->reading.found || !start->reading.unreadable.empty() ||
        start->reading.form < own_values_form_with_generation)
        return std::nullopt;
    return start->reading.values.generation;
}

std::optional<settings_folder_identity> own_values_written_in()
{
    const std::lock_guard<std::mutex> guard(store_mutex);
    const own_start* start = start_of_station();
    if (start == nullptr || !start->reading.unreadable.empty())
        return std::nullopt;
    return start->reading.written_in;
}

std::optional<settings_file_folder> settings_folder_here()
{
    const std::lock_guard<std::mutex> guard(store_mutex);
    const own_start* start = start_of_station();
    return start == nullptr ? std::nullopt : start->here;
}

std::string written_elsewhere_text(const settings_file_folder& there, const settings_file_folder& here)
{
    if (!same_machine(there.identity, here.identity))
        return "on another machine" + path_of(there) + " (" + settings_folder_identity_text(there.identity) +
               ") than this one" + path_of(here) + " (" + settings_folder_identity_text(here.identity) + ")";
    return "in another settings folder" + path_of(there) + " (" + settings_folder_identity_text(there.identity) +
           ") than this one" + path_of(here) + " (" + settings_folder_identity_text(here.identity) + ")";
}

std::string own_file_refusal()
{
    const std::lock_guard<std::mutex> guard(store_mutex);
    const own_start* start = start_of_station();
    return start == nullptr ? std::string() : refusal_of(*start);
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
        if (auto identity = folder_identity_of(folder->folder(), &error_of_look))
            start->here = settings_file_folder{std::move(*identity), start->settings_file.parent_path().string()};
    if (!start->here)
        return error_of_look;
    return write_own_values_file_at(folder->folder(), start->file.filename().string(), values,
                                    start->here->identity);
}

std::vector<std::string> own_values_start_notices()
{
    const std::lock_guard<std::mutex> guard(store_mutex);
    const own_start* start = start_of_station();
    if (start == nullptr)
        return {};
    std::vector<std::string> notices;
    if (std::string refusal = refusal_of(*start); !refusal.empty())
        notices.push_back(std::move(refusal));
    notices.insert(notices.end(), start->notices.begin(), start->notices.end());
    return notices;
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
