#include "benchrun/core/station_settings_lock.h"

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include "benchrun/core/own_values_file.h"
#include "zvbttool/platform/atomic_file.h"
#include "zvbttool/platform/error_text.h"
#include "zvbttool/platform/ini_file.h"
#include "zvbttool/platform/settings_store.h"
#include "zvbttool/platform/whole_file.h"

namespace zvbttool::benchrun {

namespace {

// What one try at the lock gave.
enum class lock_outcome {
    held,
    another_station,   // another station holds the folder
    cannot_lock,       // the folder stands but takes no lock
    hard_linked,       // the settings file has a second name
    not_regular,       // what stands at the settings file's place is no regular file
    stale_copy,        // a temporary of the settings file has another name
    cannot_save,       // the settings file cannot be reached: the station saves nothing
};

struct lock_try {
    lock_outcome outcome = lock_outcome::held;
    std::string text;   // where, why and what to do; empty when held
};

constexpr const char* own_folder_hint = "XDG_CONFIG_HOME set to another folder (XDG_CONFIG_HOME=<folder> benchrun)";

// The second line of a start that could not reach the settings file: this
// station saves nothing, and what makes the file reachable (what) for a
// station started again, which reads it.
std::string nothing_saved_until_started_again(const std::string& what)
{
    return "Nothing is saved (settings, Bluetooth addresses, log SN) by this station: " + what +
           ", then close this station and start it again.";
}

std::string lock_remedy(int error)
{
    if (error == EACCES || error == EPERM)
        return std::string("Give this user read and write access to it, or start the station with ") +
               own_folder_hint + ".";
    return std::string("Its file system takes no lock: start the station with ") + own_folder_hint +
           " on a local disk.";
}

// The folder a file's file system is mounted at: the last folder above it
// on the same device.
std::filesystem::path mount_point_of(const std::filesystem::path& file)
{
    std::error_code ec;
    std::filesystem::path at = std::filesystem::weakly_canonical(file, ec);
    if (ec)
        at = file;
    struct stat status {};
    if (::stat(at.c_str(), &status) != 0)
        return at.root_path();
    const dev_t device = status.st_dev;
    while (at.has_relative_path()) {
        const std::filesystem::path above = at.parent_path();
        struct stat folder {};
        if (::stat(above.c_str(), &folder) != 0 || folder.st_dev != device)
            break;
        at = above;
    }
    return at;
}

// How a refusal begins: on the terminal at the start, after "benchrun: "; in
// a box at a save, with a capital.
enum class refused_at { start, save };

std::string as_said(refused_at at, std::string text)
{
    if (at == refused_at::save && !text.empty() && text.front() >= 'a' && text.front() <= 'z')
        text.front() = static_cast<char>(text.front() - 'a' + 'A');
    return text;
}

// Why a settings file with names names is refused, and how to find the
// other name: the start's text, and a save's.
std::string second_name_text(const std::filesystem::path& file, std::uint64_t names, refused_at at)
{
    return as_said(at, "the settings file " + file.string() + " has " + std::to_string(names) +
                           " names (hard links): a station started on another of them would lock another folder\n"
                           "Where another config folder is to share this file, make its name there a symbolic link "
                           "to it (the two folders are then one station); otherwise remove the other name (find it "
                           "with: find " +
                           mount_point_of(file).string() + " -xdev -samefile " + file.string() + ")" +
                           (at == refused_at::save ? ", and APPLY lets the line go on." : ".") +
                           " A copy fits only a backup no station runs on.");
}

// Why what stands at the settings file's place, not a regular file (mode),
// is refused: the start's text, and a save's. Where a link stands at the
// settings file's name (link), the link is named with where it leads, and
// nothing is said to remove what it leads to: that may be the folder of a
// line's settings files, or a device.
std::string not_regular_text(const std::filesystem::path& file, mode_t mode, refused_at at,
                             const std::filesystem::path& link = {})
{
    const std::string kind = platform::not_regular_file_text(mode);
    if (!link.empty()) {
        const std::string what =
            "the settings file " + link.string() + " is a link that leads to " + file.string() + ", " + kind;
        if (at == refused_at::start)
            return what + ": the station keeps its settings only in a regular file\n"
                          "Point the link at the settings file, or remove the link (not what it leads to), and start "
                          "the station again.";
        return as_said(at, what + ": nothing is saved (settings, Bluetooth addresses, log SN) while it does\n"
                                  "Put the settings file back at " + file.string() +
                                  ", and APPLY lets the line go on.");
    }
    const std::string what = "the settings file " + file.string() + " is " + kind;
    if (at == refused_at::start)
        return what + ": the station keeps its settings only in a regular file\n"
                      "Remove it, or put the settings file back in its place, and start the station again.";
    return as_said(at, what + ": nothing is saved (settings, Bluetooth addresses, log SN) while it is\n"
                              "Put the settings file back in its place, and APPLY lets the line go on.");
}

// Why what stands at the end of the settings file's links (file; the
// settings file's name a link to it when linked) is refused: not a regular
// file, or a file with more than one name; empty for a regular file with one
// name, or none yet.
lock_try settings_file_refusal(const std::filesystem::path& file, const std::filesystem::path& linked)
{
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return {};
        const int error = errno;
        return {lock_outcome::cannot_lock, "cannot look at the settings file " + file.string() + ": " +
                                               platform::system_error_text(error) + "\n" + lock_remedy(error)};
    }
    if (!S_ISREG(status.st_mode))
        return {lock_outcome::not_regular, not_regular_text(file, status.st_mode, refused_at::start, linked)};
    if (status.st_nlink <= 1)
        return {};
    return {lock_outcome::hard_linked, second_name_text(file, status.st_nlink, refused_at::start)};
}

// Why a temporary of the settings file (file) with names names, left in
// the folder by a save ended before it looked at it, refuses the start:
// its other name holds a stale copy.
std::string stale_temporary_text(const std::filesystem::path& file, const std::filesystem::path& temporary,
                                 std::uint64_t names)
{
    return "the settings file " + file.string() + " has a temporary " + temporary.string() + " with " +
           std::to_string(names) +
           " names (hard links), left by a save that was ended before it looked at it: the other name holds a "
           "stale copy of the settings file, which a station started on it would run on\n"
           "Remove the other name (find it with: find " +
           mount_point_of(temporary).string() + " -xdev -samefile " + temporary.string() +
           ") and start the station again; the start then removes the temporary.";
}

// Looks at every temporary of the settings file (file) in the folder held,
// whatever its pid: only the holder of the folder's lock writes there, so
// none is being written. One with another name refuses the start, and
// nothing is removed; else those with one name (a save ended before its
// rename, or the file an exchange put at the temporary's name) are removed,
// and so are the own file's (own_values_file.h), which a kill left before
// its rename.
lock_try look_at_temporaries(const platform::held_settings_folder& held, const std::filesystem::path& file)
{
    std::vector<platform::temporary_file> temporaries;
    if (const int error = platform::list_temporaries(held.folder(), file.filename().string(), temporaries);
        error != 0)
        return {lock_outcome::cannot_lock, "cannot look at the temporaries of the settings file " + file.string() +
                                               ": " + platform::system_error_text(error) + "\n" +
                                               lock_remedy(error)};
    for (const platform::temporary_file& temporary : temporaries)
        if (temporary.names > 1)
            return {lock_outcome::stale_copy,
                    stale_temporary_text(file, file.parent_path() / temporary.name, temporary.names)};
    for (const platform::temporary_file& temporary : temporaries)
        (void)platform::remove_temporary(held.folder(), temporary);   // one left is removed at the next start
    std::vector<platform::temporary_file> own;
    if (platform::list_temporaries(held.folder(), own_values_file_of(file).filename().string(), own) == 0)
        for (const platform::temporary_file& temporary : own)
            if (temporary.names == 1)
                (void)platform::remove_temporary(held.folder(), temporary);
    return {};
}

// Takes the lock on the folder the settings file leads into and notes
// where that is.
lock_try try_lock(station_settings_lock& settings)
{
    int error = 0;
    const std::filesystem::path store_file = platform::settings_store_file();
    const std::filesystem::path written = platform::write_target(store_file, &error);
    if (written.empty())
        return {lock_outcome::cannot_save,
                "The settings file " + store_file.string() + " is a link that leads nowhere: " +
                    platform::system_error_text(error) + "\n" +
                    nothing_saved_until_started_again(
                        "make the file it leads to reachable (mount the share it is on, or restore the file; for a "
                        "new line, create that file, empty)")};
    const std::filesystem::path folder = written.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return {lock_outcome::cannot_save,
                "The settings folder " + folder.string() + " cannot be made: " +
                    platform::system_error_text(ec.value()) + "\n" +
                    nothing_saved_until_started_again("make it reachable (mount the share the config folder is on, "
                                                      "or make the folder above it writable for this user)")};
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
    const bool linked = written != store_file;
    lock_try refused = settings_file_refusal(written, linked ? store_file : std::filesystem::path());
    if (refused.outcome == lock_outcome::held)
        refused = look_at_temporaries(*held, written);
    if (refused.outcome != lock_outcome::held) {
        settings.lock = platform::instance_lock();
        return refused;
    }
    held->hold_file();
    held->keep_file_at_name();
    settings.locked_file = written;
    settings.started_linked = linked;
    // The own file is read once, now, through the folder held.
    const std::filesystem::path own_file = own_values_file_of(written);
    settings.own_file = read_own_values_file_at(held->folder(), own_file.filename().string(), own_file);
    platform::held_settings_folder::name_look settings_file;
    if (settings.own_file.found && held->look_at_name(settings_file) == 0 && !settings_file.stands)
        settings.notice = "The settings file " + written.string() + " is missing, but the file of the values this "
                          "station handed out, " + own_file.string() + ", stands beside its place: the station goes "
                          "on from the Bluetooth addresses and S/Ns kept there.\nThe settings, the password and the "
                          "other sections of the settings file start on their defaults.";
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

constexpr const char* nothing_saved = "nothing is saved (settings, Bluetooth addresses, log SN)";

station_save_check standing(std::string text) { return {std::move(text), true, true}; }
station_save_check while_it_stands(std::string text) { return {std::move(text), false, true}; }

// The file held moved or renamed away while the station ran, nothing at its
// place: a station started where it went would run on it too.
station_save_check moved_away(const station_settings_lock& settings, const std::string& where)
{
    const std::string file = settings.locked_file.string();
    return standing("The settings file " + file + " was moved away while this station ran" +
                    (where.empty() ? std::string() : " (it is now " + where + ")") + ": " + nothing_saved +
                    "\nClose this station, put the file back at " + file + ", and start it again.");
}

// The file held renamed within the folder held, nothing at its place (an
// editor's save between its rename and its write, or a rename by hand): a
// station started in that folder would start on nothing, so saves are
// refused only while nothing stands there.
station_save_check renamed_within(const station_settings_lock& settings, const std::string& name)
{
    const std::string file = settings.locked_file.string();
    return while_it_stands("The settings file " + file + " was renamed within its folder (it is now " +
                           (settings.locked_file.parent_path() / name).string() + ") while this station ran: " +
                           nothing_saved + " while nothing stands at its place\nPut it back (an editor's save puts "
                           "it back itself), and APPLY lets the line go on.");
}

// The file a save replaced still had a name just after the rename: that
// name holds the file as it was before the save.
station_save_check stale_copy(const station_settings_lock& settings, const platform::held_settings_folder::stale& stale)
{
    const std::string file = settings.locked_file.string();
    const std::string find = "find " + mount_point_of(settings.locked_file).string() + " -xdev -inum " +
                             std::to_string(stale.identity.inode);
    return standing("The settings file " + file + " was given another name" +
                    (stale.where.empty() ? std::string() : " (" + stale.where + ")") +
                    " as this station saved it: that name holds the file as it was before the save, a stale copy "
                    "a station started on it would run on; " +
                    nothing_saved + "\nRemove that name (find it with: " + find +
                    "), then close this station and start it again.");
}

// The link the station started through replaced by a file of its own (sed -i
// without --follow-symlinks, cp -L, a restore of a dereferenced backup): a
// station started again would run on that copy, so this one saves nothing
// more.
station_save_check link_made_a_file(const station_settings_lock& settings, const std::filesystem::path& store_file)
{
    return standing("The settings file " + store_file.string() + ", the link to " + settings.locked_file.string() +
                    " this station started through, is now a file of its own: " + nothing_saved +
                    "\nMake the link to " + settings.locked_file.string() +
                    " again (sed -i --follow-symlinks edits the file a link leads to), then close this station and "
                    "start it again.");
}

// Whether the settings file still leads to the file held; the caller holds
// the lock (and so the folder held). Refused for good: the file held moved away (nothing at its
// place, the file still named elsewhere), a save's stale copy, the link the
// station started through replaced by a file of its own, a folder gone on
// the way, or a link into a folder that is not there. Refused while it
// stands: the link the station started through missing, a link that leads
// to a missing file or another file in the folder held, what is not a
// regular file there, or a second name of the file held.
station_save_check look_where_saves_go(const station_settings_lock& settings)
{
    const std::filesystem::path store_file = platform::settings_store_file();
    if (const auto stale = settings.held->stale_name(); stale.found)
        return stale_copy(settings, stale);
    const where_it_leads where = follow(store_file);
    if (where.error != 0)
        return cannot_look(store_file, where.error);
    platform::held_settings_folder::name_look place;
    if (const int error = settings.held->look_at_name(place); error != 0)
        return cannot_look(store_file, error);
    if (!place.stands) {
        if (const auto file = settings.held->file_held(); file.held && file.names > 0) {
            // An editor's save puts a file back within the wait.
            int error = 0;
            (void)platform::look_again_at_name([&] {
                error = settings.held->look_at_name(place);
                return error != 0 || place.stands;
            });
            if (error != 0)
                return cannot_look(store_file, error);
            if (!place.stands) {
                if (const std::string within = settings.held->name_in_folder(); !within.empty())
                    return renamed_within(settings, within);
                return moved_away(settings, file.where);
            }
        }
    }
    if (settings.started_linked && where.missing && !where.linked && place.stands)
        return while_it_stands("The settings file " + store_file.string() + ", the link to " +
                               settings.locked_file.string() + " this station started through, is missing: " +
                               nothing_saved + " while it is\nMake the link again, and APPLY lets the line go on.");
    std::error_code at_name;
    if (settings.started_linked && !where.linked && !where.missing && where.folder != settings.locked_folder &&
        std::filesystem::is_regular_file(std::filesystem::symlink_status(store_file, at_name)))
        return link_made_a_file(settings, store_file);
    if (where.folder_gone || where.folder != settings.locked_folder)
        return standing("The settings folder " + settings.locked_file.parent_path().string() +
                        " was replaced while this station ran (moved, removed or made again, or a link to it now "
                        "leads elsewhere): " +
                        nothing_saved +
                        "\nClose this station and start it again: it then reads the settings file as it now "
                        "stands, and is refused as a second station while another station runs there.");
    if (where.file.filename() != settings.locked_file.filename())
        return while_it_stands("The settings file " + store_file.string() + " now leads to " +
                               shown(where.file).string() + ", not to " + settings.locked_file.string() +
                               ", the file this station runs on: " + nothing_saved + " while it does\nPoint it back to " +
                               settings.locked_file.string() +
                               ", and APPLY lets the line go on. To run on the other file, close this station and "
                               "start it again.");
    if (where.missing && where.linked)
        return while_it_stands("The settings file " + store_file.string() + " leads to " +
                               shown(where.file).string() + ", which is missing: " + nothing_saved +
                               " while it is\nPut the settings file back there, and APPLY lets the line go on.");
    if (!place.stands)
        return {};
    if (!S_ISREG(place.mode) && !S_ISLNK(place.mode))
        return while_it_stands(not_regular_text(settings.locked_file, place.mode, refused_at::save,
                                                where.linked ? store_file : std::filesystem::path()));
    if (place.names > 1)
        return while_it_stands(second_name_text(settings.locked_file, place.names, refused_at::save));
    return {};
}

// Why every save of a station is refused that started without the lock
// because its settings file could not be reached (a link to a missing file,
// a config folder that could not be made): it read none of the line's
// values, and whatever stands there by then (the line's file back, one
// another station wrote, an empty file, nothing) it has no file of its own
// to keep; saved, its defaults, an empty address record and an S/N counter
// at 0 would start the line's record again.
std::string started_unreached(const std::filesystem::path& store_file)
{
    return "This station started while its settings file " + store_file.string() +
           " could not be reached, and read none of its values: " + nothing_saved +
           "\nClose this station and start it again.";
}

std::mutex saves_mutex;
station_settings_lock* saves_lock = nullptr;   // guarded by saves_mutex

// A write that found another program's file at the name each time it tried
// to put its own there (platform: EAGAIN): nothing written, while it lasts.
std::string changed_as_saved()
{
    const std::lock_guard<std::mutex> guard(saves_mutex);
    const std::filesystem::path file =
        saves_lock != nullptr && !saves_lock->locked_file.empty() ? saves_lock->locked_file : platform::settings_store_file();
    return "The settings file " + file.string() + " changed as this station saved it: " + nothing_saved +
           "\nLet the program that writes it finish, and APPLY lets the line go on.";
}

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
        settings.replaced = started_unreached(platform::settings_store_file());
        break;
    case lock_outcome::another_station:
    case lock_outcome::cannot_lock:
    case lock_outcome::hard_linked:
    case lock_outcome::not_regular:
    case lock_outcome::stale_copy:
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
    if (error == EAGAIN)
        return {changed_as_saved(), true, error};
    return {{}, false, error};
}

station_own_file station_own_values_file()
{
    const std::lock_guard<std::mutex> guard(saves_mutex);
    station_own_file own;
    if (saves_lock == nullptr || saves_lock->held == nullptr)
        return own;
    own.held = true;
    own.file = own_values_file_of(saves_lock->locked_file);
    own.unreadable = saves_lock->own_file.unreadable;
    return own;
}

std::optional<own_values_kept> station_own_values_at_start()
{
    const std::lock_guard<std::mutex> guard(saves_mutex);
    if (saves_lock == nullptr || saves_lock->held == nullptr || !saves_lock->own_file.found ||
        !saves_lock->own_file.unreadable.empty())
        return std::nullopt;
    return saves_lock->own_file.values;
}

int write_station_own_values_file(const own_values_kept& values)
{
    std::shared_ptr<const platform::held_settings_folder> held;
    std::filesystem::path file;
    {
        const std::lock_guard<std::mutex> guard(saves_mutex);
        if (saves_lock == nullptr || saves_lock->held == nullptr)
            return 0;
        held = saves_lock->held;
        file = own_values_file_of(saves_lock->locked_file);
    }
    int error = 0;
    const std::optional<settings_folder_identity> identity = folder_identity_of(held->folder(), &error);
    if (!identity)
        return error;
    return write_own_values_file_at(held->folder(), file.filename().string(), values, *identity);
}

std::string station_settings_save_refusal() { return check_station_settings_save().refusal; }

bool station_settings_folder_replaced()
{
    const std::lock_guard<std::mutex> guard(saves_mutex);
    return saves_lock != nullptr && !saves_lock->replaced.empty();
}

}  // namespace zvbttool::benchrun
