/*
 * Keeps settings in one INI file below the user's configuration folder and writes them either by
 * path or through a folder descriptor installed with hold_settings_store_folder. Setters wrap
 * their entries in an ini_edit and pass it to write_store_edited, which gives it to an installed
 * write hook or to settings_store_write; that function chooses between the held folder and the
 * path. Loads go by path and fall back on the held folder's kept document when the file is missing
 * or empty. The root override and the hold are shared under mutexes, the hooks are atomics, and a
 * thread-local flag tells after_write whether the edit was accepted.
 */
#include "zvbttool/platform/settings_store.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zvbttool/base/strings.h"
#include "zvbttool/platform/ini_file.h"

namespace zvbttool::platform {

namespace {

constexpr const char* store_folder = "ZVKM";
constexpr const char* store_file_name = "Benchrun2.ini";

std::mutex root_lock;
std::filesystem::path root_override;   // guarded by root_lock; empty: from the environment

// $HOME wins when it is set and not empty; otherwise the password entry of the real user id
// decides. An entry that does not fit the 4096 byte buffer makes getpwuid_r fail and counts as no
// home folder.
std::filesystem::path home_folder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0')
        return home;
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
        return found->pw_dir;
    return {};
}

std::filesystem::path environment_root()
{
    // The base directory rules: a relative $XDG_CONFIG_HOME is ignored.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && *config == '/')
        return config;
    return home_folder() / ".config";
}

// The override is copied under the lock; the environment is looked at again on every call without
// one, so a changed $XDG_CONFIG_HOME or $HOME counts from the next call on.
std::filesystem::path store_root()
{
    {
        const std::lock_guard<std::mutex> guard(root_lock);
        if (!root_override.empty())
            return root_override;
    }
    return environment_root();
}

std::atomic<settings_written_hook> written_hook{nullptr};

// Whether the last write of the store's file on this thread replaced it
// (its edit stored the document).
thread_local bool last_write_stored = false;

// The error of a write, after the test hook has seen a write that replaced
// the file.
int after_write(int error)
{
    // Error 0 alone is not enough to call the hook: the edit itself must also have returned 0,
    // which settings_store_write notes in the flag on this same thread.
    if (error == 0 && last_write_stored)
        if (const settings_written_hook hook = written_hook.load())
            hook();
    return error;
}

// The store's file, its folder created.
std::filesystem::path file_in_folder(int& error)
{
    auto file = settings_store_file();
    std::error_code ec;
    // A folder that already exists is no error here, so ec is set only when the folder could not
    // be made. The path is returned in both cases, and the caller must look at error first.
    std::filesystem::create_directories(file.parent_path(), ec);
    error = ec.value();
    return file;
}

// Guards only the pointer below. What the held folder itself changes (its file, stale name and
// kept document) is under that object's own file_lock.
std::mutex hold_lock;
std::shared_ptr<const held_settings_folder> held_folder;   // guarded by hold_lock
std::atomic<settings_save_look> save_look{nullptr};
std::atomic<settings_before_rename_hook> before_rename_hook{nullptr};
std::atomic<settings_before_rename_hook> renaming_hook{nullptr};
std::atomic<settings_before_rename_hook> replaced_hook{nullptr};
std::atomic<settings_before_rename_hook> loading_hook{nullptr};
std::atomic<settings_being_written> being_written_check{nullptr};

// Hands out a counted copy, so the folder descriptor stays open until the running operation drops
// it, even when another thread installs a different hold meanwhile.
std::shared_ptr<const held_settings_folder> current_hold()
{
    const std::lock_guard<std::mutex> guard(hold_lock);
    return held_folder;
}

// The store's file in the folder held: a file that has gained a second name
// is not replaced, nor what is not a regular file; after a rename the
// folder looks at the file replaced; it holds the new file put in place.
ini_file_in_folder held_file(const std::shared_ptr<const held_settings_folder>& held)
{
    // The order matters: the first hook runs before the look, so whatever it changes at the name
    // is seen by the look; the renaming hook runs after a look that refused nothing, directly
    // before this function lets the rename go on.
    const auto before_rename = [held]() -> int {
        if (const settings_before_rename_hook hook = before_rename_hook.load())
            hook();
        held_settings_folder::name_look look;
        int refused = 0;
        // A symbolic link is not followed and so gives EINVAL, a regular file with a link count of
        // 2 gives EMLINK, and one with a count of 1 gives 0. A name with nothing at it is no
        // reason to refuse.
        if (held->look_at_name(look) == 0 && look.stands)
            refused = !S_ISREG(look.mode) ? EINVAL : look.names > 1 ? EMLINK : 0;
        if (refused == 0)
            if (const settings_before_rename_hook hook = renaming_hook.load())
                hook();
        return refused;
    };
    // The callbacks capture the hold by value, so each copy of this structure keeps the folder
    // alive for as long as it may be called.
    ini_file_in_folder file;
    file.folder = held->folder();
    file.name = held->file().filename().string();
    file.shown = held->file();
    file.before_rename = before_rename;
    file.after_rename = [held](int replaced) { held->after_rename(replaced); };
    // A held file whose last name was removed has a link count of 0 and does not count as held
    // elsewhere.
    file.held_elsewhere = [held] {
        const auto now = held->file_held();
        return now.held && now.names > 0;
    };
    // The new file is taken over before the hook runs, so a hook that asks the folder what it
    // holds gets the file just put in place.
    file.now_holds = [held](file_descriptor written) {
        held->hold(std::move(written));
        if (const settings_before_rename_hook hook = replaced_hook.load())
            hook();
    };
    file.before_load = [] {
        if (const settings_before_rename_hook hook = loading_hook.load())
            hook();
    };
    file.kept = [held] { return held->kept(); };
    // The check is loaded once, when the structure is built; replacing it later does not affect an
    // operation already under way. Without a check being_written is left as the structure has it.
    if (const settings_being_written check = being_written_check.load())
        file.being_written = [held, check](int read, const ini_document& loaded, const ini_document& kept) {
            // The program's check first: it asks the system nothing.
            if (!check(loaded, kept))
                return ini_writing::none;
            // In place only when the file just read is the very file held, by device and inode;
            // another file standing at the name is written anew.
            return held->holds(read) ? ini_writing::in_place : ini_writing::anew;
        };
    file.stored = [held](const ini_document& document) { held->keep(document); };
    return file;
}

std::atomic<settings_write_hook> write_hook{nullptr};

// Makes edit to the store's file, through the hook when one is set.
int write_store_edited(const ini_edit& edit)
{
    // With a hook set the edit goes to the hook alone: settings_store_write, and with it the
    // written hook, runs only if the hook calls it.
    if (const settings_write_hook hook = write_hook.load())
        return hook(edit);
    return settings_store_write(edit);
}

// Sets entries (in their stored form) in section of the store's file.
int write_store(std::string_view section, const std::vector<ini_entry>& entries)
{
    return write_store_edited(ini_set_edit(section, entries));
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// wchar_t holds a whole code point here, so one above 0xFFFF counts as the two units of a
// surrogate pair: "a" followed by U+1F600 gives 1 + 2 = 3.
std::size_t utf16_units(const std::string& text)
{
    std::size_t units = 0;
    for (const wchar_t c : to_wide(text))
        units += static_cast<std::uint32_t>(c) > 0xFFFF ? 2 : 1;
    return units;
}

}  // namespace

// With $HOME=/home/u, no $XDG_CONFIG_HOME and no override this is
// /home/u/.config/ZVKM/Benchrun2.ini.
std::filesystem::path settings_store_file() { return store_root() / store_folder / store_file_name; }

// The program name "Benchrun2" gives the store's own file; program_settings_write_string compares
// the two paths to find that case.
std::filesystem::path program_settings_file(std::string_view program)
{
    return store_root() / store_folder / (std::string(program) + ".ini");
}

// An empty root ends the override and returns to the environment. The previous root is returned so
// that a caller can put it back.
std::filesystem::path set_settings_store_root(const std::filesystem::path& root)
{
    const std::lock_guard<std::mutex> guard(root_lock);
    std::filesystem::path previous = root_override;
    root_override = root;
    return previous;
}

std::string settings_stored_form(std::string_view value)
{
    // Quotes go around a value that starts or ends with a space or tab, or starts with a quote
    // character. A value of a space and an a (2 characters) is stored as 4; one that already
    // starts with a quote gets a further pair around it. Quotes inside are not escaped, and an
    // empty value stays bare.
    const bool quote = !value.empty() && (is_blank(value.front()) || is_blank(value.back()) ||
                                          value.front() == '"' || value.front() == '\'');
    if (!quote)
        return std::string(value);
    std::string stored;
    stored.reserve(value.size() + 2);
    stored += '"';
    stored += value;
    stored += '"';
    return stored;
}

std::optional<ini_document> settings_store_load(int* error, std::string* why)
{
    int failed = 0;
    std::optional<ini_document> document = ini_load(settings_store_file(), &failed, link_policy::follow, why);
    if (error != nullptr)
        *error = failed;
    // Only a document without lines or a missing file (ENOENT) counts as nothing there. Any other
    // failure, such as EACCES, goes to the caller as it is and is not covered up by the kept
    // document.
    const bool nothing = document ? document->lines().empty() : failed == ENOENT;
    if (!nothing)
        return document;
    if (const auto held = current_hold())
        if (std::optional<ini_document> kept = held->kept()) {
            // The kept document stands in for the file, so the ENOENT noted above must not reach
            // the caller along with it.
            if (error != nullptr)
                *error = 0;
            return kept;
        }
    return document;
}

std::string settings_read_string(std::string_view section, std::string_view key, std::string_view default_value)
{
    return ini_read_string(settings_store_load(), section, key, default_value);
}

int settings_write_string(std::string_view section, std::string_view key, std::string_view value)
{
    return write_store(section, {ini_entry{std::string(key), settings_stored_form(value)}});
}

int settings_write_strings(std::string_view section, const std::vector<ini_entry>& entries)
{
    // All entries go into one edit, so they are stored by a single write instead of one write
    // each.
    std::vector<ini_entry> stored;
    stored.reserve(entries.size());
    for (const auto& entry : entries)
        stored.push_back(ini_entry{entry.key, settings_stored_form(entry.value)});
    return write_store(section, stored);
}

std::string settings_write_failure_text(int error)
{
    if (const auto held = current_hold())
        return ini_write_failure_text(held_file(held), error);
    return ini_write_failure_text(settings_store_file(), error);
}

// Takes over the folder descriptor, which the destructor closes; the caller must not close it. Of
// the path only the last part is used to reach the file, relative to the descriptor, so the
// lookups stay in this folder even if it is renamed.
held_settings_folder::held_settings_folder(int folder, std::filesystem::path file)
    : fd(folder), shown(std::move(file))
{
}

held_settings_folder::~held_settings_folder()
{
    if (fd >= 0)
        ::close(fd);
}

// A missing file is a successful look: the result is 0 with stands false, so callers must test
// both before they use mode or names.
int held_settings_folder::look_at_name(name_look& look) const
{
    struct stat status {};
    look = {};
    if (::fstatat(fd, shown.filename().c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    look.stands = true;
    look.mode = status.st_mode;
    look.names = status.st_nlink;
    return 0;
}

void held_settings_folder::hold_file() const
{
    // O_PATH needs no read permission on the file and does not block on a pipe. Together with
    // O_NOFOLLOW it opens a symbolic link itself, which the S_ISREG test then drops.
    file_descriptor file(::openat(fd, shown.filename().c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (file.valid() && (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)))
        file.reset();
    const std::lock_guard<std::mutex> guard(file_lock);
    // Replaces the former file in every case: when no regular file stands at the name, nothing is
    // held afterwards.
    file_fd = std::move(file);
}

namespace {

// Where the file a descriptor names now is, as /proc tells it: empty where
// it does not, or the name was removed (" (deleted)").
std::string where_now(int descriptor)
{
    std::error_code ec;
    const std::filesystem::path where =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(descriptor), ec);
    constexpr std::string_view removed = " (deleted)";
    const std::string text = ec ? std::string() : where.string();
    // Targets that are not paths, such as "pipe:[17]", do not start with a slash and give an empty
    // string too.
    if (text.empty() || text.front() != '/' ||
        (text.size() >= removed.size() && text.compare(text.size() - removed.size(), removed.size(), removed) == 0))
        return {};
    return text;
}

// The count of names of the file a descriptor names: 0 when it has none
// left, also where the file system no longer knows it (ESTALE).
std::uint64_t names_of(int descriptor, struct stat* status = nullptr)
{
    struct stat own {};
    // Lets after_rename take the link count, device and inode from one fstat call, so that they
    // belong together.
    struct stat& looked = status != nullptr ? *status : own;
    return ::fstat(descriptor, &looked) == 0 ? looked.st_nlink : 0;
}

}  // namespace

void held_settings_folder::hold(file_descriptor written) const
{
    const std::lock_guard<std::mutex> guard(file_lock);
    file_fd = std::move(written);
}

// Inode numbers are unique only within one file system, so the device is compared as well. The
// held descriptor keeps its inode in use, so a match cannot be a new file that was given an old
// number. A negative descriptor or a failing fstat gives false.
bool held_settings_folder::holds(int descriptor) const
{
    struct stat other {};
    if (descriptor < 0 || ::fstat(descriptor, &other) != 0)
        return false;
    struct stat held {};
    const std::lock_guard<std::mutex> guard(file_lock);
    return file_fd.valid() && ::fstat(file_fd.get(), &held) == 0 && held.st_dev == other.st_dev &&
           held.st_ino == other.st_ino;
}

// Three outcomes: held false when there is no file; held true with names 0 when its last name was
// removed; held true with names above 0, where the path may still be empty if /proc does not tell
// it.
held_settings_folder::held_file held_settings_folder::file_held() const
{
    const std::lock_guard<std::mutex> guard(file_lock);
    held_file held;
    if (!file_fd.valid())
        return held;
    held.held = true;
    held.names = names_of(file_fd.get());
    if (held.names > 0)
        held.where = where_now(file_fd.get());
    return held;
}

std::string held_settings_folder::name_in_folder() const
{
    // Only the identity is copied under the lock; the folder is walked without it, so a long
    // listing does not hold up other users of the file.
    struct stat held {};
    {
        const std::lock_guard<std::mutex> guard(file_lock);
        if (!file_fd.valid() || ::fstat(file_fd.get(), &held) != 0)
            return {};
    }
    // Opened anew because closedir closes the descriptor given to fdopendir, and fd must outlive
    // this call. A new open also starts at the first entry, while a duplicate would share its read
    // position.
    const int listing_fd = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing_fd < 0)
        return {};
    DIR* listing = ::fdopendir(listing_fd);
    if (listing == nullptr) {
        ::close(listing_fd);
        // The listing takes over listing_fd only when fdopendir succeeds, hence the close by hand
        // on this path.
        return {};
    }
    std::string found;
    while (const dirent* entry = ::readdir(listing)) {
        struct stat status {};
        // An entry removed since readdir returned it fails here and is passed over.
        if (::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
            status.st_dev == held.st_dev && status.st_ino == held.st_ino) {
            found = entry->d_name;
            // With several names in the folder, the first one in directory order is returned.
            break;
        }
    }
    ::closedir(listing);
    return found;
}

held_settings_folder::stale held_settings_folder::stale_name() const
{
    const std::lock_guard<std::mutex> guard(file_lock);
    return stale_found;
}

void held_settings_folder::after_rename(int replaced) const
{
    struct stat status {};
    // A link count of 0 means the replaced file went away with the name it lost. A count still
    // above 0 means it lives on under another name, which can happen when that name was made
    // between the look in before_rename and the rename.
    if (replaced < 0 || names_of(replaced, &status) == 0)
        return;
    const std::lock_guard<std::mutex> guard(file_lock);
    // The first file found stays noted; later renames do not overwrite it.
    if (!stale_found.found)
        stale_found = {true, where_now(replaced), file_identity{status.st_dev, status.st_ino}};
}

std::optional<ini_document> held_settings_folder::kept() const
{
    const std::lock_guard<std::mutex> guard(file_lock);
    return kept_file;
}

void held_settings_folder::keep(ini_document document) const
{
    const std::lock_guard<std::mutex> guard(file_lock);
    kept_file = std::move(document);
}

void held_settings_folder::keep_file_at_name() const
{
    int error = 0;
    std::optional<ini_document> read = ini_load_at(fd, shown.filename().string(), &error, link_policy::refuse);
    // A missing file is kept as an empty document, which differs from keeping nothing:
    // settings_store_load then returns it with error 0. After any other failure nothing is kept,
    // and a document kept before is dropped.
    if (!read && error == ENOENT)
        read.emplace();
    const std::lock_guard<std::mutex> guard(file_lock);
    kept_file = std::move(read);
}

// Installs the hold, or ends holding when given null. The swap hands the previous hold back to the
// caller, so its descriptor is not closed while hold_lock is taken.
std::shared_ptr<const held_settings_folder> hold_settings_store_folder(
    std::shared_ptr<const held_settings_folder> held)
{
    const std::lock_guard<std::mutex> guard(hold_lock);
    std::swap(held_folder, held);
    return held;
}

settings_save_look set_settings_save_look(settings_save_look look) { return save_look.exchange(look); }

// Runs before the look at the name, the renaming hook after it, and the replaced hook once the new
// file is held. As with the other setters, the previous hook is returned and nullptr removes the
// hook.
settings_before_rename_hook set_settings_before_rename_hook(settings_before_rename_hook hook)
{
    return before_rename_hook.exchange(hook);
}

settings_before_rename_hook set_settings_renaming_hook(settings_before_rename_hook hook)
{
    return renaming_hook.exchange(hook);
}

settings_before_rename_hook set_settings_replaced_hook(settings_before_rename_hook hook)
{
    return replaced_hook.exchange(hook);
}

settings_before_rename_hook set_settings_loading_hook(settings_before_rename_hook hook)
{
    return loading_hook.exchange(hook);
}

settings_being_written set_settings_being_written(settings_being_written check)
{
    return being_written_check.exchange(check);
}

int program_settings_write_string(std::string_view program, std::string_view section, std::string_view key,
                                  std::string_view value)
{
    const std::filesystem::path file = program_settings_file(program);
    const settings_save_look look = save_look.load();
    // The plain way by path serves other programs' files, and the store's own file as long as no
    // save look is installed.
    if (look == nullptr || file != settings_store_file()) {
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        if (ec)
            return ec.value();
        return ini_write_string(file, section, key, value);
    }
    // The program's own saves hold the folder: never by path, nothing made.
    if (!look().empty())
        return ECANCELED;
    // Without a hold settings_store_write would go by path and create the folder, so the save is
    // abandoned here.
    const auto held = current_hold();
    if (!held)
        return ECANCELED;
    // The value goes in as given, without the quoting settings_write_string adds through
    // settings_stored_form.
    const int error = write_store_edited(ini_set_edit(section, {ini_entry{std::string(key), std::string(value)}}));
    (void)look();
    // The second look is made for its own effect; its answer does not change the result, which is
    // that of the write.
    return error;
}

settings_written_hook set_settings_written_hook(settings_written_hook hook) { return written_hook.exchange(hook); }

int settings_remove_key(std::string_view section, std::string_view key)
{
    if (write_hook.load() != nullptr)
        return write_store_edited(ini_remove_edit(section, key));
    // No folder is made to remove a key from: no file, nothing to remove.
    last_write_stored = true;
    // ini_remove_key is not given the edit that notes the flag, so the flag is set beforehand;
    // otherwise after_write would go by what an earlier write on this thread left in it.
    if (const auto held = current_hold())
        return after_write(ini_remove_key(held_file(held), section, key));
    return after_write(ini_remove_key(settings_store_file(), section, key));
}

int settings_write_edited(const ini_edit& edit) { return write_store_edited(edit); }

settings_write_hook set_settings_write_hook(settings_write_hook hook) { return write_hook.exchange(hook); }

int settings_store_write(const ini_edit& edit)
{
    // Cleared first, because a write can fail before the edit runs, and the flag would then still
    // tell of an earlier write.
    last_write_stored = false;
    // Captures edit by reference, so it must not outlive this call. If the edit is run more than
    // once, the last run decides the flag.
    const ini_edit noted = [&edit](ini_document& document) {
        const int edited = edit(document);
        last_write_stored = edited == 0;
        return edited;
    };
    if (const auto held = current_hold())
        return after_write(ini_write_edited(held_file(held), noted));
    // Only the way by path creates the folder; a held folder is already open.
    int error = 0;
    const auto file = file_in_folder(error);
    if (error != 0)
        return error;
    return after_write(ini_write_edited(file, noted));
}

std::optional<std::string> settings_read_value(std::string_view name)
{
    const auto document = settings_store_load();
    if (!document)
        return std::nullopt;
    auto value = document->get(settings_values_section, name);
    if (!value)
        return std::nullopt;
    // A value over the limit reads as absent instead of being cut. The whole stored value is
    // measured, including what follows a NUL.
    if (utf16_units(*value) > settings_value_limit_units)
        return std::nullopt;
    // A string value ends at its first NUL.
    const auto nul = value->find('\0');
    // A value of a, b, NUL, c, d is returned as "ab".
    if (nul != std::string::npos)
        value->resize(nul);
    return value;
}

int settings_value_refusal(std::string_view text)
{
    // An entry takes one line of the file, so a line break inside the value would end it early.
    if (text.find_first_of("\r\n") != std::string_view::npos)
        return EINVAL;
    // The cheap byte count comes first: UTF-8 never takes fewer bytes than UTF-16 takes units (1
    // byte for 1 unit, 3 for 1, 4 for 2), so a text within the limit in bytes needs no conversion.
    // A longer one may still fit, as characters of three bytes count only one unit.
    if (text.size() > settings_value_limit_units && utf16_units(std::string(text)) > settings_value_limit_units)
        return EOVERFLOW;
    return 0;
}

int settings_write_value(std::string_view name, std::string_view text)
{
    return settings_write_values({ini_entry{std::string(name), std::string(text)}});
}

int settings_write_values(const std::vector<ini_entry>& values)
{
    // Every value is checked before anything is written, so one refused value leaves the file
    // untouched.
    for (const auto& value : values)
        if (const int refusal = settings_value_refusal(value.value); refusal != 0)
            return refusal;
    return settings_write_strings(settings_values_section, values);
}

}  // namespace zvbttool::platform
