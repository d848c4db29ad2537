#include "benchrun/core/station_settings_lock.h"

#include <cerrno>
#include <cstdint>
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

// Why a settings file with names names is refused: the start's text, and
// a save's.
std::string second_name_text(const std::filesystem::path& file, std::uint64_t names)
{
    return "the settings file " + file.string() + " has " + std::to_string(names) +
           " names (hard links): a station started on another of them would lock another folder\n"
           "Where another config folder is to share this file, make its name there a symbolic link to it "
           "(the two folders are then one station); otherwise remove the other name. A copy fits only a "
           "backup no station runs on.";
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
    return {lock_outcome::hard_linked, second_name_text(file, status.st_nlink)};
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
    const int held_folder = error == 0 ? settings.lock.open_held_folder() : -1;
    if (error == 0 && held_folder < 0)
        error = errno;
    if (error != 0) {
        settings.lock = platform::instance_lock();
        return {lock_outcome::cannot_lock, "cannot lock the settings folder " + folder.string() + ": " +
                                               platform::system_error_text(error) + "\n" + lock_remedy(error)};
    }
    auto held = std::make_shared<const platform::held_settings_folder>(held_folder, written);
    lock_try linked = second_name(written);
    if (linked.outcome != lock_outcome::held) {
        settings.lock = platform::instance_lock();
        return linked;
    }
    settings.locked_file = written;
    settings.held = std::move(held);
    return {};
}

// Where a name leads, links followed to the end.
struct where_it_leads {
    int error = 0;                  // the look failed for another reason than a folder gone
    bool folder_gone = false;       // no folder stands where it leads
    bool linked = false;            // a symbolic link stands at the name
    bool missing = false;           // nothing stands at the end of it
    std::filesystem::path file;     // the end of it
    platform::file_identity folder; // the folder the end of it is in
};

where_it_leads follow(const std::filesystem::path& name)
{
    constexpr int most_links = 40;   // as the kernel follows them
    where_it_leads where;
    where.file = name;
    for (int links = 0;; ++links) {
        struct stat status {};
        if (::lstat(where.file.c_str(), &status) != 0) {
            if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) {
                where.error = errno;
                return where;
            }
            where.missing = true;
            break;
        }
        if (!S_ISLNK(status.st_mode))
            break;
        if (links == most_links) {
            where.folder_gone = true;
            return where;
        }
        where.linked = true;
        std::error_code ec;
        const std::filesystem::path target = std::filesystem::read_symlink(where.file, ec);
        if (ec) {
            where.error = ec.value();
            return where;
        }
        where.file = target.is_absolute() ? target : where.file.parent_path() / target;
    }
    struct stat folder {};
    if (::stat(where.file.parent_path().c_str(), &folder) != 0) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
            where.folder_gone = true;
        else
            where.error = errno;
        return where;
    }
    if (!S_ISDIR(folder.st_mode)) {
        where.folder_gone = true;
        return where;
    }
    where.folder = platform::file_identity{folder.st_dev, folder.st_ino};
    return where;
}

// Where a link led, as a refusal names it: without the link's own steps.
std::filesystem::path shown(const std::filesystem::path& file)
{
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(file, ec);
    return ec ? file.lexically_normal() : canonical;
}

station_save_check cannot_look(const std::filesystem::path& store_file, int error)
{
    return {"Cannot look where the settings file " + store_file.string() + " leads: " +
                platform::system_error_text(error) +
                "\nNothing is saved (settings, Bluetooth addresses, log SN) until this user can reach it again: "
                "the station looks before each save that it still leads into the settings folder it holds.",
            false, false};
}

