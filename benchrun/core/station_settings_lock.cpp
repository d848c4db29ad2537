#include "benchrun/core/station_settings_lock.h"

#include <cerrno>
#include <mutex>
#include <system_error>

#include <sys/stat.h>

#include "zvbttool/platform/atomic_file.h"
#include "zvbttool/platform/error_text.h"
#include "zvbttool/platform/settings_store.h"

namespace zvbttool::benchrun {

namespace {

// What one try at the lock gave.
enum class lock_outcome {
    held,
    another_station,   // another station holds the folder
    cannot_lock,       // the folder stands but takes no lock
    hard_linked,       // the settings file has a second name
    cannot_save,       // the folder cannot be made: nothing can be saved either
};

struct lock_try {
    lock_outcome outcome = lock_outcome::held;
    std::string text;   // where, why and what to do; empty when held
};

constexpr const char* own_folder_hint = "XDG_CONFIG_HOME set to another folder (XDG_CONFIG_HOME=<folder> benchrun)";

std::string nothing_saved_until(const std::string& what)
{
    return "Nothing is saved (settings, Bluetooth addresses, log SN) until " + what +
           "; the station locks its settings folder before it saves.";
}

std::string lock_remedy(int error)
{
    if (error == EACCES || error == EPERM)
        return std::string("Give this user read and write access to it, or start the station with ") +
               own_folder_hint + ".";
    return std::string("Its file system takes no lock: start the station with ") + own_folder_hint +
           " on a local disk.";
}

// Why a settings file with more than one name is refused; empty when it has
// one, or none yet.
lock_try second_name(const std::filesystem::path& file)
{
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return {};
        const int error = errno;
        return {lock_outcome::cannot_lock, "cannot look at the settings file " + file.string() + ": " +
                                               platform::system_error_text(error) + "\n" + lock_remedy(error)};
    }
    if (status.st_nlink <= 1)
        return {};
    return {lock_outcome::hard_linked,
            "the settings file " + file.string() + " has " + std::to_string(status.st_nlink) +
                " names (hard links): a station started on another of them would lock another folder\n"
                "Where another config folder is to share this file, make its name there a symbolic link to it "
                "(the two folders are then one station); otherwise remove the other name. A copy fits only a "
                "backup no station runs on."};
}

// Takes the lock on the folder the settings file leads into and notes
// where that is.
lock_try try_lock(station_settings_lock& settings)
{
    int error = 0;
    const std::filesystem::path store_file = platform::settings_store_file();
    const std::filesystem::path written = platform::write_target(store_file, &error);
    if (written.empty())
        return {lock_outcome::cannot_save, "The settings file " + store_file.string() +
                                               " is a link that leads nowhere: " +
                                               platform::system_error_text(error) + "\n" +
                                               nothing_saved_until("it leads to a file or is removed")};
    const std::filesystem::path folder = written.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return {lock_outcome::cannot_save,
                "The settings folder " + folder.string() + " cannot be made: " +
                    platform::system_error_text(ec.value()) + "\n" +
                    nothing_saved_until("it stands as a folder this user can write in")};
    error = settings.lock.take(folder);
    if (error == EWOULDBLOCK)
        return {lock_outcome::another_station,
                "another station runs on the settings folder " + folder.string() + " (this station's settings file " +
                    store_file.string() + ")\nA second station needs a settings folder of its own: start it with " +
                    own_folder_hint + "."};
    if (error == 0)
        error = settings.lock.held_identity(settings.locked_folder);
    if (error != 0) {
        settings.lock = platform::instance_lock();
        return {lock_outcome::cannot_lock, "cannot lock the settings folder " + folder.string() + ": " +
                                               platform::system_error_text(error) + "\n" + lock_remedy(error)};
    }
    lock_try linked = second_name(written);
    if (linked.outcome != lock_outcome::held) {
        settings.lock = platform::instance_lock();
        return linked;
    }
    settings.locked_file = written;
    return {};
}

// Whether the settings file still leads into the folder held, to the name
// it had; the caller holds the lock. A folder or a file gone on the way, or
// a link that leads nowhere, is a folder replaced.
station_save_check look_where_saves_go(const station_settings_lock& settings)
{
    int error = 0;
    const std::filesystem::path store_file = platform::settings_store_file();
    const std::filesystem::path written = platform::write_target(store_file, &error);
    struct stat folder {};
    if (!written.empty() && ::stat(written.parent_path().c_str(), &folder) != 0)
        error = errno;
    const bool gone = error == ENOENT || error == ENOTDIR || error == ELOOP;
    if (error != 0 && !gone)
        return {"Cannot look where the settings file " + store_file.string() + " leads: " +
                    platform::system_error_text(error) +
                    "\nNothing is saved (settings, Bluetooth addresses, log SN) until this user can reach it again: "
                    "the station looks before each save that it still leads into the settings folder it holds.",
                false};
    if (!gone && platform::file_identity{folder.st_dev, folder.st_ino} == settings.locked_folder &&
        written.filename() == settings.locked_file.filename())
        return {};
    return {"The settings folder " + settings.locked_file.parent_path().string() +
                " was replaced while this station ran (moved, removed or made again, or a link to it now leads "
                "elsewhere): nothing is saved (settings, Bluetooth addresses, log SN)\n"
                "Close this station and start it again: it then reads the settings file as it now stands, and is "
                "refused as a second station while another station runs there.",
            true};
}

std::mutex saves_mutex;
station_settings_lock* saves_lock = nullptr;   // guarded by saves_mutex

}  // namespace

std::filesystem::path station_lock_folder(int* error)
{
    const std::filesystem::path written = platform::write_target(platform::settings_store_file(), error);
    return written.empty() ? written : written.parent_path();
}

station_settings_lock lock_station_settings()
{
    station_settings_lock settings;
    lock_try got = try_lock(settings);
    switch (got.outcome) {
    case lock_outcome::held:
        break;
    case lock_outcome::cannot_save:
        settings.unsaved = std::move(got.text);
        break;
    case lock_outcome::another_station:
    case lock_outcome::cannot_lock:
    case lock_outcome::hard_linked:
        settings.refusal = std::move(got.text);
        break;
    }
    return settings;
}

station_saves_scope::station_saves_scope(station_settings_lock& settings)
{
    const std::lock_guard<std::mutex> guard(saves_mutex);
    saves_lock = &settings;
}

station_saves_scope::~station_saves_scope()
{
    const std::lock_guard<std::mutex> guard(saves_mutex);
    saves_lock = nullptr;
}

station_save_check check_station_settings_save()
{
    const std::lock_guard<std::mutex> guard(saves_mutex);
    if (saves_lock == nullptr)
        return {};
    if (!saves_lock->replaced.empty())
        return {saves_lock->replaced, true};
    if (!saves_lock->lock.held())
        return {try_lock(*saves_lock).text, false};
    station_save_check check = look_where_saves_go(*saves_lock);
    if (check.folder_replaced)
        saves_lock->replaced = check.refusal;
    return check;
}

std::string station_settings_save_refusal() { return check_station_settings_save().refusal; }

bool station_settings_folder_replaced()
{
    const std::lock_guard<std::mutex> guard(saves_mutex);
    return saves_lock != nullptr && !saves_lock->replaced.empty();
}

}  // namespace zvbttool::benchrun
