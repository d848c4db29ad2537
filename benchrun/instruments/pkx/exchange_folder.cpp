/*
 * Looks at, reads, removes, creates and replaces files by name inside one folder. Each operation
 * opens the folder afresh through open_exchange_folder, works relative to that descriptor and
 * keeps no state between calls, so two calls in a row may meet different folders or files.
 * Failures come back as text rather than exceptions: look and read put it in an exchange_file, the
 * others return it, with an empty string for success. The joined path folder_path / name serves
 * only for those texts; the system calls get the descriptor and the bare name.
 */
#include "benchrun/instruments/pkx/exchange_folder.h"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zvbttool/base/strings.h"
#include "zvbttool/platform/atomic_file.h"
#include "zvbttool/platform/error_text.h"
#include "zvbttool/platform/whole_file.h"

namespace zvbttool::benchrun {

namespace {

const std::string symbolic_link_text = platform::not_regular_file_text(S_IFLNK);

using platform::file_descriptor;

std::string too_large_text() { return format_string("larger than %zu bytes", exchange_file_limit); }

// ELOOP is what an O_NOFOLLOW open reports for a link, so it gets the same wording as a link found
// by its file mode.
std::string errno_text(int error) { return error == ELOOP ? symbolic_link_text : platform::system_error_text(error); }

std::string refusal_of(const std::filesystem::path& file, const std::string& why) { return file.string() + ": " + why; }

// The folder opened by descriptor, never through a link at its own name;
// fd < 0 with the refusal (or missing) otherwise.
struct opened_folder {
    // A plain number that this struct never closes: each caller hands it to a file_descriptor
    // right after the check for fd < 0.
    int fd = -1;
    exchange_file failure;
};

opened_folder open_exchange_folder(const std::filesystem::path& folder)
{
    opened_folder opened;
    opened.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (opened.fd >= 0)
        return opened;
    // Saved at once, since the lstat below may overwrite errno.
    const int error = errno;
    if (error == ENOENT) {
        // A missing folder carries a refusal text, while a missing file leaves it empty; callers
        // can tell the two apart by that.
        opened.failure.status = exchange_file::missing;
        opened.failure.refusal = refusal_of(folder, platform::system_error_text(error));
        return opened;
    }
    opened.failure.status = exchange_file::folder_refused;
    struct stat status {};
    // With O_DIRECTORY a link at the folder's name can fail as ENOTDIR, so the link is asked for
    // first, or it would be reported as "not a folder". This look only picks the wording; the open
    // has failed already.
    if (::lstat(folder.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
        opened.failure.refusal = refusal_of(folder, symbolic_link_text);
    else if (error == ENOTDIR)
        opened.failure.refusal = refusal_of(folder, "not a folder");
    else
        opened.failure.refusal = refusal_of(folder, errno_text(error));
    return opened;
}

exchange_file refused_file(const std::filesystem::path& file, const std::string& why)
{
    exchange_file out;
    out.status = exchange_file::refused;
    out.refusal = refusal_of(file, why);
    return out;
}

// What stands at name in the open folder.
exchange_file look_at(int folder, const std::filesystem::path& file, const std::string& name)
{
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return {};
        return refused_file(file, errno_text(errno));
    }
    if (!S_ISREG(status.st_mode))
        return refused_file(file, platform::not_regular_file_text(status.st_mode));
    // A file of exactly 65536 bytes passes, one of 65537 is refused.
    if (static_cast<std::uintmax_t>(status.st_size) > exchange_file_limit)
        return refused_file(file, too_large_text());
    exchange_file out;
    out.status = exchange_file::regular;
    return out;
}

}  // namespace

exchange_file exchange_folder::look(std::string_view name) const
{
    const opened_folder folder = open_exchange_folder(folder_path);
    if (folder.fd < 0)
        return folder.failure;
    const file_descriptor held(folder.fd);
    return look_at(folder.fd, folder_path / name, std::string(name));
}

exchange_file exchange_folder::read(std::string_view name) const
{
    const opened_folder folder = open_exchange_folder(folder_path);
    if (folder.fd < 0)
        return folder.failure;
    const file_descriptor held_folder(folder.fd);
    platform::whole_file_options options;
    options.links = platform::link_policy::refuse;
    options.limit = exchange_file_limit;
    platform::whole_file file = platform::read_whole_file_at(folder.fd, std::string(name), options);
    // Tested before the general failure, so that an absent file counts as missing and not as
    // refused.
    if (file.error == ENOENT)
        return {};
    if (!file.read())
        return refused_file(folder_path / name, file.why);
    exchange_file out;
    out.status = exchange_file::regular;
    out.bytes = std::move(file.bytes);
    return out;
}

std::string exchange_folder::remove(std::string_view name) const
{
    const opened_folder folder = open_exchange_folder(folder_path);
    // With no folder there is nothing to remove, which counts as done; a folder that cannot be
    // used is still reported.
    if (folder.fd < 0)
        return folder.failure.status == exchange_file::missing ? std::string() : folder.failure.refusal;
    const file_descriptor held(folder.fd);
    if (::unlinkat(folder.fd, std::string(name).c_str(), 0) != 0 && errno != ENOENT)
        return refusal_of(folder_path / name, errno_text(errno));
    return {};
}

std::string exchange_folder::create_empty(std::string_view name) const
{
    const opened_folder folder = open_exchange_folder(folder_path);
    if (folder.fd < 0)
        return folder.failure.refusal;
    const file_descriptor held_folder(folder.fd);
    const std::filesystem::path file = folder_path / name;
    const std::string file_name(name);
    struct stat status {};
    if (::fstatat(folder.fd, file_name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(status.st_mode))
            return refusal_of(file, symbolic_link_text);
        // ENOENT is accepted because the other side may have removed the file since the fstatat. A
        // directory is not removed with flags 0, so it ends in a refusal.
        if (::unlinkat(folder.fd, file_name.c_str(), 0) != 0 && errno != ENOENT)
            return refusal_of(file, errno_text(errno));
    } else if (errno != ENOENT) {
        return refusal_of(file, errno_text(errno));
    }
    // O_EXCL makes the open fail if something took the name again after the unlink, so an existing
    // file is never opened here.
    const int fd = ::openat(folder.fd, file_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            platform::shared_file_mode);
    if (fd < 0)
        return refusal_of(file, errno_text(errno));
    if (::close(fd) != 0)
        return refusal_of(file, errno_text(errno));
    return {};
}

std::string exchange_folder::replace(std::string_view name, std::string_view bytes) const
{
    const std::filesystem::path file = folder_path / name;
    // Checked before the folder is touched, with the same limit as read, so what is written here
    // can be read back.
    if (bytes.size() > exchange_file_limit)
        return refusal_of(file, too_large_text());
    const opened_folder folder = open_exchange_folder(folder_path);
    if (folder.fd < 0)
        return folder.failure.refusal;
    const file_descriptor held(folder.fd);
    // The error is taken from the return value, not from errno; 0 means the new file stands at the
    // name.
    if (const int error = platform::write_file_atomic_at(folder.fd, std::string(name), bytes); error != 0)
        return refusal_of(file, errno_text(error));
    return {};
}

}  // namespace zvbttool::benchrun
