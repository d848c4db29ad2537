#include "zvbttool/platform/atomic_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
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

// Removes the temporary files of target that a writer left when it ended
// between creating and renaming them: names "<target name>.<pid>.<n>.tmp"
// whose process is gone. A live process's temporary is still being written.
void remove_stale_temporaries(const std::filesystem::path& target)
{
    const std::string prefix = target.filename().string() + ".";
    constexpr std::string_view suffix = ".tmp";
    std::error_code ec;
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string_view middle =
            std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        const std::size_t dot = middle.find('.');
        if (dot == std::string_view::npos || !all_digits(middle.substr(0, dot)) || !all_digits(middle.substr(dot + 1)) ||
            dot > 9)
            continue;
        const auto pid = static_cast<pid_t>(std::stol(std::string(middle.substr(0, dot))));
        if (pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        ::unlink(it->path().c_str());
    }
}

// Creates a new file beside target with a name no other writer uses.
int create_temporary(const std::filesystem::path& target, std::filesystem::path& temporary, int& fd)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = target;
        temporary += temporary_suffix(next_number());
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return 0;
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

// Creates a file without a name in target's folder: a writer that ends before
// the file is named leaves nothing behind. -1 where the file system cannot.
int create_unnamed(const std::filesystem::path& target)
{
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

// Gives the unnamed file fd a temporary name beside target, just before the
// rename. Through /proc, since naming a descriptor directly needs privileges.
int name_unnamed(int fd, const std::filesystem::path& target, std::filesystem::path& temporary)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = target;
        temporary += temporary_suffix(next_number());
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return 0;
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

// Fills a new file: the old file's permissions, the bytes, flushed to disk.
int fill(int fd, std::string_view bytes, const struct stat* old)
{
    if (old != nullptr && ::fchmod(fd, old->st_mode & 07777) != 0)
        return errno;
    if (const int error = write_all(fd, bytes); error != 0)
        return error;
    return ::fsync(fd) == 0 ? 0 : errno;
}

int close_checked(int fd) { return ::close(fd) == 0 ? 0 : errno; }

// Writes the bytes into a new temporary file beside target and gives its
// name, 0 or an errno (nothing left behind then). The file is created without
// a name and named just before the rename where the file system can; else it
// is a named file from the start.
int write_temporary(const std::filesystem::path& target, std::string_view bytes, const struct stat* old,
                    std::filesystem::path& temporary)
{
    temporary.clear();
    int fd = create_unnamed(target);
    if (fd >= 0) {
        int error = fill(fd, bytes, old);
        if (error == 0)
            error = name_unnamed(fd, target, temporary);
        if (error == 0) {
            error = close_checked(fd);
            if (error != 0)
                ::unlink(temporary.c_str());
            return error;
        }
        ::close(fd);
        // The data could not be written, or the file cannot be named here
        // (no /proc): the named way reports or avoids that.
        temporary.clear();
    }
    int error = create_temporary(target, temporary, fd);
    if (error != 0)
        return error;
    error = fill(fd, bytes, old);
    const int closed = close_checked(fd);
    if (error == 0)
        error = closed;
    if (error != 0)
        ::unlink(temporary.c_str());
    return error;
}

int sync_directory(const std::filesystem::path& directory)
{
    const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

// A device or a pipe: written as it is, since it cannot be replaced.
int write_in_place(const std::filesystem::path& target, std::string_view bytes)
{
    const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = write_all(fd, bytes);
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error;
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

namespace {

// Replaces target (a regular file with status old, or no file when old is
// null) by renaming a new file over its name.
int replace_by_rename(const std::filesystem::path& target, std::string_view bytes, const struct stat* old)
{
    remove_stale_temporaries(target);
    std::filesystem::path temporary;
    if (const int error = write_temporary(target, bytes, old, temporary); error != 0)
        return error;
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return error;
    }
    return sync_directory(target.parent_path());
}

// The name itself, never what a link points to. Between the look and the
// rename a link may appear at the name: the rename replaces the link, so the
// file it points to is untouched even then.
int replace_name(const std::filesystem::path& file, std::string_view bytes)
{
    struct stat old_status {};
    if (::lstat(file.c_str(), &old_status) != 0) {
        if (errno != ENOENT)
            return errno;
        return replace_by_rename(file, bytes, nullptr);
    }
    if (S_ISLNK(old_status.st_mode))
        return ELOOP;
    return replace_by_rename(file, bytes, S_ISREG(old_status.st_mode) ? &old_status : nullptr);
}

}  // namespace

int write_file_atomic(const std::filesystem::path& file, std::string_view bytes, link_policy links)
{
    if (links == link_policy::refuse)
        return replace_name(file, bytes);

    int error = 0;
    const std::filesystem::path target = write_target(file, &error);
    if (target.empty())
        return error != 0 ? error : ENOENT;

    struct stat old_status {};
    const bool exists = ::stat(target.c_str(), &old_status) == 0;
    if (exists && !S_ISREG(old_status.st_mode))
        return write_in_place(target, bytes);
    return replace_by_rename(target, bytes, exists ? &old_status : nullptr);
}

}  // namespace zvbttool::platform
