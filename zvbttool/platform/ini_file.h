#pragma once
// The INI seam: the private-profile functions of the design (read a value,
// write a value, remove a key) with their Windows rules, on files that this
// service alone opens, reads and replaces.
//
// Lookup: section and key names are trimmed of blanks and tabs, in the file and
// in the request, and compare ignoring ASCII case; the first section
// of a name is the one used, and in it the first line of the key; values are
// trimmed of blanks and tabs and lose one pair of enclosing quotes (" or ');
// lines starting with ';' are comments. A missing file, section or key gives
// the default.
//
// Editing keeps every other line, comment and the order; the file is written
// with CR LF line ends in the encoding it had (UTF-8 with or without a mark,
// UTF-16 LE with its mark) and replaced atomically (platform/atomic_file.h), so
// a failed write leaves the old file as it was. A write holds an exclusive
// lock on "<file>.lock" beside the file from the read to the rename, so
// writers in different processes never lose each other's edits; reads take no
// lock (they always see a whole file).
//
// The lock file is made by the first write and left in place; it holds
// nothing and may be removed while no program that writes the file runs. It
// is opened read-write, or read-only where this user may only read it (a
// lock file another user left: flock needs no more). A symbolic link at its
// name is never followed (ELOOP), nothing waits on a pipe or device there,
// and what is not a regular file (EISDIR for a folder, else EINVAL) or a
// file this user can neither read nor write refuses the write;
// ini_write_failure_text names the lock file then (one it could not open for
// another reason, such as a process out of descriptors, is not blamed). A
// folder that takes no new file refuses the write with the errno of the lock
// file's create.
//
// Text here is UTF-8; callers with wide text convert at their boundary.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zvbttool/platform/atomic_file.h"

namespace zvbttool::platform {

enum ini_encoding {
    ini_encoding_utf8,       // no mark: UTF-8 (the system code page here)
    ini_encoding_utf8_mark,  // EF BB BF
    ini_encoding_utf16_le,   // FF FE
};

// The lines of one INI file and the rules to look up and edit them.
class ini_document {
public:
    ini_document() = default;

    // Splits the file's bytes into lines (CR LF, LF or CR end a line), decoding
    // UTF-16 LE when the file starts with its mark.
    static ini_document parse(std::string_view bytes);
    // The bytes of the file: its mark, then every line followed by CR LF.
    std::string serialize() const;

    // The value of key in the first section named section, or nothing.
    std::optional<std::string> get(std::string_view section, std::string_view key) const;
    // Replaces the key's line, or adds the key after the last non-empty line of
    // the section, or adds the section with the key at the end of the file.
    void set(std::string_view section, std::string_view key, std::string_view value);
    // Removes every line of the key in the first section of that name; false
    // when there was none.
    [[nodiscard]] bool remove(std::string_view section, std::string_view key);

    // One section as the whole-section reads give it.
    struct section {
        std::string name;                  // trimmed
        std::vector<std::string> entries;  // as section_entries gives them
    };
    // Every section in file order (repeats kept), read in one pass.
    std::vector<section> sections() const;
    // GetPrivateProfileSectionNames: every section header's name (trimmed) in
    // file order, repeats kept.
    std::vector<std::string> section_names() const;
    // GetPrivateProfileSection: the entries of the first section of the
    // name, in file order; nothing when there is no such section. Blank lines
    // and lines starting with ';' are not entries; an entry is the trimmed
    // line, with the blanks around its first '=' removed ("key=value", quotes
    // kept); a line without '=' is an entry too (the caller decides).
    std::optional<std::vector<std::string>> section_entries(std::string_view name) const;
    // The entries before the first section header, as section_entries gives
    // them: text that no section holds and no lookup finds.
    std::vector<std::string> leading_entries() const;

