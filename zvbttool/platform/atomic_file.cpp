#include "zvbttool/platform/atomic_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zvbttool::platform {

namespace {

int write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t done = ::write(fd, bytes.data(), bytes.size());
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
    return 0;
}

unsigned next_number()
{
    static std::atomic<unsigned> counter{0};
    return counter++;
}

// "<target name>.<pid>.<n>.tmp": the name of a temporary file of target.
std::string temporary_suffix(unsigned number)
{
    return "." + std::to_string(::getpid()) + "." + std::to_string(number) + ".tmp";
}

bool all_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

int list_temporaries(int folder, const std::string& name, std::vector<temporary_file>& found)
{
    found.clear();
    const std::string prefix = name + ".";
    constexpr std::string_view suffix = ".tmp";
    constexpr std::size_t pid_digits = 9;   // more than any pid has, and within a long
    const int listing_fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing_fd < 0)
        return errno;
    DIR* listing = ::fdopendir(listing_fd);
    if (listing == nullptr) {
        const int error = errno;
        ::close(listing_fd);
        return error;
    }
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) {
            error = errno;
            break;
        }
        const std::string_view candidate = entry->d_name;
        if (candidate.size() <= prefix.size() + suffix.size() || candidate.substr(0, prefix.size()) != prefix ||
            candidate.substr(candidate.size() - suffix.size()) != suffix)
            continue;
        const std::string_view middle =
            candidate.substr(prefix.size(), candidate.size() - prefix.size() - suffix.size());
        const std::size_t dot = middle.find('.');
        if (dot == std::string_view::npos || !all_digits(middle.substr(0, dot)) || !all_digits(middle.substr(dot + 1)))
            continue;
        struct stat status {};
        if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;   // removed since it was listed
            error = errno;
            break;
        }
        const pid_t pid =
            dot > pid_digits ? 0 : static_cast<pid_t>(std::stol(std::string(middle.substr(0, dot))));
        found.push_back(temporary_file{std::string(candidate), pid, static_cast<std::uint64_t>(status.st_nlink)});
    }
    ::closedir(listing);
    if (error != 0)
        found.clear();
    return error;
}

int remove_temporary(int folder, const temporary_file& temporary)
{
    if (::unlinkat(folder, temporary.name.c_str(), 0) == 0 || errno == ENOENT)
        return 0;
    return errno;
}

namespace {

// Removes the temporary files of `name` in the folder that a writer left
// when it ended between creating and renaming them: those whose process is
// gone (a live process's temporary is still being written) and that have
// one name. One given another name is left: removed, nothing would show
// that the other name is a stale copy.
void remove_stale_temporaries(int folder, const std::string& name)
{
    std::vector<temporary_file> temporaries;
    if (list_temporaries(folder, name, temporaries) != 0)
        return;
    for (const temporary_file& temporary : temporaries) {
        if (temporary.names > 1 || temporary.pid <= 0 || ::kill(temporary.pid, 0) == 0 || errno != ESRCH)
            continue;
        (void)remove_temporary(folder, temporary);   // one left is removed by a later write
    }
}

// Creates a new file in the folder beside `name` with a name no other writer uses.
int create_temporary(int folder, const std::string& name, mode_t mode, std::string& temporary, int& fd)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = name + temporary_suffix(next_number());
        fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0)
            return 0;
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

// Creates a file without a name in the folder: a writer that ends before
// the file is named leaves nothing behind. -1 where the file system cannot.
int create_unnamed(int folder, mode_t mode) { return ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode); }

