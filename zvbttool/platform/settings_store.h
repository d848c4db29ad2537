#pragma once
// The settings store: the test station's per-user registry key
// (HKEY_CURRENT_USER\Software\ZVKM\Benchrun2) kept as one INI file,
// <root>/ZVKM/Benchrun2.ini, where <root> is $XDG_CONFIG_HOME (when it is an
// absolute path) or ~/.config. Tests point the root at a scratch folder.
//
// Two forms over the same file, both on the INI seam (platform/ini_file.h),
// so every write is an atomic replace under the seam's in-process mutex and
// its flock on "<file>.lock" (Benchrun2.ini.lock, under the seam's rules):
// site threads, the window thread and a second process never lose each
// other's values, and this file adds no lock of its own.
//  - Sections and keys: settings_read_string / settings_write_string, for
//    the store's own sections (e.g. "[GPIB0]", "[Instruments]").
//  - Registry values: the string values of the key itself, kept in the section
//    settings_values_section under their value names, read back with the
//    registry's limit of 512 UTF-16 units.
//
// Values are stored so that they read back exactly: the INI rules trim blanks
// and remove one pair of enclosing quotes, so a value that begins or ends with
// a blank or tab, or begins with a quote, is written inside one pair of double
// quotes, which the reader removes. A value holding a line end is refused
// (EINVAL), as the INI seam refuses it, and so is a registry value longer than
// the registry read takes (EOVERFLOW): nothing is written that reads back
// otherwise. A set of registry values is written in one replace
// (settings_write_values), and so are several keys of one section
// (settings_write_strings), so a kill or a full disk leaves the old set or
// the new one.
//
// Text is UTF-8.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "zvbttool/platform/file_descriptor.h"
#include "zvbttool/platform/ini_file.h"
#include "zvbttool/platform/instance_lock.h"

