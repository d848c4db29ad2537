#pragma once
// Whole-file reads. Every read of a whole file by its path (settings and INI
// files, scripts, images, data and hex files, the files exchanged with an
// instrument's program) goes through here, so no program hangs, aborts or
// fills its memory on whatever stands at a path a user typed or an editor
// left behind.
//
// A read follows links at the name as any open does (or refuses one, ELOOP,
// where the caller asks), looks at what stands there before it opens it, so
// a named pipe or a device is never opened (no wait for a writer, no endless
// device), opens with O_NONBLOCK | O_NOCTTY | O_CLOEXEC, looks again on the
// descriptor (something else may stand at the name by then) and reads only a
// regular file, at most a limit of bytes. What it cannot read it names: the
// errno, and a text for the one who must mend it ("a folder, not a regular
// file", "a named pipe, not a regular file", the errno's text, ...).
//
// The serial ports and the sysfs tree are no whole files: they are read by
// their own seams.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include <sys/types.h>

#include "zvbttool/platform/atomic_file.h"
#include "zvbttool/platform/file_descriptor.h"

namespace zvbttool::platform {

// The most bytes a read takes unless the caller sets another limit: far
// above any file the programs read (a few MiB at most), so a file grown
// without end is refused instead of filling the memory.
inline constexpr std::size_t whole_file_limit = std::size_t{256} << 20;

// What a read gave.
struct whole_file {
    std::string bytes;   // the file's bytes, when read
    // 0 when read; else ENOENT (nothing there), EISDIR (a folder), EINVAL
    // (a pipe, a device or a socket), EFBIG (over the limit), ELOOP (a link
    // refused) or the errno of the look, the open or the read.
    int error = 0;
    std::string why;     // empty when read; else why not, as above
    // For EFBIG: the bytes the file held as the read saw them (its size at
    // the look, or what was read when it grew past the limit).
    std::uintmax_t size_seen = 0;
    // When the caller asked to keep it: a descriptor (O_PATH) of the file
    // read, which names it without holding it open (a network file system
    // keeps an open file that is removed under a name of its own).
    file_descriptor descriptor;
    // When read: the file as it stood on the open descriptor before the
    // read, and whether its size, modification or change time differed
    // after it (a writer wrote it while it was read).
    file_read_stamp stamp;
    bool changed_while_read = false;

    [[nodiscard]] bool read() const noexcept { return error == 0; }
    // "<file>: <why>", for a message that names the file.
    [[nodiscard]] std::string refusal(const std::filesystem::path& file) const;
};

// How a read treats the name and what it keeps.
struct whole_file_options {
    link_policy links = link_policy::follow;
    std::size_t limit = whole_file_limit;
    bool keep_descriptor = false;
};

// Reads the file at a path.
[[nodiscard]] whole_file read_whole_file(const std::filesystem::path& file, const whole_file_options& options = {});

// Reads the file at name relative to folder (a descriptor, or AT_FDCWD).
[[nodiscard]] whole_file read_whole_file_at(int folder, const std::string& name,
                                            const whole_file_options& options = {});

// Why what stands at a name, of the given mode, is not read as a file: "a
// folder, not a regular file", "a named pipe, not a regular file", "a
// device, not a regular file", "a socket, not a regular file", or for a link
// refused "a symbolic link stands at its name".
[[nodiscard]] std::string not_regular_file_text(mode_t mode);

// The folder the file system of file is mounted at: the last folder above it
// on the same device (its root where it cannot be looked at).
[[nodiscard]] std::filesystem::path mount_point_of(const std::filesystem::path& file);

// The command that lists every name of file, for a text that asks to remove
// a second one: "find <mount_point_of(file)> -xdev -samefile <file>".
[[nodiscard]] std::string other_names_command(const std::filesystem::path& file);

// The text of a whole-file write's failure (write_file_atomic gave error
// for file): the errno's text and, where the open found no reader (ENXIO: a
// named pipe no program reads, a socket), what stands at the name beside it,
// "No such device or address (a named pipe, not a regular file)".
[[nodiscard]] std::string write_failure_text(const std::filesystem::path& file, int error);

// For tests: a function called in a read between its look at the name and
// its open (a test puts something else at the name there); nullptr for
// none. Returns the one set before.
using whole_file_before_open_hook = void (*)();
whole_file_before_open_hook set_whole_file_before_open_hook(whole_file_before_open_hook hook);

// For tests: as above, but called once the bytes are read, before the
// look on the descriptor after the read (a test writes the file there, as
// a writer in place does while it is read). Returns the one set before.
whole_file_before_open_hook set_whole_file_after_read_hook(whole_file_before_open_hook hook);

}  // namespace zvbttool::platform