// Gives the unnamed file fd a temporary name beside `name`, just before the
// rename. Through /proc, since naming a descriptor directly needs privileges.
int name_unnamed(int fd, int folder, const std::string& name, std::string& temporary)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = name + temporary_suffix(next_number());
        if (::linkat(AT_FDCWD, self.c_str(), folder, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return 0;
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

// Fills a new file: the old file's permissions (when given), the bytes, flushed to disk.
int fill(int fd, std::string_view bytes, const struct stat* old)
{
    if (old != nullptr && ::fchmod(fd, old->st_mode & 07777) != 0)
        return errno;
    if (const int error = write_all(fd, bytes); error != 0)
        return error;
    return ::fsync(fd) == 0 ? 0 : errno;
}

int close_checked(int fd) { return ::close(fd) == 0 ? 0 : errno; }

// How the new file gets its permissions: the old file's (old), or the
// creation mode less the process mask (old null).
struct new_file_mode {
    const struct stat* old;
    mode_t create;
};

// Writes the bytes into a new temporary file in the folder and gives its
// name, 0 or an errno (nothing left behind then). The file is created without
// a name and named just before the rename where the file system can; else it
// is a named file from the start.
int write_temporary(int folder, const std::string& name, std::string_view bytes, new_file_mode mode,
                    std::string& temporary)
{
    temporary.clear();
    int fd = create_unnamed(folder, mode.create);
    if (fd >= 0) {
        int error = fill(fd, bytes, mode.old);
        if (error == 0)
            error = name_unnamed(fd, folder, name, temporary);
        if (error == 0) {
            error = close_checked(fd);
            if (error != 0)
                ::unlinkat(folder, temporary.c_str(), 0);
            return error;
        }
        ::close(fd);
        // The data could not be written, or the file cannot be named here
        // (no /proc): the named way reports or avoids that.
        temporary.clear();
    }
    int error = create_temporary(folder, name, mode.create, temporary, fd);
    if (error != 0)
        return error;
    error = fill(fd, bytes, mode.old);
    const int closed = close_checked(fd);
    if (error == 0)
        error = closed;
    if (error != 0)
        ::unlinkat(folder, temporary.c_str(), 0);
    return error;
}

// A device or a pipe: written as it is, since it cannot be replaced. The
// open waits for nothing: a named pipe no program reads refuses it at once
// (ENXIO) where it would wait for a reader for ever, and no terminal becomes
// the process's. Once open the descriptor blocks again, so a pipe that is
// read, or a device, takes the bytes as any write gives them.
int write_in_place(int folder, const char* name, std::string_view bytes)
{
    const int fd = ::openat(folder, name, O_WRONLY | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    int error = write_all(fd, bytes);
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

// Replaces `name` in the folder (a regular file, or no file) by renaming a
// new file over it, then flushes the folder.
int replace_by_rename(int folder, const std::string& name, std::string_view bytes, new_file_mode mode)
{
    remove_stale_temporaries(folder, name);
    std::string temporary;
    if (const int error = write_temporary(folder, name, bytes, mode, temporary); error != 0)
        return error;
    if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(folder, temporary.c_str(), 0);
        return error;
    }
    return ::fsync(folder) == 0 ? 0 : errno;
}

// A descriptor of the folder of `file` (following links on the way), or -1
// with errno set.
int open_parent(const std::filesystem::path& file)
{
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

std::filesystem::path write_target(const std::filesystem::path& file, int* error)
{
    std::error_code ec;
    if (!std::filesystem::is_symlink(file, ec))
        return file;
    std::filesystem::path target = std::filesystem::canonical(file, ec);
    if (ec) {
        if (error != nullptr)
            *error = ec.value();
        return {};
    }
    return target;
}

// The name itself, never what a link points to. Between the look and the
// rename a link may appear at the name: the rename replaces the link, so the
// file it points to is untouched even then.
int write_file_atomic_at(int folder, const std::string& name, std::string_view bytes)
{
    struct stat old_status {};
    if (::fstatat(folder, name.c_str(), &old_status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(old_status.st_mode))
            return ELOOP;
    } else if (errno != ENOENT) {
        return errno;
    }
    return replace_by_rename(folder, name, bytes, new_file_mode{nullptr, shared_file_mode});
}

int replace_at(int folder, const std::string& name, std::string_view bytes)
{
    return replace_by_rename(folder, name, bytes, new_file_mode{nullptr, 0666});
}

int write_file_atomic_in(int folder, const std::string& name, std::string_view bytes)
{
    struct stat old_status {};
    const bool exists = ::fstatat(folder, name.c_str(), &old_status, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT)
        return errno;
    if (exists && S_ISLNK(old_status.st_mode))
        return ELOOP;
    if (exists && !S_ISREG(old_status.st_mode))
        return write_in_place(folder, name.c_str(), bytes);
    return replace_by_rename(folder, name, bytes, new_file_mode{exists ? &old_status : nullptr, 0666});
}

int write_file_atomic(const std::filesystem::path& file, std::string_view bytes, link_policy links)
{
    int error = 0;
    const std::filesystem::path target = links == link_policy::refuse ? file : write_target(file, &error);
    if (target.empty())
        return error != 0 ? error : ENOENT;
    const int folder = open_parent(target);
    if (folder < 0)
        return errno;
    const std::string name = target.filename().string();
    // The target is the end of any link at the file's name: the following
    // writer replaces it there.
    error = links == link_policy::refuse ? write_file_atomic_at(folder, name, bytes)
                                         : write_file_atomic_in(folder, name, bytes);
    ::close(folder);
    return error;
}

file_read_stamp read_stamp_of(int descriptor)
{
    struct stat status {};
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0)
        return {};
    return read_stamp_of(status);
}

file_read_stamp read_stamp_of(const struct stat& status)
{
    if (!S_ISREG(status.st_mode))
        return {};
    return {true, status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_mode};
}

bool same_as_read(const file_read_stamp& one, const file_read_stamp& other)
{
    return one.read == other.read && one.device == other.device && one.inode == other.inode &&
           one.size == other.size && one.modified.tv_sec == other.modified.tv_sec &&
           one.modified.tv_nsec == other.modified.tv_nsec;
}

namespace {

std::atomic<bool> rename_flags_refused{false};

// renameat2 with a flag within the folder; where the seam refuses flags,
// -1 with EINVAL as a file system that takes none gives it.
int rename_with_flag(int folder, const std::string& from, const std::string& to, unsigned flag)
{
    if (rename_flags_refused.load()) {
        errno = EINVAL;
        return -1;
    }
    return ::renameat2(folder, from.c_str(), folder, to.c_str(), flag);
}

// Of a regular file (status): the file read, as it was read.
bool unchanged_since_read(const struct stat& status, const file_read_stamp& read)
{
    return same_as_read(read_stamp_of(status), read);
}

// What is replaced: the file read, unchanged and with one name.
bool is_file_read_as_read(const struct stat& status, const file_read_stamp& read)
{
    return S_ISREG(status.st_mode) && status.st_nlink == 1 && unchanged_since_read(status, read);
}

// What a file that came out of an exchange (status) was, when it was not the
// file read unchanged with one name.
replace_outcome not_the_file_read(const struct stat& status, const file_read_stamp& read)
{
    if (!S_ISREG(status.st_mode))
        return replace_outcome::not_regular;
    if (unchanged_since_read(status, read) && status.st_nlink > 1)
        return replace_outcome::second_name;
    return replace_outcome::changed;
}

bool no_exchange_here(int error) { return error == EINVAL || error == ENOSYS; }

// A step that did not put the new file in place: the outcome its errno
// tells (told, for the errno that means it), else failed with the errno.
replace_result not_put(int error, int telling, replace_outcome told)
{
    replace_result result;
    result.outcome = error == telling ? told : replace_outcome::failed;
    result.error = result.outcome == replace_outcome::failed ? error : 0;
    return result;
}

// The new file stands at the name: the result holds it, and the folder's
// flush says whether the step is on disk.
replace_result put_in_place(int folder, file_descriptor held)
{
    replace_result result;
    result.outcome = replace_outcome::replaced;
    result.held = std::move(held);
    result.error = ::fsync(folder) == 0 ? 0 : errno;
    return result;
}

// Where the file system takes no exchange: the new file (at temporary,
// held) is renamed over the name only where a look just before finds what
// an exchange would have kept, the file read unchanged with one name (or
// nothing, where nothing was read); else nothing is replaced, the
// temporary is removed, and the outcome tells what stood there. Between
// that look and the rename the moment stays open.
replace_result rename_over_file_read(int folder, const std::string& name, const std::string& temporary,
                                     const file_read_stamp& read, file_descriptor held)
{
    replace_result result;
    struct stat now {};
    const bool stands = ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (!stands && errno != ENOENT)
        result.error = errno;
    else if (!read.read && stands)
        result.outcome = replace_outcome::changed;
    else if (read.read && !stands)
        result.outcome = replace_outcome::missing;
    else if (read.read && !is_file_read_as_read(now, read))
        result.outcome = not_the_file_read(now, read);
    else if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0)
        result.error = errno;
    else {
        result = put_in_place(folder, std::move(held));
        result.outcome = replace_outcome::renamed;
        return result;
    }
    ::unlinkat(folder, temporary.c_str(), 0);
    return result;
}

}  // namespace

bool set_rename_flags_refused(bool refused) { return rename_flags_refused.exchange(refused); }

replace_result replace_file_read_in(int folder, const std::string& name, std::string_view bytes,
                                    const file_read_stamp& read, const before_rename_check& before_exchange)
{
    replace_result result;
    remove_stale_temporaries(folder, name);
    struct stat read_mode {};
    read_mode.st_mode = read.mode;
    std::string temporary;
    result.error = write_temporary(folder, name, bytes, new_file_mode{read.read ? &read_mode : nullptr, 0666}, temporary);
    if (result.error != 0)
        return result;
    const auto remove_temporary = [&] { ::unlinkat(folder, temporary.c_str(), 0); };
    // Held before anything is replaced: the file this write puts in place,
    // whatever becomes of its name.
    file_descriptor held(::openat(folder, temporary.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!held.valid()) {
        result.error = errno;
        remove_temporary();
        return result;
    }
    if (const int refused = before_exchange ? before_exchange() : 0; refused != 0) {
        result.error = refused;
        remove_temporary();
        return result;
    }
    if (!read.read) {
        if (rename_with_flag(folder, temporary, name, RENAME_NOREPLACE) == 0)
            return put_in_place(folder, std::move(held));
        const int error = errno;
        if (no_exchange_here(error))
            return rename_over_file_read(folder, name, temporary, read, std::move(held));
        remove_temporary();
        return not_put(error, EEXIST, replace_outcome::changed);
    }
    if (rename_with_flag(folder, temporary, name, RENAME_EXCHANGE) != 0) {
        const int error = errno;
        if (no_exchange_here(error))
            return rename_over_file_read(folder, name, temporary, read, std::move(held));
        remove_temporary();
        return not_put(error, ENOENT, replace_outcome::missing);
    }
    // The temporary's name now holds what stood at the name.
    struct stat out {};
    const bool looked = ::fstatat(folder, temporary.c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0;
    if (looked && is_file_read_as_read(out, read)) {
        remove_temporary();
        return put_in_place(folder, std::move(held));
    }
    // Not the file read as it was read: it goes back at once, and the new
    // file (at the temporary's name again) is removed.
    if (rename_with_flag(folder, temporary, name, RENAME_EXCHANGE) != 0) {
        result.error = errno;
        return result;
    }
    remove_temporary();
    result.outcome = looked ? not_the_file_read(out, read) : replace_outcome::changed;
    return result;
}

}  // namespace zvbttool::platform