// Whether the settings file still leads to the file held; the caller holds
// the lock. A folder gone on the way, or a link into a folder that is not
// there, is a folder replaced; a link that leads to a missing file or
// another file in the folder held, or a second name of the file held,
// refuses while it stands.
station_save_check look_where_saves_go(const station_settings_lock& settings)
{
    const std::filesystem::path store_file = platform::settings_store_file();
    const where_it_leads where = follow(store_file);
    if (where.error != 0)
        return cannot_look(store_file, where.error);
    if (where.folder_gone || where.folder != settings.locked_folder)
        return {"The settings folder " + settings.locked_file.parent_path().string() +
                    " was replaced while this station ran (moved, removed or made again, or a link to it now leads "
                    "elsewhere): nothing is saved (settings, Bluetooth addresses, log SN)\n"
                    "Close this station and start it again: it then reads the settings file as it now stands, and is "
                    "refused as a second station while another station runs there.",
                true, true};
    if (where.file.filename() != settings.locked_file.filename())
        return {"The settings file " + store_file.string() + " now leads to " + shown(where.file).string() +
                    ", not to " + settings.locked_file.string() +
                    ", the file this station runs on: nothing is saved (settings, Bluetooth addresses, log SN) "
                    "while it does\n"
                    "Point it back to " + settings.locked_file.string() +
                    ", and the station saves again. To run on the other file, close this station and start it "
                    "again.",
                false, true};
    if (where.missing && where.linked)
        return {"The settings file " + store_file.string() + " leads to " + shown(where.file).string() +
                    ", which is missing: nothing is saved (settings, Bluetooth addresses, log SN) while it is\n"
                    "Put the settings file back there, and the station saves again.",
                false, true};
    if (!settings.held)
        return {};
    std::uint64_t names = 0;
    if (const int error = settings.held->names(names); error != 0)
        return cannot_look(store_file, error);
    if (names > 1)
        return {second_name_text(settings.locked_file, names), false, true};
    return {};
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

// The look a write of the store outside the station's own saves makes (a
// file dialog's memory).
std::string look_for_other_writes() { return check_station_settings_save().refusal; }

station_saves_scope::station_saves_scope(station_settings_lock& settings)
{
    const std::lock_guard<std::mutex> guard(saves_mutex);
    saves_lock = &settings;
    (void)platform::hold_settings_store_folder(settings.held);
    (void)platform::set_settings_save_look(look_for_other_writes);
}

station_saves_scope::~station_saves_scope()
{
    const std::lock_guard<std::mutex> guard(saves_mutex);
    (void)platform::set_settings_save_look(nullptr);
    (void)platform::hold_settings_store_folder(nullptr);
    saves_lock = nullptr;
}

station_save_check check_station_settings_save()
{
    const std::lock_guard<std::mutex> guard(saves_mutex);
    if (saves_lock == nullptr)
        return {};
    if (!saves_lock->replaced.empty())
        return {saves_lock->replaced, true, true};
    if (!saves_lock->lock.held()) {
        const lock_try got = try_lock(*saves_lock);
        if (got.outcome == lock_outcome::held)
            (void)platform::hold_settings_store_folder(saves_lock->held);
        return {got.text, false, false};
    }
    station_save_check check = look_where_saves_go(*saves_lock);
    if (check.folder_replaced)
        saves_lock->replaced = check.refusal;
    return check;
}

station_save save_station_settings(const std::function<int()>& write)
{
    station_save_check before = check_station_settings_save();
    if (!before.refusal.empty())
        return {std::move(before.refusal), before.withheld, 0};
    const int error = write();
    // Once the write is done (its rename flushed, or not made): a value is
    // used only where its save could be seen at the path after it.
    station_save_check after = check_station_settings_save();
    if (!after.refusal.empty())
        return {std::move(after.refusal), true, error};
    return {{}, false, error};
}

std::string station_settings_save_refusal() { return check_station_settings_save().refusal; }

bool station_settings_folder_replaced()
{
    const std::lock_guard<std::mutex> guard(saves_mutex);
    return saves_lock != nullptr && !saves_lock->replaced.empty();
}

}  // namespace zvbttool::benchrun
