#pragma once
// Whole-file writes that never leave a half-written file behind.
//
// write_file_atomic writes the new content to a temporary file beside the
// target, flushes it to disk, renames it over the target and flushes the
// folder, so a failure or a crash at any point leaves either the old file or
// the new one, never a mix (a failed write removes its temporary file). The
// temporary file is created without a name (O_TMPFILE) and named
// "<file>.<pid>.<n>.tmp" just before the rename, so a crash leaves nothing
// behind; where the file system cannot, it has that name from the start, and
// the next write of the file removes such names whose process is gone and
// that have no other name (one given another name is a stale copy someone
// must see, which list_temporaries shows with its count of names). An
// existing file keeps its permissions. By default a symbolic link keeps
// pointing where it did and the file it points to is replaced, and a target
// that is not a regular file (a device, a pipe) cannot be replaced and is
// written in place; nothing waits there: a named pipe no program reads
// refuses the write at once (ENXIO, which write_failure_text in
// whole_file.h names). A writer into a folder that others may write (an exchange
// folder shared with a peer) refuses links instead: a link at the name is
// never followed (ELOOP), whatever else stands at the name is replaced by
// the rename, never written through, and the new file is created with
// shared_file_mode less the process mask: what stood at the name (a hard link
// to another file) lends it no permission bits.
//
// Every writer of a whole file in the library goes through here: the INI
// seam, the EEPROM text dump and image files, the programs' settings files.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include "zvbttool/platform/file_descriptor.h"

namespace zvbttool::platform {

// What a write does with a symbolic link at the file's name.
enum class link_policy {
    follow,  // write the file the link points to
    refuse,  // ELOOP; replace only the name itself
};

// The file a write to `file` replaces: what a symbolic link points to, else
// `file` itself. Empty with *error set when a link cannot be followed.
std::filesystem::path write_target(const std::filesystem::path& file, int* error);

// The mode a file in a folder others write into is created with (less the
// process mask).
inline constexpr mode_t shared_file_mode = 0644;

// Replaces the content of `file` with `bytes` as described above. 0 on
// success, else the errno of the step that failed (the old file is then
// unchanged).
[[nodiscard]] int write_file_atomic(const std::filesystem::path& file, std::string_view bytes,
                                    link_policy links = link_policy::follow);

// The refusing writer relative to an open folder (a descriptor), so a link
// standing at the folder's own name since it was opened is never followed
// either: replaces `name` there, ELOOP for a symbolic link at the name.
[[nodiscard]] int write_file_atomic_at(int folder, const std::string& name, std::string_view bytes);

// Replaces whatever stands at `name` in the folder (a descriptor) by a new
// file holding bytes (0666 less the process mask): a temporary written and
// flushed beside it, renamed over the name, the folder flushed. Nothing at
// the name is followed or written through (a link there is itself
// replaced), and nothing is looked at or exchanged: for a file that only
// its writer writes. 0, else the errno of the step that failed (nothing
// replaced then).
[[nodiscard]] int replace_at(int folder, const std::string& name, std::string_view bytes);

// A temporary file of a file in a folder, "<file>.<pid>.<n>.tmp".
struct temporary_file {
    std::string name;          // its name in the folder
    pid_t pid = 0;             // the writer's pid its name holds (0: more digits than a pid has)
    std::uint64_t names = 0;   // its count of names (hard links)
};

// The temporary files of `name` in the folder (a descriptor), whatever their
// pid: the names "<name>.<digits>.<digits>.tmp" there. One with more than
// one name was given another name, which its rename or an exchange leaves a
// stale copy of the file. 0, else the errno of the listing.
[[nodiscard]] int list_temporaries(int folder, const std::string& name, std::vector<temporary_file>& found);

// Removes a temporary file from the folder. 0, also when it is gone
// already; else the errno of the removal.
[[nodiscard]] int remove_temporary(int folder, const temporary_file& temporary);

// The following writer relative to an open folder: replaces `name` there as
// write_file_atomic replaces a file by path (an existing file keeps its
// permissions, what is not a regular file is written in place), every step
// through the folder's descriptor, so the file written is the one in that
// folder whatever has become of its path; a symbolic link at the name is
// not followed out of it (ELOOP).
[[nodiscard]] int write_file_atomic_in(int folder, const std::string& name, std::string_view bytes);

// Called just before the exchange (or rename) that puts a new file in
// place: 0 lets it go on, an errno abandons the write (its temporary
// removed, the old file as it was).
using before_rename_check = std::function<int()>;

// What a writer read at a name: the file and its size and modification
// time when it was read (not its change time, which a rename moves).
struct file_read_stamp {
    bool read = false;   // a regular file was read; else nothing stood there
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
    mode_t mode = 0;
};

// The stamp of the file a descriptor names (O_PATH will do); nothing read
// when it cannot be looked at.
file_read_stamp read_stamp_of(int descriptor);
// The stamp of a regular file as a look found it; nothing read for another kind.
file_read_stamp read_stamp_of(const struct stat& status);
// Whether two reads found the same file with the same size and modification
// time: nothing was written into it between them.
[[nodiscard]] bool same_as_read(const file_read_stamp& one, const file_read_stamp& other);

// How replace_file_read_in went.
enum class replace_outcome {
    replaced,      // the new file stands at the name; the file read is gone
    changed,       // a regular file other than the one read, or the one read
                   // changed, stood at the name: nothing replaced (read it again)
    missing,       // nothing stood at the name where a file was read: nothing replaced
    second_name,   // the file read has another name now: nothing replaced
    not_regular,   // a folder, a link, a pipe or a device stood at the name: nothing replaced
    renamed,       // the file system takes no exchange (EINVAL, ENOSYS): the new file was
                   // renamed over the file read, found there just before unchanged with
                   // one name (or over nothing, where nothing was read); what came in
                   // between that look and the rename is replaced (the caller looks
                   // whether the file read has a name left)
    failed,        // error: nothing replaced
};

struct replace_result {
    replace_outcome outcome = replace_outcome::failed;
    int error = 0;               // with failed; also a flush of the folder that failed after replaced or renamed
    file_descriptor held;        // with replaced or renamed: a descriptor (O_PATH) of the new file
};

// Replaces only the file a writer read, and nothing else, with bytes: a new
// file beside name (the mode of the file read, else 0666 less the process
// mask), held (O_PATH) before anything is replaced, is exchanged with what
// stands at the name (renameat2 RENAME_EXCHANGE). What comes out is removed
// when it is the file read, unchanged (its stamp) and with no other name;
// anything else is exchanged back at once and the new file removed. Where
// nothing was read the new file is put only where nothing stands
// (RENAME_NOREPLACE: changed when a file came meanwhile). Where the file
// system takes neither flag, the same new file, held the same way, is
// renamed over the name once a look just before finds there what the
// exchange would have kept (renamed); else nothing is replaced and the
// outcome tells what stood there, as after an exchange. Every step goes
// through the folder's descriptor; nothing is ever written in place, so no
// open can block. before_exchange, when given, is asked just before the
// exchange.
[[nodiscard]] replace_result replace_file_read_in(int folder, const std::string& name, std::string_view bytes,
                                                  const file_read_stamp& read,
                                                  const before_rename_check& before_exchange = {});

// For tests: while refused, every rename with a flag here (RENAME_EXCHANGE,
// RENAME_NOREPLACE) fails with EINVAL, as on a file system that takes
// neither (some network and FUSE file systems). Returns the setting before.
bool set_rename_flags_refused(bool refused);

}  // namespace zvbttool::platform
