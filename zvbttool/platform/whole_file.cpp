/*
 * Reads a regular file completely into memory under a size limit and explains in words why
 * anything else is refused. A read checks the name, opens it, checks the descriptor again, reads
 * to the end and then compares the status before and after to detect a writer. Failures travel as
 * a result with error and why filled in, built by small helpers. The other functions word messages
 * about links, mount points and failed writes; two atomic hook slots let a caller step in at fixed
 * points of a read.
 */
#include "zvbttool/platform/whole_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zvbttool/base/strings.h"
#include "zvbttool/platform/error_text.h"

namespace zvbttool::platform {

namespace {

constexpr const char* symbolic_link_text = "a symbolic link stands at its name";

std::atomic<whole_file_before_open_hook> before_open_hook{nullptr};
std::atomic<whole_file_before_open_hook> after_read_hook{nullptr};

whole_file failed(int error, std::string why)
{
    whole_file out;
    out.error = error;
    out.why = std::move(why);
    return out;
}

whole_file failed_with_errno(int error, link_policy links)
{
    // With links refused, O_NOFOLLOW makes the open fail with ELOOP for a link at the name, so the
    // text names the link. With links followed, ELOOP keeps the system's text.
    if (error == ELOOP && links == link_policy::refuse)
        return failed(error, symbolic_link_text);
    return failed(error, system_error_text(error));
}

// A descriptor (O_PATH) of the file open is read through, reopened through
// /proc; the open one where /proc is not there.
file_descriptor names_only(file_descriptor open)
{
    // Going through the descriptor's own entry reaches the file that was read, even if its name
    // has since been given to another file.
    const std::string self = "/proc/self/fd/" + std::to_string(open.get());
    const int path = ::open(self.c_str(), O_PATH | O_CLOEXEC);
    if (path < 0)
        return open;
    return file_descriptor(path);
}

whole_file too_large(std::size_t limit, std::uintmax_t size)
{
    whole_file out = failed(EFBIG, format_string("larger than %zu bytes", limit));
    out.size_seen = size;
    return out;
}

// Why a file of this status is not read; empty when it is.
whole_file refused_kind(const struct stat& status, std::size_t limit)
{
    // A link shows up here only when the status was taken without following links; otherwise the
    // mode is that of its target.
    if (!S_ISREG(status.st_mode))
        return failed(S_ISDIR(status.st_mode) ? EISDIR : S_ISLNK(status.st_mode) ? ELOOP : EINVAL,
                      not_regular_file_text(status.st_mode));
    // A file of exactly limit bytes passes; one byte more is refused before anything is read.
    if (static_cast<std::uintmax_t>(status.st_size) > limit)
        return too_large(limit, static_cast<std::uintmax_t>(status.st_size));
    return {};
}

bool same_time(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

std::string whole_file::refusal(const std::filesystem::path& file) const { return file.string() + ": " + why; }

std::string not_regular_file_text(mode_t mode)
{
    if (S_ISLNK(mode))
        return symbolic_link_text;
    if (S_ISFIFO(mode))
        return "a named pipe, not a regular file";
    if (S_ISDIR(mode))
        return "a folder, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device, not a regular file";
    if (S_ISSOCK(mode))
        return "a socket, not a regular file";
    return "not a regular file";
}

std::filesystem::path mount_point_of(const std::filesystem::path& file)
{
    std::error_code ec;
    // Links are resolved first, so the climb below goes through the folders that really hold the
    // file.
    std::filesystem::path at = std::filesystem::weakly_canonical(file, ec);
    if (ec)
        at = file;
    struct stat status {};
    if (::stat(at.c_str(), &status) != 0)
        return at.root_path();
    const dev_t device = status.st_dev;
    // Climbs while the parent is on the same device. For /mnt/data/a/f with a file system mounted
    // at /mnt/data, it passes a, reaches /mnt/data and stops there because /mnt has another device
    // number.
    while (at.has_relative_path()) {
        const std::filesystem::path above = at.parent_path();
        struct stat folder {};
        if (::stat(above.c_str(), &folder) != 0 || folder.st_dev != device)
            break;
        at = above;
    }
    return at;
}

std::string other_names_command(const std::filesystem::path& file)
{
    return "find " + mount_point_of(file).string() + " -xdev -samefile " + file.string();
}

std::string write_failure_text(const std::filesystem::path& file, int error)
{
    std::string text = system_error_text(error);
    if (error != ENXIO)
        return text;
    // The write followed links to what it opened: so does the look.
    struct stat status {};
    // When the look fails or finds a regular file, there is nothing to add to the errno's text.
    if (::stat(file.c_str(), &status) != 0 || S_ISREG(status.st_mode))
        return text;
    return text + " (" + not_regular_file_text(status.st_mode) + ")";
}

whole_file_before_open_hook set_whole_file_before_open_hook(whole_file_before_open_hook hook)
{
    return before_open_hook.exchange(hook);
}

whole_file_before_open_hook set_whole_file_after_read_hook(whole_file_before_open_hook hook)
{
    return after_read_hook.exchange(hook);
}

whole_file read_whole_file_at(int folder, const std::string& name, const whole_file_options& options)
{
    const bool refuse_links = options.links == link_policy::refuse;
    // A look first, so a device or a pipe at the name is never opened at all.
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, refuse_links ? AT_SYMLINK_NOFOLLOW : 0) != 0)
        return failed_with_errno(errno, options.links);
    if (whole_file refused = refused_kind(status, options.limit); refused.error != 0)
        return refused;
    if (const whole_file_before_open_hook hook = before_open_hook.load())
        hook();
    // Whatever stands there by now: no wait for a writer, no terminal taken.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (refuse_links ? O_NOFOLLOW : 0);
    file_descriptor fd(::openat(folder, name.c_str(), flags));
    if (!fd.valid())
        return failed_with_errno(errno, options.links);
    if (::fstat(fd.get(), &status) != 0)
        return failed_with_errno(errno, options.links);
    // This status, not the one taken by name, sizes the buffer and serves as the reference for the
    // comparison after the read.
    if (whole_file refused = refused_kind(status, options.limit); refused.error != 0)
        return refused;
    // One byte more than the limit tells a file that grew past it.
    whole_file out;
    out.bytes.resize(static_cast<std::size_t>(status.st_size) + 1);
    std::size_t used = 0;
    for (;;) {
        // The buffer is full without an end of file, so the file is longer than its status said. A
        // file reporting 0 bytes starts with a 1-byte buffer, which grows to 1 * 2 + 4096 = 4098.
        // Growth stops at limit + 1, so filling that last size proves the limit was passed.
        if (used == out.bytes.size()) {
            if (used > options.limit)
                return too_large(options.limit, used);
            out.bytes.resize(std::min(options.limit + 1, used * 2 + 4096));
        }
        const ssize_t got = ::read(fd.get(), out.bytes.data() + used, out.bytes.size() - used);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return failed_with_errno(errno, options.links);
        }
        // The buffer has room at each read, so 0 can only mean the end of the file.
        if (got == 0)
            break;
        used += static_cast<std::size_t>(got);
    }
    if (used > options.limit)
        return too_large(options.limit, used);
    out.bytes.resize(used);
    out.stamp = read_stamp_of(status);
    if (const whole_file_before_open_hook hook = after_read_hook.load())
        hook();
    struct stat after {};
    // A failed second look counts as changed, since nothing then shows that the bytes are of one
    // state. The change time also catches a writer that set the modification time back.
    out.changed_while_read = ::fstat(fd.get(), &after) != 0 || after.st_size != status.st_size ||
                             !same_time(after.st_mtim, status.st_mtim) || !same_time(after.st_ctim, status.st_ctim);
    // Done last, because fd is moved away here and the comparison above still needs it.
    if (options.keep_descriptor)
        out.descriptor = names_only(std::move(fd));
    return out;
}

whole_file read_whole_file(const std::filesystem::path& file, const whole_file_options& options)
{
    return read_whole_file_at(AT_FDCWD, file.string(), options);
}

}  // namespace zvbttool::platform