namespace zvbttool::platform {

// The section that holds the registry key's own values.
inline constexpr std::string_view settings_values_section = "Benchrun2";
// The longest registry value that reads back, in UTF-16 units (a 1024-byte buffer).
inline constexpr std::size_t settings_value_limit_units = 512;

// The store's file: <root>/ZVKM/Benchrun2.ini.
std::filesystem::path settings_store_file();

// A desktop program's own settings (what its windows remember between
// starts, such as the folders its file dialogs last used): the INI file
// <root>/ZVKM/<program>.ini beside the store, read and written on the INI seam.
std::filesystem::path program_settings_file(std::string_view program);

// Replaces the root folder (the one that holds "ZVKM"); an empty path restores
// the root from the environment. Returns the previous override (empty when
// none). For tests.
std::filesystem::path set_settings_store_root(const std::filesystem::path& root);

// The value of key in section, or default_value when the file, the section or
// the key is missing.
std::string settings_read_string(std::string_view section, std::string_view key, std::string_view default_value);

// Sets key in section, creating the folder, the file and the section when
// needed. 0 on success, else an errno (EINVAL for text the INI seam refuses);
// on failure the old file stays as it was.
[[nodiscard]] int settings_write_string(std::string_view section, std::string_view key, std::string_view value);

// Removes key from section. 0 on success, also when nothing was there; else an errno.
[[nodiscard]] int settings_remove_key(std::string_view section, std::string_view key);

// A registry value of the key: its text up to the first NUL; nothing when the
// value is missing or longer than settings_value_limit_units UTF-16 units.
std::optional<std::string> settings_read_value(std::string_view name);

// The store's file as its readers take it (ini_load of settings_store_file,
// links followed): while a program holds the store's folder and nothing, or
// a file of 0 bytes, stands where the name leads (a link whose target is
// missing too), the file that program keeps (held_settings_folder::kept),
// since its next write starts from that file. Nothing, with *error and
// *why as ini_load sets them, when it cannot be read.
std::optional<ini_document> settings_store_load(int* error = nullptr, std::string* why = nullptr);

// Whether the key can hold text as a value that reads back: 0, EINVAL for
// text holding a line end, EOVERFLOW for text over settings_value_limit_units
// UTF-16 units (settings_read_value would find it missing).
[[nodiscard]] int settings_value_refusal(std::string_view text);

// Sets a registry value of the key. 0 on success, else an errno as
// settings_write_string; text that settings_value_refusal refuses is not
// written and gives its errno.
[[nodiscard]] int settings_write_value(std::string_view name, std::string_view text);

// Sets the registry values (names and texts), in order, in one locked read
// and one atomic replace of the file: afterwards it holds all of them, or on
// a failure none (the old file stays). 0, else an errno; any text that
// settings_value_refusal refuses fails the whole write with its errno.
[[nodiscard]] int settings_write_values(const std::vector<ini_entry>& values);

// Sets the keys of entries in section, in order, each stored as
// settings_write_string stores it, in one locked read and one atomic replace
// of the file (ini_write_strings): afterwards it holds all of them, or on a
// failure none. Section keys have no length limit. 0, else an errno.
[[nodiscard]] int settings_write_strings(std::string_view section, const std::vector<ini_entry>& entries);

// Makes edit to the store's file (ini_edit) in one locked read and one
// atomic replace, as the writes above do: through the folder held, else by
// path, its folder made. Where a write hook is set, every write of the
// store's file goes through it (the writes above, a key's removal, a
// program's own settings where they are the store's). 0, else an errno.
[[nodiscard]] int settings_write_edited(const ini_edit& edit);

// What a program adds to every write of the store's file: called with the
// write's own edit, it runs the write itself (settings_store_write) with an
// edit that makes that one and then its own, under any lock of its own.
// nullptr: none. Returns the one set before.
using settings_write_hook = int (*)(const ini_edit& edit);
settings_write_hook set_settings_write_hook(settings_write_hook hook);

// The write of settings_write_edited without the hook: the hook's own.
[[nodiscard]] int settings_store_write(const ini_edit& edit);

// The text of a failed write of the store (error, as a write above gave
// it), for the caller's message: ini_write_failure_text of the store's file.
std::string settings_write_failure_text(int error);

// The folder a program holds for its whole life (the test station's
// settings folder, locked with platform/instance_lock.h) and the store's
// file's name there. While one is installed (hold_settings_store_folder),
// every write of the store's file goes through it (ini_file_in_folder): it
// lands in the folder held whatever has become of the folder's path, and no
// folder is made. A file found with a second name just before the rename is
// not replaced (EMLINK): the rename would leave the other name a copy of the
// old contents; nor is anything there that is not a regular file (EINVAL).
//
// It also holds the file itself (a descriptor, O_PATH, that names it
// without holding it open): taken when the program takes the folder and a
// file stands there, and from each write through the folder the new file it
// put at the name (taken before it was put there), under the write's lock,
// so it is the file the program runs on whatever has become of its name. A
// write replaces only the file it read, unchanged and with one name
// (ini_file_in_folder). Where the file system takes no exchange the write
// renames its new file over the file read once a look just before found it
// so, holds the new file as after an exchange, and looks at the file it
// read and replaced: one that still has a name was given a second name, or
// moved away, between that look and the rename, and that name now holds a
// stale copy; the write notes where (stale_name).
class held_settings_folder {
public:
    // Takes over folder, a descriptor of the folder; file is the store's
    // file there as texts name it (its name is the file's name in the folder).
    held_settings_folder(int folder, std::filesystem::path file);
    ~held_settings_folder();
    held_settings_folder(const held_settings_folder&) = delete;
    held_settings_folder& operator=(const held_settings_folder&) = delete;

    [[nodiscard]] int folder() const noexcept { return fd; }
    [[nodiscard]] const std::filesystem::path& file() const noexcept { return shown; }

    // What stands at the file's name in the folder now.
    struct name_look {
        bool stands = false;         // something stands there (not followed when a link)
        mode_t mode = 0;             // what it is
        std::uint64_t names = 0;     // its count of names
    };
    // 0, else the errno of the look (nothing standing there is no error).
    [[nodiscard]] int look_at_name(name_look& look) const;

    // Takes a descriptor of the file at the name as the file held (none when
    // no regular file stands there).
    void hold_file() const;
    // Holds the file a write just put at the name (a descriptor taken before
    // it was put there).
    void hold(file_descriptor written) const;
    // Whether descriptor names the file held (the same device and inode):
    // a file found at the name that is, was written in place.
    [[nodiscard]] bool holds(int descriptor) const;

    // The whole settings file the program read at its start (an empty one
    // where none stood there), and from then on each file a write put in
    // place: a write that finds nothing, or a file a writer is still
    // writing (set_settings_being_written), at the name starts from it, and
    // the store's reads take it while nothing, or a file of 0 bytes, stands
    // there. Nothing until it is kept.
    [[nodiscard]] std::optional<ini_document> kept() const;
    void keep(ini_document document) const;
    // Reads the file at the name into kept (an empty document where nothing
    // stands there); nothing kept when it cannot be read.
    void keep_file_at_name() const;

