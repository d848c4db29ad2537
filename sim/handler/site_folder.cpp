#include "sim/handler/site_folder.h"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zvbttool/base/strings.h"
#include "zvbttool/platform/atomic_file.h"
#include "zvbttool/platform/error_text.h"

namespace zvsim::handler {

namespace {

constexpr const char* symbolic_link_text = "a symbolic link stands at its name";

// Closes the descriptor it holds.
class held_fd {
public:
    explicit held_fd(int fd) noexcept : fd(fd) {}
    ~held_fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    held_fd(const held_fd&) = delete;
    held_fd& operator=(const held_fd&) = delete;

    int get() const noexcept { return fd; }

private:
    int fd;
};

// Why what stands at a name is not taken as a file.
std::string not_regular_text(mode_t mode)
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

std::string too_large_text() { return zvbttool::format_string("larger than %zu bytes", site_file_limit); }

std::string errno_text(int error)
{
    return error == ELOOP ? symbolic_link_text : zvbttool::platform::system_error_text(error);
}

site_entry refused_file(const std::filesystem::path& file, const std::string& why)
{
    site_entry out;
    out.status = site_entry::refused;
    out.refusal = file.string() + ": " + why;
    return out;
}

// The folder opened by descriptor, never through a link at its own name;
// without a descriptor, what stands there instead (missing or refused).
struct opened_folder {
    int fd = -1;
    site_entry failure;
};

opened_folder open_site_folder(const std::filesystem::path& folder)
{
    opened_folder opened;
    opened.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (opened.fd >= 0)
        return opened;
    const int error = errno;
    if (error == ENOENT) {
        opened.failure.refusal = folder.string() + ": " + zvbttool::platform::system_error_text(error);
        return opened;
    }
    struct stat status {};
    if (::lstat(folder.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
        opened.failure = refused_file(folder, symbolic_link_text);
    else if (error == ENOTDIR)
        opened.failure = refused_file(folder, "not a folder");
    else
        opened.failure = refused_file(folder, errno_text(error));
    return opened;
}

// What stands at name in the open folder.
site_entry look_at(int folder, const std::filesystem::path& file, const std::string& name)
{
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return {};
        return refused_file(file, errno_text(errno));
    }
    if (!S_ISREG(status.st_mode))
        return refused_file(file, not_regular_text(status.st_mode));
    if (static_cast<std::uintmax_t>(status.st_size) > site_file_limit)
        return refused_file(file, too_large_text());
    site_entry out;
    out.status = site_entry::regular;
    return out;
}

// Where a write or a removal may go: nothing or a regular file (of any size)
// at the name ("" then), never anything else someone put there.
std::string write_refusal(int folder, const std::filesystem::path& file, const std::string& name)
{
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? std::string() : file.string() + ": " + errno_text(errno);
    return S_ISREG(status.st_mode) ? std::string() : file.string() + ": " + not_regular_text(status.st_mode);
}

}  // namespace

site_entry site_folder::look(std::string_view name) const
{
    const opened_folder folder = open_site_folder(folder_path);
    if (folder.fd < 0)
        return folder.failure;
    const held_fd held(folder.fd);
    return look_at(folder.fd, folder_path / name, std::string(name));
}

site_entry site_folder::read(std::string_view name) const
{
    const opened_folder folder = open_site_folder(folder_path);
    if (folder.fd < 0)
        return folder.failure;
    const held_fd held_folder(folder.fd);
    const std::filesystem::path file = folder_path / name;
    const std::string file_name(name);
    // A look first, so a device or a pipe at the name is never opened at all.
    if (site_entry seen = look_at(folder.fd, file, file_name); seen.status != site_entry::regular)
        return seen;
    // Whatever stands there by now: no link followed, no wait for a writer.
    const int fd = ::openat(folder.fd, file_name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return {};
        return refused_file(file, errno_text(errno));
    }
    const held_fd held(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return refused_file(file, errno_text(errno));
    if (!S_ISREG(status.st_mode))
        return refused_file(file, not_regular_text(status.st_mode));
    // One byte more than the limit tells a file that grew past it.
    std::string bytes(site_file_limit + 1, '\0');
    std::size_t used = 0;
    while (used < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return refused_file(file, errno_text(errno));
        }
        if (got == 0)
            break;
        used += static_cast<std::size_t>(got);
    }
    if (used > site_file_limit)
        return refused_file(file, too_large_text());
    bytes.resize(used);
    site_entry out;
    out.status = site_entry::regular;
    out.bytes = std::move(bytes);
    return out;
}

std::string site_folder::replace(std::string_view name, std::string_view bytes) const
{
    const opened_folder folder = open_site_folder(folder_path);
    if (folder.fd < 0)
        return folder.failure.refusal;
    const held_fd held(folder.fd);
    const std::filesystem::path file = folder_path / name;
    const std::string file_name(name);
    if (std::string refusal = write_refusal(folder.fd, file, file_name); !refusal.empty())
        return refusal;
    // A new file renamed over the name: nothing that stands there is written through.
    if (const int error = zvbttool::platform::write_file_atomic_at(folder.fd, file_name, bytes); error != 0)
        return file.string() + ": " + errno_text(error);
    return {};
}

std::string site_folder::create(std::string_view name) const
{
    const opened_folder folder = open_site_folder(folder_path);
    if (folder.fd < 0)
        return folder.failure.refusal;
    const held_fd held_folder(folder.fd);
    const std::filesystem::path file = folder_path / name;
    const std::string file_name(name);
    if (std::string refusal = write_refusal(folder.fd, file, file_name); !refusal.empty())
        return refusal;
    // No link followed, no wait on a pipe put there since the look.
    const int fd = ::openat(folder.fd, file_name.c_str(),
                            O_WRONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                            zvbttool::platform::shared_file_mode);
    if (fd < 0)
        return file.string() + ": " + errno_text(errno);
    const held_fd held(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return file.string() + ": " + errno_text(errno);
    if (!S_ISREG(status.st_mode))
        return file.string() + ": " + not_regular_text(status.st_mode);
    return {};
}

std::string site_folder::remove(std::string_view name) const
{
    const opened_folder folder = open_site_folder(folder_path);
    if (folder.fd < 0)
        return folder.failure.status == site_entry::missing ? std::string() : folder.failure.refusal;
    const held_fd held(folder.fd);
    const std::filesystem::path file = folder_path / name;
    const std::string file_name(name);
    if (std::string refusal = write_refusal(folder.fd, file, file_name); !refusal.empty())
        return refusal;
    if (::unlinkat(folder.fd, file_name.c_str(), 0) != 0 && errno != ENOENT)
        return file.string() + ": " + errno_text(errno);
    return {};
}

}  // namespace zvsim::handler
