#include "benchrun/core/station_settings_lock.h"

#include <cerrno>
#include <mutex>
#include <system_error>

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

lock_try try_lock(platform::instance_lock& lock)
{
    int error = 0;
    const std::filesystem::path written = platform::write_target(platform::settings_store_file(), &error);
    if (written.empty())
        return {lock_outcome::cannot_save, "The settings file " + platform::settings_store_file().string() +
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
    error = lock.take(folder);
    if (error == 0)
        return {};
    if (error == EWOULDBLOCK)
        return {lock_outcome::another_station,
                "another station runs on the settings file " + written.string() +
                    "\nA second station needs a settings folder of its own: start it with " + own_folder_hint + "."};
    return {lock_outcome::cannot_lock, "cannot lock the settings folder " + folder.string() + ": " +
                                           platform::system_error_text(error) + "\n" + lock_remedy(error)};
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
    lock_try got = try_lock(settings.lock);
    switch (got.outcome) {
    case lock_outcome::held:
        break;
    case lock_outcome::cannot_save:
        settings.unsaved = std::move(got.text);
        break;
    case lock_outcome::another_station:
    case lock_outcome::cannot_lock:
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

std::string station_settings_save_refusal()
{
    const std::lock_guard<std::mutex> guard(saves_mutex);
    if (saves_lock == nullptr || saves_lock->lock.held())
        return {};
    return try_lock(saves_lock->lock).text;
}

}  // namespace zvbttool::benchrun
