#include "zvbttool/platform/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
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

// Creates a new file beside target with a name no other writer uses.
int create_temporary(const std::filesystem::path& target, std::filesystem::path& temporary, int& fd)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = target;
        temporary += "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return 0;
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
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

int write_file_atomic(const std::filesystem::path& file, std::string_view bytes)
{
    int error = 0;
    const std::filesystem::path target = write_target(file, &error);
    if (target.empty())
        return error != 0 ? error : ENOENT;

    struct stat old_status {};
    const bool exists = ::stat(target.c_str(), &old_status) == 0;
    if (exists && !S_ISREG(old_status.st_mode))
        return write_in_place(target, bytes);

    std::filesystem::path temporary;
    int fd = -1;
    if (error = create_temporary(target, temporary, fd); error != 0)
        return error;
    auto abandon = [&](int code) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return code;
    };
    // The new file keeps the old one's permissions.
    if (exists && ::fchmod(fd, old_status.st_mode & 07777) != 0)
        return abandon(errno);
    if (error = write_all(fd, bytes); error != 0)
        return abandon(error);
    if (::fsync(fd) != 0)
        return abandon(errno);
    if (::close(fd) != 0) {
        error = errno;
        ::unlink(temporary.c_str());
        return error;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
        ::unlink(temporary.c_str());
        return error;
    }
    return sync_directory(target.parent_path());
}

}  // namespace zvbttool::platform
