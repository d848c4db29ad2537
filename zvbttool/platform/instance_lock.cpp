/*
 * The whole state of the lock is one descriptor: 0 or more means held, -1 means none, and closing
 * it gives the lock back. A move hands it over and leaves -1 behind, so only one object closes it.
 */
#include "zvbttool/platform/instance_lock.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zvbttool::platform {

instance_lock::~instance_lock() { release(); }

instance_lock::instance_lock(instance_lock&& other) noexcept : fd(std::exchange(other.fd, -1)) {}

instance_lock& instance_lock::operator=(instance_lock&& other) noexcept
{
    if (this != &other) {
        // Overwriting fd without this would leak the old descriptor and keep its lock held.
        release();
        fd = std::exchange(other.fd, -1);
    }
    return *this;
}

void instance_lock::release() noexcept
{
    if (fd >= 0)
        ::close(fd);  // gives the lock back
    fd = -1;
}

int instance_lock::held_identity(file_identity& identity) const
{
    struct stat status {};
    if (fd < 0)
        return EBADF;
    if (::fstat(fd, &status) != 0)
        return errno;
    identity = file_identity{status.st_dev, status.st_ino};
    return 0;
}

int instance_lock::open_held_folder() const
{
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    // openat makes a new open file, where dup would share the one that carries the lock.
    return ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int instance_lock::take(const std::filesystem::path& path)
{
    release();
    const int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (opened < 0)
        return errno;
    while (::flock(opened, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        // Saved first, since close may change errno.
        const int error = errno;
        ::close(opened);
        return error;
    }
    fd = opened;
    return 0;
}

}  // namespace zvbttool::platform