    // What a line of the file is to the lookups.
    enum class line_type {
        entry,     // a key's line, or any other text that is no comment or header
        comment,   // begins with ';'
        header,    // begins with '[': a section's header
    };
    // A line that is not blank, where the lookups place it.
    struct placed_line {
        line_type type = line_type::entry;
        // An entry as section_entries gives it; a comment or a header the
        // trimmed line.
        std::string text;
        // The section it stands in (its index in sections()); nothing above
        // the first header. A header stands where the line before it stands.
        std::optional<std::size_t> section;
    };
    // Every line that is not blank, comments and headers too, in file order.
    std::vector<placed_line> placed_lines() const;

    const std::vector<std::string>& lines() const noexcept { return text_lines; }
    ini_encoding encoding() const noexcept { return file_encoding; }
    // Whether the text parsed ends inside its last line, without a line end
    // (a file cut short, or saved so): judged on the decoded text, so a
    // UTF-16 file ends with one only after the zero byte of its LF or CR. An
    // empty text has no line to end. The edits leave it as parsed.
    bool last_line_unended() const noexcept { return unended; }

private:
    ini_encoding file_encoding = ini_encoding_utf8;
    std::vector<std::string> text_lines;   // without line ends, UTF-8
    bool unended = false;
};

// The most bytes an INI file may hold: far above any settings file (a
// record of 100,000 Bluetooth address spans is about 2 MiB), so a file grown
// without end is refused before its lines fill the memory.
inline constexpr std::size_t ini_file_limit = std::size_t{8} << 20;

// Reads a whole INI file (platform/whole_file.h: what is not a regular file
// is neither opened nor read) of at most ini_file_limit bytes. Nothing when
// it cannot be read; *error then holds the errno (ENOENT for a missing file;
// ELOOP for a link that is refused; EISDIR for a folder, EINVAL for a pipe or
// a device; EFBIG for a file over the limit) and *why the text that names it
// ("a named pipe, not a regular file", "a file of 262,144,000 bytes, over
// the 8 MiB an INI file may hold", ...).
std::optional<ini_document> ini_load(const std::filesystem::path& file, int* error = nullptr,
                                     link_policy links = link_policy::follow, std::string* why = nullptr);
// The same of the file at name in a folder (a descriptor, or AT_FDCWD).
std::optional<ini_document> ini_load_at(int folder, const std::string& name, int* error = nullptr,
                                        link_policy links = link_policy::follow, std::string* why = nullptr);

// Replaces the file with the document atomically (links as write_file_atomic
// treats them). 0 on success, else the errno of the step that failed (the old
// file is then unchanged).
[[nodiscard]] int ini_store(const std::filesystem::path& file, const ini_document& document,
                            link_policy links = link_policy::follow);

// GetPrivateProfileString: the value, or the default (without its trailing
// blanks) when the file, the section or the key is missing.
std::string ini_read_string(const std::filesystem::path& file, std::string_view section, std::string_view key,
                            std::string_view default_value);
// The same of a file's document already read (nothing: a file that could
// not be read).
std::string ini_read_string(const std::optional<ini_document>& document, std::string_view section,
                            std::string_view key, std::string_view default_value);

// WritePrivateProfileString with a value: sets the key, creating the file and
// the section when needed. 0 on success, else an errno; EINVAL when a name or
// the value holds a line end, the key is empty, holds '=' or starts with '['
// or ';', or the section holds ']' (such text would change other lines), or
// the file is UTF-16 and a name is not valid UTF-8 (it could not be found again).
[[nodiscard]] int ini_write_string(const std::filesystem::path& file, std::string_view section, std::string_view key,
                     std::string_view value);

// One key and its value for ini_write_strings.
struct ini_entry {
    std::string key;
    std::string value;
};

// Sets every key of entries in section, in order, as ini_write_string would
// one by one, but in one locked read and one atomic replace: the file holds
// all of them or, on a failure, none. EINVAL (and nothing written) when any
// entry would be refused by ini_write_string.
[[nodiscard]] int ini_write_strings(const std::filesystem::path& file, std::string_view section,
                                    const std::vector<ini_entry>& entries);

// What a write makes of the document it loaded: the file as it stands, or
// an empty document when no file stands there. 0 lets the write store the
// document; ini_edit_nothing stores nothing, and the write succeeds; any
// other errno abandons the write with nothing written. A write may load the
// file and call its edit again (a file that changed while it was written is
// edited anew), each time on a fresh load, so an edit keeps nothing of an
// earlier call but what it means to.
using ini_edit = std::function<int(ini_document& document)>;
inline constexpr int ini_edit_nothing = -1;

// Makes edit to the file in one locked read and one atomic replace, as
// ini_write_strings writes (its lock, its links, its temporaries). 0, else
// the errno of the step that failed or the edit's (the old file is then
// unchanged).
[[nodiscard]] int ini_write_edited(const std::filesystem::path& file, const ini_edit& edit);

// The edits of ini_write_strings and ini_remove_key, for a write that makes
// one of them with an edit of its own (ini_write_edited): the same refusals
// (EINVAL), and ini_edit_nothing where a removal finds nothing to remove.
ini_edit ini_set_edit(std::string_view section, std::vector<ini_entry> entries);
ini_edit ini_remove_edit(std::string_view section, std::string_view key);

// WritePrivateProfileString without a value: removes the key. 0 on success,
// also when the key, the section or the file did not exist; else an errno.
[[nodiscard]] int ini_remove_key(const std::filesystem::path& file, std::string_view section, std::string_view key);

// The text of a write's failure (error, as a write of file gave it) for the
// one who must mend it: the error's text and, where the lock file beside
// file is the cause, on a second line the lock file, why and what to do.
std::string ini_write_failure_text(const std::filesystem::path& file, int error);

// What the owner of a folder held tells of a file a write loaded there
// (ini_file_in_folder::being_written).
enum class ini_writing {
    none,       // no writer under way: merged into as it stands
    in_place,   // the file the owner holds, cut short: a writer in place may
                // still be writing it; waited for, then the file kept
    anew,       // another file, cut short: made anew by a writer that may
                // still be writing it, or put in whole by a rename; waited
                // for, merged into once it stands still, else (still
                // changing at the wait's bound) the file kept
};

// The wait for a writer (ini_file_in_folder): pause, half second, bound.
inline constexpr std::uint32_t being_written_pause_ms = 15;
inline constexpr std::uint32_t being_written_still_ms = 500;
inline constexpr std::uint32_t being_written_bound_ms = 2000;

// A file named in a folder held open (a descriptor): every step of a write
// (the lock file "<name>.lock" there, the read, the temporary, the exchange
// and the folder's flush) goes through the folder, never a path, so the
// write lands in that folder whatever has become of its path, and no folder
// is made. A symbolic link at the name is not followed out of the folder
// (ELOOP).
//
// A write replaces only the file it read (replace_file_read_in): what it
// finds at the name in its place (an editor's save by rename in between) is
// put back and read and edited again, a few times at most with a pause of a
// few milliseconds, then EAGAIN; so is a file that changed while it was read
// (its size, modification or change time on the open file before the read
// and after it); the file read with a second name gives EMLINK, a folder, a
// link, a pipe or a device EINVAL, and nothing is replaced. With nothing at
// the name, a file held elsewhere (held_elsewhere: moved or renamed away) is
// waited for (look_again_at_name) and otherwise gives ENOENT; else the write
// starts from the file kept (kept: the whole file the folder's owner read or
// last put in place), or an empty one, and puts it only where nothing stands
// by then. A file of 0 bytes, or one being_written tells a writer may still
// be writing, where the file kept has lines is read again after each pause
// of 15 ms (the platform's sleep_ms, which tests replace; the wall clock is
// never asked): a writer's create or truncate is followed by its write,
// which may stall part way. One that holds every line is merged into as it
// stands. A file made anew (ini_writing::anew) is merged into as it stands
// too once its size and modification time (each read's own look on the open
// file gives both) stayed half a second from the read that last found them
// changed: its writer is done or paused that long, or a whole file lacks a
// line. One not so 2 s after the wait's first read, or one of 0 bytes or
// written in place half a second after it, is replaced: the write starts
// from the file kept, replacing the file found only as it stood. Where the
// file system takes no exchange, the write renames the same new file over
// the file read after a look just before (replace_outcome::renamed), then
// tells after_rename and now_holds.
struct ini_file_in_folder {
    int folder = -1;
    std::string name;
    std::filesystem::path shown;   // the file as texts name it (its lock file beside it)
    // Asked under the write's lock just before the exchange or the rename
    // (atomic_file.h).
    before_rename_check before_rename;
    // Told under the write's lock just after a rename (where the file system
    // takes no exchange), before now_holds, with a descriptor (O_PATH) of the
    // file the write read and replaced, or -1 when no file stood there: one
    // that still has a name was given it between the write's last look and
    // its rename. The descriptor holds no file open, so no file system keeps
    // the replaced file under a name of its own for it.
    std::function<void(int replaced)> after_rename;
    // Asked when nothing stands at the name: whether the file the folder's
    // owner runs on still has a name elsewhere (moved or renamed away, not
    // removed).
    std::function<bool()> held_elsewhere;
    // Told under the write's lock once the new file stands at the name after
    // an exchange or a rename, with a descriptor (O_PATH) of it taken before
    // it was put there: the file from then on, whatever becomes of its name.
    std::function<void(file_descriptor)> now_holds;
    // Told at each load of a write, before the read (a test's seam).
    std::function<void()> before_load;
    // Asked where nothing, a file of 0 bytes or one being written stands at
    // the name: the whole file the folder's owner read or last put in place;
    // nothing when it has none.
    std::function<std::optional<ini_document>()> kept;
    // Asked of each file loaded that is not empty, where the file kept has
    // lines, with a descriptor (O_PATH) of the file read: whether a writer
    // may still be writing it (its first bytes there, the rest to come), and
    // how, as the folder's owner tells it from which file it is and what the
    // two hold. None: only a file of 0 bytes is waited for.
    std::function<ini_writing(int read, const ini_document& loaded, const ini_document& kept)> being_written;
    // Told under the write's lock once the write's document stands at the
    // name: the file kept from then on.
    std::function<void(const ini_document&)> stored;
};

// The writes above on a file in a folder held open.
[[nodiscard]] int ini_write_edited(const ini_file_in_folder& file, const ini_edit& edit);
[[nodiscard]] int ini_write_strings(const ini_file_in_folder& file, std::string_view section,
                                    const std::vector<ini_entry>& entries);
[[nodiscard]] int ini_remove_key(const ini_file_in_folder& file, std::string_view section, std::string_view key);
std::string ini_write_failure_text(const ini_file_in_folder& file, int error);

// How a write in a folder held, and the look of the folder's owner before
// and after a save, wait where nothing stands at the file's name while the
// file held still has a name: an editor's save by rename puts its new file
// there, and sed -i.bak's two renames (the file to its backup, the new file
// to the name) fell more than a few milliseconds apart on a loaded machine.
// look_again_at_name pauses held_name_look_pause_ms, then asks stands,
// again until it answers true (true) or held_name_look_bound_ms have passed
// since the first pause (false); the pauses and the time are the platform's
// (sleep_ms, time_get_time), which tests replace.
inline constexpr std::uint32_t held_name_look_pause_ms = 3;
inline constexpr std::uint32_t held_name_look_bound_ms = 100;
[[nodiscard]] bool look_again_at_name(const std::function<bool()>& stands);

// For tests: a function called at each look of look_again_at_name, before
// stands is asked (a test puts the file back at its nth call); nullptr for
// none. Returns the one set before.
using look_again_hook = void (*)();
look_again_hook set_look_again_hook(look_again_hook hook);

}  // namespace zvbttool::platform