    // The file held, as it stands now.
    struct held_file {
        bool held = false;          // a file is held
        std::uint64_t names = 0;    // its count of names now (0: removed)
        std::string where;          // where it now is, where the system tells it
    };
    [[nodiscard]] held_file file_held() const;

    // A name of the file held in the folder held (by its device and inode,
    // never by a path /proc gives); empty when it has none there.
    [[nodiscard]] std::string name_in_folder() const;

    // Where a write found the file it replaced still named just after its
    // rename ("" where the system does not tell it), and its identity for a
    // search; empty until a write finds one.
    struct stale {
        bool found = false;
        std::string where;
        file_identity identity;
    };
    [[nodiscard]] stale stale_name() const;

    // What a write through the folder does just after a rename (where the
    // file system takes no exchange), under its lock, before it holds its new
    // file (hold): looks at the file it replaced (replaced, a descriptor of
    // the file it read; -1 when none stood there) and notes it as a stale
    // copy when it still has a name.
    void after_rename(int replaced) const;

private:

    int fd;
    std::filesystem::path shown;
    mutable std::mutex file_lock;
    mutable file_descriptor file_fd;   // guarded by file_lock
    mutable stale stale_found;         // guarded by file_lock
    mutable std::optional<ini_document> kept_file;   // guarded by file_lock
};

// Installs the folder the store's writes go through (nullptr: by path again,
// the folder made as needed) and returns the one installed before.
std::shared_ptr<const held_settings_folder> hold_settings_store_folder(
    std::shared_ptr<const held_settings_folder> held);

// The look a program that holds the store's folder makes before each of its
// saves and once more after it: empty when the save may go on, else why
// not. A write of the store's file outside the program's own saves (a file
// dialog's memory, program_settings_write_string) makes it too. nullptr:
// none. Returns the one set before.
using settings_save_look = std::string (*)();
settings_save_look set_settings_save_look(settings_save_look look);

// What a program that holds the store's folder tells of a file a write
// through the folder loaded (loaded, not empty) beside the file it keeps
// (kept, which has lines): whether it may be cut short, a writer still
// writing it, so the write waits for it as for a file of 0 bytes
// (ini_file_in_folder::being_written). Asked first, of any file; only one
// it tells cut short is looked at further: the file held
// (held_settings_folder::holds: one written in place) is replaced by the
// file kept where it is still cut short half a second on; any other (made
// anew, or put there by a rename) is merged into as it stands once its
// size and modification time stayed half a second, else at 2 s replaced
// so too (ini_file.h). The program knows its keys; the store knows
// none. nullptr: only a file of 0 bytes is waited for. Returns the one set
// before.
using settings_being_written = bool (*)(const ini_document& loaded, const ini_document& kept);
settings_being_written set_settings_being_written(settings_being_written check);

// Sets key in section of a program's own settings file
// (program_settings_file), as ini_write_string stores it, making its folder.
// Where that file is the store's and a look is set, it goes as that
// program's saves go: the look before (ECANCELED and nothing written when
// it refuses), the write through the folder held, the look after. 0, else
// an errno.
[[nodiscard]] int program_settings_write_string(std::string_view program, std::string_view section,
                                                std::string_view key, std::string_view value);

// For tests: a function called in a write through the folder held once its
// new file is written and flushed, just before the rename (a test holds the
// save there to replace the folder meanwhile); nullptr for none. Returns the
// one set before.
using settings_before_rename_hook = void (*)();
settings_before_rename_hook set_settings_before_rename_hook(settings_before_rename_hook hook);

// For tests: as above, but called after the write's last look before the
// rename (its check for a second name), right before the rename itself.
settings_before_rename_hook set_settings_renaming_hook(settings_before_rename_hook hook);

// For tests: as above, but called just after a write through the folder
// held put its new file at the name, before the save's look after it.
settings_before_rename_hook set_settings_replaced_hook(settings_before_rename_hook hook);

// For tests: as above, but called as a write through the folder held loads
// the file (each load: a write may load it again), after the save's look
// before it.
settings_before_rename_hook set_settings_loading_hook(settings_before_rename_hook hook);

// For tests: a function called after every write that replaced the store's
// file, on the writing thread (a test ends its process there to stand for a
// kill between two writes); nullptr for none. Returns the one set before.
using settings_written_hook = void (*)();
settings_written_hook set_settings_written_hook(settings_written_hook hook);

// The text as written into the file: inside one pair of double quotes when
// it begins or ends with a blank or tab or begins with a quote, else unchanged.
std::string settings_stored_form(std::string_view value);

}  // namespace zvbttool::platform
